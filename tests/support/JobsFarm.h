#pragma once

#include "farm/FarmClient.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace tovrel::test {

// A farm client that has read `jobs` (rows as the farm writes them) from a
// fake farm with no phones; the test sets the fleet by hand.
struct JobsFarm {
    FakeHttpServer server;
    std::unique_ptr<FarmClient> farm;

    bool start(const QJsonArray &jobs) {
        if (!server.listen())
            return false;
        server.setDefault("/devices", FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{}}}));
        server.setDefault("/jobs", FakeHttpReply::json(200, QJsonObject{{"jobs", jobs}}));
        farm = std::make_unique<FarmClient>(server.baseUrl());
        await(farm->refresh());
        return farm->jobs().size() == jobs.size();
    }

    // One passed job of phone `key`.
    static QJsonObject passed(qint64 id, const QString &suite, const QString &key) {
        return {{"id", id},         {"suite", suite},  {"priority", 0},        {"status", "passed"},
                {"device_key", key}, {"attempts", 1}, {"enqueued_at", 1.0e9}};
    }
};

} // namespace tovrel::test
