#pragma once

#include "farm/FarmClient.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>

namespace tovrel::test {

// A farm client that has read a fleet of two ready phones and a quarantined
// one, and a queue of one job, from a fake farm; each later poll meets each
// list as the test says: read as before, answered with what cannot be read
// (JSON cut short, an answer not in HTTP, a body packed with gzip or framed
// in a transfer coding of no known name), refused with an HTTP status (and
// an error text of a few letters, or of a megabyte of one word), sent too
// slowly to arrive by the poll's deadline, or not answered at all.
struct ListsFarm {
    enum class List { read, unreadable, notHttp, packed, coded, refused, refusedAtLength, late, gone };

    FakeHttpServer server;
    std::unique_ptr<FarmClient> farm;

    bool start() {
        if (!server.listen())
            return false;
        FarmClient::Ports ports;
        // A list read must come by the deadline a late one runs into.
        ports.deadlines.poll = kSharedDeadline;
        farm = std::make_unique<FarmClient>(server.baseUrl(), ports);
        poll(List::read, List::read);
        return farm->connected() && farm->devices().size() == 3 && farm->jobs().size() == 1;
    }

    void poll(List devices, List jobs) {
        const QJsonArray fleet{phone("a", 1, "ready"), phone("b", 2, "ready"), phone("c", 3, "quarantined")};
        const QJsonObject queued{{"id", 1},       {"suite", "smoke"}, {"priority", 0},
                                 {"status", "queued"}, {"attempts", 0}, {"enqueued_at", 1.0e9}};
        server.setDefault("/devices", reply(devices, QJsonObject{{"devices", fleet}}));
        server.setDefault("/jobs", reply(jobs, QJsonObject{{"jobs", QJsonArray{queued}}}));
        await(farm->refresh());
    }

    static QJsonObject phone(const char *key, int index, const char *status) {
        return {{"key", key},          {"name", key},       {"index", index},       {"model", "iPhone 15"},
                {"udid", key},         {"status", status},  {"consecutive_failures", 0}, {"session_count", 0},
                {"appium_port", 0},    {"wda_port", 1},     {"mjpeg_port", 0}};
    }

private:
    static FakeHttpReply reply(List list, const QJsonObject &body) {
        switch (list) {
        case List::read:
            break;
        case List::unreadable:
            return FakeHttpReply::raw(200, "{\"devices\": [", "application/json");
        case List::notHttp:
            return FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2\r\n");
        case List::packed:
            return FakeHttpReply::verbatim("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                           "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x00");
        case List::coded:
            return FakeHttpReply::verbatim("HTTP/1.1 200 OK\r\nTransfer-Encoding: x-foo, chunked\r\nConnection: close\r\n"
                                           "\r\n2\r\n{}\r\n0\r\n\r\n");
        case List::refused:
            return FakeHttpReply::json(500, QJsonObject{{"error", "busy"}});
        case List::refusedAtLength:
            return FakeHttpReply::json(500, QJsonObject{{"error", QString(1 << 20, QLatin1Char('x'))}});
        case List::late:
            // A byte every 50 ms never pauses long, and never ends by the
            // deadline: the padding alone would take minutes.
            return FakeHttpReply::dripped(
                FakeHttpReply::raw(200, QJsonDocument(body).toJson(QJsonDocument::Compact) + QByteArray(4000, ' '),
                                   "application/json"),
                1, std::chrono::milliseconds(50));
        case List::gone:
            return FakeHttpReply::drop();
        }
        return FakeHttpReply::json(200, body);
    }
};

} // namespace tovrel::test
