#include "machinelink/ControlPlaneHttp.h"

#include "platform/ReplyPtr.h"
#include "platform/Transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>


namespace tovrel::ControlPlaneHttp {

namespace {

constexpr int kTimeoutMs = 60'000;

} // namespace

bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = int(error);
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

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
    const QNetworkReply::NetworkError error = reply->error();
    // Given up for its size or its deadline: whatever status came first,
    // the answer is not there.
    if (Transfer::tooLarge(*reply))
        co_return Error(Transfer::describe(*reply), tooLargeDomain, int(error));
    if (Transfer::timedOut(*reply))
        co_return Error(Transfer::describe(*reply), QStringLiteral("Network"), int(error));
    if (error == QNetworkReply::ProtocolFailure)
        co_return Answer{0, {}};
    if (error != QNetworkReply::NoError && !isStatusError(error))
        co_return Error(reply->errorString(), QStringLiteral("Network"), int(error));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QByteArray answer = Transfer::body(*reply);
    if (Transfer::tooLarge(*reply))
        co_return Error(Transfer::describe(*reply), tooLargeDomain, int(error));
    co_return Answer{status.isValid() ? status.toInt() : 0, std::move(answer)};
}

} // namespace tovrel::ControlPlaneHttp
