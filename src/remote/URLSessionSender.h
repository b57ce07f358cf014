#pragma once

#include "platform/Transfers.h"
#include "remote/RemoteRoute.h"
#include "remote/RemoteSending.h"

#include <chrono>

namespace tovrel {

// The live sender: every request through the remote Macs' transfers, which
// keep no cookies and no cache and never follow a redirect (the redirect
// itself is the answer, so no header, least of all a bearer token, goes
// anywhere else), and never make one request wait for another (a lease
// given back leaves at once, whatever else is out). A transfer may pause
// 15 s between two pieces of data and must end within 60 s; an answer past
// answerBytes (a list of another Mac's phones is a few hundred kilobytes)
// is refused unread, as an answer that could not be read.
class URLSessionSender final : public RemoteSending {
public:
    // Other bounds and transfers than the defaults are for tests.
    explicit URLSessionSender(RemoteRoute route = {}, Transfer::Bounds bounds = answerBounds,
                              Transfers &transfers = Transfers::of(Peer::remote));

    QCoro::Task<Result<RemoteAnswer>> send(Transfer::Request request, QByteArray method, QByteArray body) override;

    static constexpr int kIdleTimeoutMs = 15'000;
    static constexpr qint64 answerBytes = 4 * Transfer::mib;
    static constexpr std::chrono::milliseconds deadline = std::chrono::seconds(60);
    static constexpr Transfer::Bounds answerBounds{answerBytes, deadline};

private:
    RemoteRoute m_route;
    Transfer::Bounds m_bounds;
    Transfers &m_transfers;
};

} // namespace tovrel
