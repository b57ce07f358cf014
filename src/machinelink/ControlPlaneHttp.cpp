#include "machinelink/ControlPlaneHttp.h"

#include "platform/ReplyPtr.h"
#include "platform/Transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>


namespace tovrel::ControlPlaneHttp {

namespace {

constexpr int kTimeoutMs = 60'000;

} // namespace

QNetworkRequest request(const QUrl &url) {
    QNetworkRequest r(url);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setTransferTimeout(kTimeoutMs);
    return r;
}

QCoro::Task<Result<Answer>> send(QNetworkAccessManager &http, QNetworkRequest request, QByteArray method,
                                 QByteArray body, Transfer::Bounds bounds) {
    ReplyPtr reply(http.sendCustomRequest(request, method, body));
    Transfer::bound(reply.get(), bounds);
    QCoro::Task<bool> waiting = finishedOrGone(reply);
    if (!co_await waiting)
        co_return Error(QStringLiteral("The request was cancelled."), QStringLiteral("Network"));
    Transfer::Read read = Transfer::read(*reply);
    // Refused for its size or its packing: the control plane answered, with
    // what could not be read.
    if (read.unreadable())
        co_return Error(read.reason, tooLargeDomain, int(read.error));
    if (read.error == QNetworkReply::ProtocolFailure)
        co_return Answer{0, {}};
    if (!read.ok())
        co_return Error(read.reason, QStringLiteral("Network"), int(read.error));
    co_return Answer{read.status, std::move(read.body)};
}

} // namespace tovrel::ControlPlaneHttp
