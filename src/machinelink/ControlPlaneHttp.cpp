/*
 * Builds one request to the control plane and sorts its outcome into an Answer or an Error.
 * request() sets the pause limit, and send() adds method, body and bounds before awaiting the
 * transfer.
 */
#include "machinelink/ControlPlaneHttp.h"

#include "platform/Transfer.h"

namespace tovrel::ControlPlaneHttp {

namespace {

constexpr int kTimeoutMs = 60'000;

} // namespace

Transfer::Request request(const QUrl &url) {
    Transfer::Request r(url);
    r.pause = std::chrono::milliseconds(kTimeoutMs);
    return r;
}

QCoro::Task<Result<Answer>> send(Transfers &http, Transfer::Request request, QByteArray method,
                                 QByteArray body, Transfer::Bounds bounds) {
    request.method = method;
    request.body = body;
    request.bounds = bounds;
    QCoro::Task<Transfer::Read> sending = http.send(std::move(request));
    Transfer::Read read = co_await sending;
    // Refused for its size or its packing: the control plane answered, with
    // what could not be read.
    if (read.unreadable())
        co_return Error(read.reason, tooLargeDomain, read.code);
    // Not a failure: the caller gets status 0 and an empty body, so the status has to be looked at
    // before the body.
    if (read.notHttp())
        co_return Answer{0, {}};
    if (!read.ok())
        co_return Error(read.reason, QStringLiteral("Network"), read.code);
    co_return Answer{read.status, std::move(read.body)};
}

} // namespace tovrel::ControlPlaneHttp
