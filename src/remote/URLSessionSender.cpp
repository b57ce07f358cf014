#include "remote/URLSessionSender.h"

#include "platform/PeerNetwork.h"
#include "platform/ReplyPtr.h"
#include "remote/RemoteFailure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>


namespace tovrel {

URLSessionSender::URLSessionSender(RemoteRoute route, Transfer::Bounds bounds)
    : m_route(std::move(route)), m_bounds(bounds) {}

namespace {

// Keeps no cookies and no cache, and follows no redirect.
QNetworkAccessManager &plain(QNetworkAccessManager &manager) {
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setCookieJar(nullptr);
    manager.setCache(nullptr);
    return manager;
}

} // namespace

QNetworkAccessManager &URLSessionSender::session() {
    static QNetworkAccessManager &shared = plain(PeerNetwork::of(Peer::remote));
    return shared;
}

QCoro::Task<Result<RemoteAnswer>> URLSessionSender::send(QNetworkRequest request, QByteArray method, QByteArray body) {
    request = m_route.apply(std::move(request));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kIdleTimeoutMs);
    // A request that must leave now goes on connections of its own, which go
    // once it has ended, never waited on.
    PeerNetwork::Owned own = request.attribute(leavesAtOnce).toBool() ? PeerNetwork::own() : nullptr;
    if (own)
        plain(*own);
    ReplyPtr reply((own ? *own : session()).sendCustomRequest(request, method, body));
    // The idle limit alone would let a server that trickles bytes hold the
    // request forever.
    Transfer::bound(reply.get(), m_bounds);
    QCoro::Task<bool> waiting = finishedOrGone(reply);
    if (!co_await waiting)
        co_return RemoteFailure(RemoteFailure::Case::transport).toError();
    Transfer::Read read = Transfer::read(*reply);
    // The peer answered, with more than any answer of remote control holds.
    if (read.unreadable())
        co_return RemoteFailure(RemoteFailure::Case::badAnswer).toError();
    if (read.error == QNetworkReply::ProtocolFailure)
        co_return RemoteAnswer{0, {}};
    if (!read.ok())
        co_return RemoteFailure(RemoteFailure::Case::transport).toError();
    co_return RemoteAnswer{read.status, std::move(read.body)};
}

} // namespace tovrel
