#include "remote/URLSessionSender.h"

#include "machinelink/ControlPlaneHttp.h"
#include "platform/ReplyPtr.h"
#include "remote/RemoteFailure.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>


namespace tovrel {

URLSessionSender::URLSessionSender(RemoteRoute route, Transfer::Bounds bounds)
    : m_route(std::move(route)), m_bounds(bounds) {}

namespace {

QNetworkAccessManager *plainManager() {
    auto *manager = new QNetworkAccessManager(QCoreApplication::instance());
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setCookieJar(nullptr);
    manager->setCache(nullptr);
    return manager;
}

} // namespace

QNetworkAccessManager &URLSessionSender::session() {
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = plainManager();
    return *shared;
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
    // once it has ended.
    QPointer<QNetworkAccessManager> own =
        request.attribute(leavesAtOnce).toBool() ? QPointer<QNetworkAccessManager>(plainManager()) : nullptr;
    const auto ownGoes = qScopeGuard([own] {
        if (own)
            own->deleteLater();
    });
    ReplyPtr reply((own ? *own : session()).sendCustomRequest(request, method, body));
    // The idle limit alone would let a server that trickles bytes hold the
    // request forever.
    Transfer::bound(reply.get(), m_bounds);
    QCoro::Task<bool> waiting = finishedOrGone(reply);
    if (!co_await waiting)
        co_return RemoteFailure(RemoteFailure::Case::transport).toError();
    // The peer answered, with more than any answer of remote control holds.
    if (Transfer::tooLarge(*reply))
        co_return RemoteFailure(RemoteFailure::Case::badAnswer).toError();
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::ProtocolFailure)
        co_return RemoteAnswer{0, {}};
    if (error != QNetworkReply::NoError && !ControlPlaneHttp::isStatusError(error))
        co_return RemoteFailure(RemoteFailure::Case::transport).toError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QByteArray answer = Transfer::body(*reply);
    if (Transfer::tooLarge(*reply))
        co_return RemoteFailure(RemoteFailure::Case::badAnswer).toError();
    co_return RemoteAnswer{status.isValid() ? status.toInt() : 0, std::move(answer)};
}

} // namespace tovrel
