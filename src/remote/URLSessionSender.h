#pragma once

#include "remote/RemoteRoute.h"
#include "remote/RemoteSending.h"
#include "platform/Transfer.h"

#include <chrono>

class QNetworkAccessManager;

namespace tovrel {

// The live sender: every request on one shared network manager that keeps
// no cookies and no cache and never follows a redirect (the redirect itself
// is the answer, so no header, least of all a bearer token, goes anywhere
// else). A transfer may pause 15 s between two pieces of data and must end
// within 60 s; an answer past answerBytes (a list of another Mac's phones is a
// few hundred kilobytes) is refused unread, as an answer that could not be
// read.
class URLSessionSender final : public RemoteSending {
public:
    // Other bounds than the defaults are for tests.
    explicit URLSessionSender(RemoteRoute route = {}, Transfer::Bounds bounds = answerBounds);

    QCoro::Task<Result<RemoteAnswer>> send(QNetworkRequest request, QByteArray method, QByteArray body) override;

    // The shared manager of every remote request: the remote Macs' own
    // (PeerNetwork), made on first use on the main thread.
    static QNetworkAccessManager &session();

    static constexpr int kIdleTimeoutMs = 15'000;
    static constexpr qint64 answerBytes = 4 * Transfer::mib;
    static constexpr std::chrono::milliseconds deadline = std::chrono::seconds(60);
    static constexpr Transfer::Bounds answerBounds{answerBytes, deadline};

private:
    RemoteRoute m_route;
    Transfer::Bounds m_bounds;
};

} // namespace tovrel
