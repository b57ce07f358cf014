#pragma once

#include "core/Clock.h"
#include "core/Gate.h"
#include "remote/RemoteFailure.h"
#include "remote/RemoteSending.h"

#include <QHash>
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
    bool atOnce = false; // marked to leave past requests in flight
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

    QCoro::Task<Result<RemoteAnswer>> send(QNetworkRequest request, QByteArray method, QByteArray body) override {
        SentRequest r{method, request.url(), {}, body, request.attribute(leavesAtOnce).toBool()};
        for (const QByteArray &name : request.rawHeaderList())
            r.headers.insert(name.toLower(), request.rawHeader(name));
        const QVariant type = request.header(QNetworkRequest::ContentTypeHeader);
        if (type.isValid())
            r.headers.insert("content-type", type.toByteArray());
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
