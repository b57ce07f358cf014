#pragma once

#include "remote/RemoteRoute.h"
#include "remote/RemoteSending.h"

class QNetworkAccessManager;

namespace tovrel {

// The live sender: every request on one shared network manager that keeps
// no cookies and no cache and never follows a redirect (the redirect itself
// is the answer, so no header, least of all a bearer token, goes anywhere
// else). A transfer may pause 15 s between two pieces of data and must end
// within 60 s.
class URLSessionSender final : public RemoteSending {
public:
    explicit URLSessionSender(RemoteRoute route = {});

    QCoro::Task<Result<RemoteAnswer>> send(QNetworkRequest request, QByteArray method, QByteArray body) override;

    // The shared manager of every remote request, made on first use on the
    // main thread and owned by the application object.
    static QNetworkAccessManager &session();

    static constexpr int kIdleTimeoutMs = 15'000;
    static constexpr int kDeadlineMs = 60'000;

private:
    RemoteRoute m_route;
};

} // namespace tovrel
