#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QNetworkRequest>

#include <QCoroTask>

namespace tovrel {

// Set (true) on a request that must leave at once, whatever else is in
// flight: a lease given back, which quitting waits for. Qt opens at most six
// connections per host and manager, so on the shared ones it could wait
// behind requests the peer has not answered, and never leave once the
// application has quit.
inline constexpr QNetworkRequest::Attribute leavesAtOnce = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

// One answered request of remote control.
struct RemoteAnswer {
    int status = 0; // 0: the reply was not HTTP
    QByteArray body;
};

// How remote control sends a request: the one operation every request of
// the link and the directory reads goes through. A transfer that fails (no
// connection, time-out, TLS refused, cut short) fails with the `transport`
// RemoteFailure, an answer too large to read with `badAnswer`; any other HTTP
// answer, a redirect included, is an answer.
class RemoteSending {
public:
    virtual ~RemoteSending() = default;
    virtual QCoro::Task<Result<RemoteAnswer>> send(QNetworkRequest request, QByteArray method, QByteArray body) = 0;
};

} // namespace tovrel
