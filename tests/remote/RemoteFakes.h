#pragma once

#include "core/Clock.h"
#include "core/Gate.h"
#include "remote/RemoteFailure.h"
#include "remote/RemoteLink.h"
#include "remote/RemoteSending.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <QCoroSignal>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tovrel::test {

// One request as a RemoteSending saw it.
struct SentRequest {
    QByteArray method;
    QUrl url;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A sender in the process: records every request and answers it through
// `answer`, after the test opens the gate when `hold` is set.
class FakeSender : public QObject, public RemoteSending {
    Q_OBJECT
public:
    using Answer = std::function<Result<RemoteAnswer>(const SentRequest &)>;

    Answer answer = [](const SentRequest &) { return Result<RemoteAnswer>(RemoteAnswer{404, {}}); };
    QList<SentRequest> sent;
    bool hold = false;
    int waiting = 0;

    QCoro::Task<Result<RemoteAnswer>> send(Transfer::Request request, QByteArray method, QByteArray body) override {
        SentRequest r{method, request.url, {}, body};
        for (const auto &[name, value] : request.headers)
            r.headers.insert(name.toLower(), value);
        sent.append(r);
        if (hold) {
            ++waiting;
            co_await qCoro(this, &FakeSender::opened);
            --waiting;
        }
        co_return answer(r);
    }

    // Answers every held request.
    void open() {
        hold = false;
        Q_EMIT opened();
    }

    QList<SentRequest> to(const QString &pathEnd) const {
        QList<SentRequest> out;
        for (const SentRequest &r : sent)
            if (r.url.path().endsWith(pathEnd))
                out.append(r);
        return out;
    }

    static Result<RemoteAnswer> json(int status, const QJsonObject &body) {
        return RemoteAnswer{status, QJsonDocument(body).toJson(QJsonDocument::Compact)};
    }
    static Result<RemoteAnswer> transport() { return RemoteFailure(RemoteFailure::Case::transport).toError(); }

Q_SIGNALS:
    void opened();
};

// A control plane and a Mac portal behind one fake sender: the control
// plane hands out "tok-1", "tok-2", ... and the Mac accepts only the newest.
struct FakePortals {
    std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
    QString orgId = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
    QString machineId = QStringLiteral("0d5b7c3a-1e2f-4a6b-8c9d-0e1f2a3b4c5d");
    int sessions = 0;
    QString host = QStringLiteral("mac-a.example.com");
    // Members the session answer carries besides the host and the token.
    QJsonObject sessionExtras;
    std::optional<QString> userToken = QStringLiteral("user-token");
    int tokenAsks = 0;
    QList<QJsonObject> devices{QJsonObject{{"key", "phone-1"}, {"name", "One"}, {"status", "ready"}}};

    FakePortals() {
        sender->answer = [this](const SentRequest &r) -> Result<RemoteAnswer> {
            if (r.url.path().endsWith(QLatin1String("/api/operate/session"))) {
                ++sessions;
                QJsonObject session = sessionExtras;
                session.insert(QStringLiteral("host"), host);
                session.insert(QStringLiteral("sessionToken"), QStringLiteral("tok-") + QString::number(sessions));
                return FakeSender::json(200, session);
            }
            if (r.header("authorization") != "Bearer tok-" + QByteArray::number(sessions))
                return RemoteAnswer{401, {}};
            QJsonArray list;
            for (const QJsonObject &d : devices)
                list.append(d);
            return FakeSender::json(200, {{"devices", list}});
        };
    }
    FakePortals(const FakePortals &) = delete;
    FakePortals &operator=(const FakePortals &) = delete;

    std::shared_ptr<RemoteLink> link(const QString &base = QStringLiteral("https://api.example.com/")) {
        return RemoteLink::make(QUrl(base), orgId, machineId, [this]() -> QCoro::Task<std::optional<QString>> {
            ++tokenAsks;
            // A copy: the task takes its result by moving it.
            co_return std::optional<QString>(userToken);
        }, sender);
    }
};

// Short sleeps (the repeats of a gesture) pass on the next turn of the event
// loop; long ones (heartbeats, reconnects) wait until the test wakes them. The
// sleeper's end wakes what is still parked, so no loop's frame outlives the test.
class ParkingSleeper : public Sleeper {
public:
    std::chrono::milliseconds parkFrom{1000};
    std::vector<std::chrono::milliseconds> requested;
    int parked = 0;

    ~ParkingSleeper() override {
        for (const auto &weak : std::exchange(m_parked, {})) {
            if (auto gate = weak.lock())
                gate->open();
        }
    }

    QCoro::Task<void> sleep(std::chrono::milliseconds d) override {
        requested.push_back(d);
        auto gate = std::make_shared<Gate>();
        if (d >= parkFrom) {
            m_parked.push_back(gate);
            ++parked;
            co_await *gate;
            --parked;
            co_return;
        }
        QTimer::singleShot(0, gate.get(), [g = gate.get()] { g->open(); });
        co_await *gate;
    }
    QCoro::Task<void> sleep(std::chrono::milliseconds d, const QObject *) override { return sleep(d); }
    // Ends every parked sleep, on the next turn of the event loop as a timer would.
    void wake() {
        for (const auto &weak : std::exchange(m_parked, {})) {
            if (auto gate = weak.lock())
                QTimer::singleShot(0, gate.get(), [g = gate.get()] { g->open(); });
        }
    }

private:
    std::vector<std::weak_ptr<Gate>> m_parked;
};

} // namespace tovrel::test
