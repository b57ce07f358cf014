#include "platform/BoundedGet.h"

#include "platform/ReplyPtr.h"
#include "platform/Transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tovrel {

QCoro::Task<Result<QByteArray>> boundedGet(QNetworkAccessManager &network, QUrl url, qint64 maxBytes, int timeoutMs) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    ReplyPtr reply(network.get(request));
    // A tile or an answer that keeps trickling in is given up all the same.
    Transfer::bound(reply.get(), Transfer::Bounds{maxBytes, std::chrono::milliseconds(2 * qint64(timeoutMs))});
    QCoro::Task<bool> waiting = finishedOrGone(reply);
    if (!co_await waiting)
        co_return Error(QStringLiteral("The map service could not be reached."), QStringLiteral("Map"));
    if (Transfer::tooLarge(*reply))
        co_return Error(QStringLiteral("The map service sent more than it may."), QStringLiteral("Map"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        if (status == 0 || Transfer::timedOut(*reply))
            co_return Error(QStringLiteral("The map service could not be reached."), QStringLiteral("Map"),
                            int(reply->error()));
        co_return Error(QStringLiteral("The map service answered HTTP ") + QString::number(status) +
                            QStringLiteral("."),
                        QStringLiteral("Map"), status);
    }
    // A reply cut short after its headers still has a status: it is not an answer.
    if (Transfer::failed(*reply))
        co_return Error(QStringLiteral("The map service's answer broke off."), QStringLiteral("Map"),
                        int(reply->error()));
    QByteArray body = Transfer::body(*reply);
    if (Transfer::tooLarge(*reply))
        co_return Error(QStringLiteral("The map service sent more than it may."), QStringLiteral("Map"));
    co_return body;
}

} // namespace tovrel
