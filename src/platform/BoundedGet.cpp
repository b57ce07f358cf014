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
    Transfer::Read read = Transfer::read(*reply);
    if (read.unreadable())
        co_return Error(QStringLiteral("The map service sent more than it may."), QStringLiteral("Map"));
    if (read.status != 200) {
        if (read.status == 0 || read.refusal == Transfer::Refusal::timedOut)
            co_return Error(QStringLiteral("The map service could not be reached."), QStringLiteral("Map"),
                            int(read.error));
        co_return Error(QStringLiteral("The map service answered HTTP ") + QString::number(read.status) +
                            QStringLiteral("."),
                        QStringLiteral("Map"), read.status);
    }
    // A reply cut short after its headers still has a status: it is not an answer.
    if (!read.ok())
        co_return Error(QStringLiteral("The map service's answer broke off."), QStringLiteral("Map"), int(read.error));
    co_return std::move(read.body);
}

} // namespace tovrel
