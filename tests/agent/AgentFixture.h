#pragma once

// A farm client on a scripted farm, a hand-moved clock and sleeps that park
// until the test lets them go: what the agent models' tests start from.
#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace tovrel::test {

struct AgentFarm {
    FakeHttpServer server;
    ManualClock clock{1'000'000, 1'750'000'000.0};
    ManualSleeper sleeper{&clock};
    std::unique_ptr<FarmClient> farm;

    // One phone, "Pixel 7" under the key "k1", with `roam` as its state.
    static QJsonObject phoneJson(const QString &key, const QString &name, int index,
                                 const QJsonObject &roam = QJsonObject()) {
        QJsonObject o{{"key", key},       {"name", name},       {"index", index}, {"model", "Pixel 7"},
                      {"udid", key},      {"status", "ready"},  {"connected", true},
                      {"consecutive_failures", 0}, {"session_count", 0}, {"appium_port", 0},
                      {"wda_port", 0},    {"mjpeg_port", 0}};
        if (!roam.isEmpty())
            o.insert("roam", roam);
        return o;
    }

    bool start() {
        if (!server.listen())
            return false;
        sleeper.hold = true;
        server.setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
        setFleet({phoneJson("k1", "Pixel 7", 1), phoneJson("k2", "iPhone 12", 2)});
        farm = std::make_unique<FarmClient>(server.baseUrl());
        await(farm->refresh());
        return farm->devices().size() == 2;
    }

    void setFleet(const QJsonArray &phones) {
        server.setDefault(QStringLiteral("/devices"), FakeHttpReply::json(200, QJsonObject{{"devices", phones}}));
    }

    // The JSON body of the last request to `path`.
    QJsonObject lastBody(const QString &path) const {
        const QList<FakeHttpRequest> sent = server.requestsFor(path);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }

    // A log reply of agent lines, each an object written as one JSON text.
    static FakeHttpReply logLines(const QList<QJsonObject> &lines) {
        QJsonArray texts;
        for (const QJsonObject &l : lines)
            texts.append(QString::fromUtf8(QJsonDocument(l).toJson(QJsonDocument::Compact)));
        return FakeHttpReply::json(200, QJsonObject{{"lines", texts}});
    }
};

// What a line says when two listed phones are named "Pixel 7" and the
// request it would send names its phone by name.
inline QString sharedNameText(const QString &name = QStringLiteral("Pixel 7")) {
    return QStringLiteral("Nothing was sent: two or more phones are named “\u2068") + name +
           QStringLiteral("\u2069”, and the farm knows this request's phone by its name only. Rename one of them to "
                          "act on it.");
}

// Runs the event loop until `done` holds, or kPatienceMs passed.
template <typename F>
bool settle(F done) {
    return QTest::qWaitFor(done, kPatienceMs);
}

} // namespace tovrel::test
