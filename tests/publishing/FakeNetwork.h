#pragma once

#include "platform/CurlTransfers.h"
#include "platform/Transfer.h"
#include "platform/Transfers.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A network in the process: every request is recorded and answered by a
// handler, optionally held until the test releases it. Lets the tests talk to
// https services without certificates and decide when each answer arrives.
namespace fake {

struct Request {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

struct Response {
    int status = 200;
    QByteArray body;
    bool networkError = false; // answer with a transport failure instead
    bool hold = false;         // keep the reply open until release()
    bool notHttp = false;      // answer with something that is not HTTP
    bool packed = false;       // answer with a body packed in a way this app does not read
};

// A transfer as it ends for `response`.
inline tovrel::Transfer::Read readOf(const Response &response) {
    using namespace tovrel;
    if (response.networkError) {
        Transfer::Read read = Transfer::refused(Transfer::Refusal::transport);
        read.reason = QStringLiteral("Connection refused");
        return read;
    }
    if (response.notHttp)
        return Transfer::refused(Transfer::Refusal::transport); // the transport's own sentence for it
    if (response.packed)
        return Transfer::refused(Transfer::Refusal::refusedBody);
    Transfer::Read read;
    read.status = response.status;
    read.body = response.body;
    return read;
}

class Network final : public tovrel::Transfers {
public:
    Network() = default;
    // Calls still out end as cancelled, at once, as live transfers that stop.
    ~Network() override {
        for (const auto &held : std::exchange(m_calls, {})) {
            if (const auto call = held.lock(); call && !call->isFinished())
                call->finish(tovrel::Transfer::refused(tovrel::Transfer::Refusal::cancelled));
        }
    }

    std::function<Response(const Request &)> handler;
    QList<Request> requests;
    // Requests to 127.0.0.1 on these ports go out for real (recorded all the
    // same), for tests that need the real transfer against a local server.
    QList<quint16> realPorts;
    // Requests to these hosts go out for real too, as plain http to
    // 127.0.0.1 at the port given: for readers that only ever ask https
    // addresses (uploads, the portal).
    QHash<QString, quint16> realHosts;
    // Calls waiting for release(), with what they end with.
    QList<std::pair<std::weak_ptr<tovrel::Transfer::Call>, Response>> held;

    // Completes every held call, oldest first.
    void release() {
        const auto pending = std::exchange(held, {});
        for (const auto &[call, response] : pending) {
            if (const auto alive = call.lock())
                alive->finish(readOf(response));
        }
    }
    int count(const QString &path) const {
        int n = 0;
        for (const auto &r : requests)
            if (r.url.path() == path)
                ++n;
        return n;
    }

    std::shared_ptr<tovrel::Transfer::Call> start(tovrel::Transfer::Request request) override {
        using namespace tovrel;
        requests.append(Request{request.method, request.url, request.headers, request.body});
        const bool realPort =
            request.url.host() == QLatin1String("127.0.0.1") && realPorts.contains(quint16(request.url.port()));
        if (realPort || realHosts.contains(request.url.host())) {
            if (!realPort) {
                QUrl local = request.url;
                local.setScheme(QStringLiteral("http"));
                local.setPort(realHosts.value(request.url.host()));
                local.setHost(QStringLiteral("127.0.0.1"));
                request.url = local;
            }
            return m_real.start(std::move(request));
        }
        const Response response = handler ? handler(requests.last()) : Response{404, {}, false, false};
        std::shared_ptr<Transfer::Call> call = Transfer::Call::make();
        m_calls.push_back(call);
        if (response.hold) {
            held.append({call, response});
        } else {
            Transfer::Call *raw = call.get();
            QTimer::singleShot(0, raw, [raw, response] { raw->finish(readOf(response)); });
        }
        return call;
    }

private:
    std::vector<std::weak_ptr<tovrel::Transfer::Call>> m_calls;
    tovrel::CurlTransfers m_real{"fake-net-real"};
};

} // namespace fake
