#pragma once

#include "core/Result.h"
#include "platform/Transfer.h"

#include <QByteArray>

#include <QCoroTask>

namespace tovrel {

// One answered request of remote control.
struct RemoteAnswer {
    int status = 0; // 0: the reply was not HTTP
    QByteArray body;
};

// How remote control sends a request: the one operation every request of
// the link and the directory reads goes through. A transfer that fails (no
// connection, time-out, TLS refused, cut short) fails with the `transport`
// RemoteFailure, an answer that could not be read (too large, packed or
// framed in a way the transport does not read) with `badAnswer`; any other
// HTTP answer, a redirect included, is an answer.
class RemoteSending {
public:
    virtual ~RemoteSending() = default;
    virtual QCoro::Task<Result<RemoteAnswer>> send(Transfer::Request request, QByteArray method, QByteArray body) = 0;
};

} // namespace tovrel
