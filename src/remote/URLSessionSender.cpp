#include "remote/URLSessionSender.h"

#include "remote/RemoteFailure.h"

namespace tovrel {

URLSessionSender::URLSessionSender(RemoteRoute route, Transfer::Bounds bounds, Transfers &transfers)
    : m_route(std::move(route)), m_bounds(bounds), m_transfers(transfers) {}

QCoro::Task<Result<RemoteAnswer>> URLSessionSender::send(Transfer::Request request, QByteArray method, QByteArray body) {
    request = m_route.apply(std::move(request));
    request.method = std::move(method);
    request.body = std::move(body);
    request.pause = std::chrono::milliseconds(kIdleTimeoutMs);
    // The pause limit alone would let a server that trickles bytes hold the
    // request forever.
    request.bounds = m_bounds;
    QCoro::Task<Transfer::Read> sending = m_transfers.send(std::move(request));
    Transfer::Read read = co_await sending;
    // The peer answered, with more than any answer of remote control holds,
    // or packed in a way this app does not read.
    if (read.unreadable())
        co_return RemoteFailure(RemoteFailure::Case::badAnswer).toError();
    if (read.notHttp())
        co_return RemoteAnswer{0, {}};
    if (!read.ok())
        co_return RemoteFailure(RemoteFailure::Case::transport).toError();
    co_return RemoteAnswer{read.status, std::move(read.body)};
}

} // namespace tovrel
