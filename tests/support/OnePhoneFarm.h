#pragma once

#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tovrel::test {

// A farm's answers for one ready phone under the key "k" named `name`, and
// one finished run of `suite` on it.
inline void serveOnePhoneAndRun(FakeHttpServer &server, const QString &name, const QString &suite) {
    const QJsonObject phone{{"key", "k"},          {"name", name},          {"index", 1},
                            {"model", "iPhone 15"}, {"udid", "u"},          {"status", "ready"},
                            {"consecutive_failures", 0}, {"session_count", 0}, {"appium_port", 0},
                            {"wda_port", 1},       {"mjpeg_port", 0}};
    const QJsonObject run{{"id", 7},          {"suite", suite},  {"priority", 0},         {"status", "passed"},
                          {"device_key", "k"}, {"attempts", 1}, {"enqueued_at", 1.0}};
    server.setDefault(QStringLiteral("/devices"), FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{phone}}}));
    server.setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{run}}}));
}

} // namespace tovrel::test
