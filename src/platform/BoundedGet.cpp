#include "platform/BoundedGet.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

#include <memory>

namespace tovrel {

namespace {

struct Download {
    QByteArray body;
    bool tooLarge = false;
};

} // namespace

QCoro::Task<Result<QByteArray>> boundedGet(QNetworkAccessManager &network, QUrl url, qint64 maxBytes, int timeoutMs) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = network.get(request);
    auto transfer = std::make_shared<Download>();
    QPointer<QNetworkReply> guard(reply);
    // Read as it arrives: a reply left to buffer itself would keep all of it.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guard, transfer, maxBytes] {
        bool known = false;
        const qint64 announced = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxBytes) {
            transfer->tooLarge = true;
            guard->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [guard, transfer, maxBytes] {
        transfer->body += guard->readAll();
        if (transfer->body.size() > maxBytes) {
            transfer->tooLarge = true;
            transfer->body.clear();
            guard->abort();
        }
    });
    co_await reply;
    reply->deleteLater();
    if (transfer->tooLarge)
        co_return Error(QStringLiteral("The map service sent more than it may."), QStringLiteral("Map"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        if (status == 0 || reply->error() == QNetworkReply::OperationCanceledError)
            co_return Error(QStringLiteral("The map service could not be reached."), QStringLiteral("Map"),
                            int(reply->error()));
        co_return Error(QStringLiteral("The map service answered HTTP ") + QString::number(status) +
                            QStringLiteral("."),
                        QStringLiteral("Map"), status);
    }
    // A reply cut short after its headers still has a status: it is not an answer.
    if (reply->error() != QNetworkReply::NoError)
        co_return Error(QStringLiteral("The map service's answer broke off."), QStringLiteral("Map"),
                        int(reply->error()));
    transfer->body += reply->readAll();
    if (transfer->body.size() > maxBytes)
        co_return Error(QStringLiteral("The map service sent more than it may."), QStringLiteral("Map"));
    co_return transfer->body;
}

} // namespace tovrel
