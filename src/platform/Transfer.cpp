#include "Transfer.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace tovrel::Transfer {

namespace {

constexpr char givenUp[] = "tovrel.givenUp";
constexpr char pastDeadline[] = "tovrel.pastDeadline";
constexpr char bodyName[] = "tovrel.boundedBody";

// What bound() has read of a reply so far; a child of the reply, so it goes
// with it, and so does the deadline's timer, whose context it is.
class BoundedBody : public QObject {
public:
    BoundedBody(QNetworkReply *reply, qint64 maxBytes) : QObject(reply), maxBytes(maxBytes) {
        setObjectName(QLatin1String(bodyName));
    }
    QByteArray body;
    const qint64 maxBytes;
    bool tooLarge = false;
    bool deadlineStarted = false;
};

BoundedBody *boundedBody(const QNetworkReply &reply) {
    return static_cast<BoundedBody *>(
        reply.findChild<QObject *>(QLatin1String(bodyName), Qt::FindDirectChildrenOnly));
}

void giveUpForSize(QNetworkReply *reply, BoundedBody *read) {
    read->body.clear();
    read->body.squeeze();
    read->tooLarge = true;
    abort(reply);
}

// Takes what has come of the body, never more than one byte past the bound,
// into a buffer that grows by what came: asking QIODevice::read() for the
// room left would allocate all of it, the whole bound, at every read. True
// when the body passed its bound.
bool drain(QNetworkReply &reply, BoundedBody &read) {
    for (;;) {
        const qint64 room = read.maxBytes + 1 - read.body.size();
        const qint64 take = std::min(reply.bytesAvailable(), room);
        if (take <= 0)
            break;
        const qsizetype had = read.body.size();
        read.body.resize(had + qsizetype(take));
        const qint64 got = reply.read(read.body.data() + had, take);
        read.body.resize(had + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0)
            break;
    }
    return read.body.size() > read.maxBytes;
}

// The error Qt makes of an HTTP status that arrived (4xx and 5xx), as
// QNetworkReplyHttpImpl maps them; NoError for any other status.
QNetworkReply::NetworkError errorOfStatus(int status) {
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status > 500)
        return QNetworkReply::UnknownServerError;
    if (status >= 400)
        return QNetworkReply::UnknownContentError;
    return QNetworkReply::NoError;
}

// The errors Qt makes out of an HTTP status that arrived (4xx and 5xx).
bool fromStatus(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// Statuses whose replies carry no body, whatever length they name.
bool carriesNoBody(int status) {
    return status < 200 || status == 204 || status == 304;
}

Read refused(Read read, Refusal refusal, QString reason) {
    read.body.clear();
    read.refusal = refusal;
    read.reason = std::move(reason);
    return read;
}

} // namespace

void bound(QNetworkReply *reply, Bounds bounds) {
    if (!reply)
        return;
    reply->setReadBufferSize(readBufferBytes);
    auto *read = new BoundedBody(reply, bounds.maxBytes);
    const QPointer<QNetworkReply> guard(reply);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, read, [guard, read] {
        bool known = false;
        const qint64 announced = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > read->maxBytes)
            giveUpForSize(guard, read);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, read, [guard, read] {
        if (!read->tooLarge && drain(*guard, *read))
            giveUpForSize(guard, read);
    });
    if (bounds.deadline.count() <= 0)
        return;
    const auto startDeadline = [guard, read, deadline = bounds.deadline] {
        if (read->deadlineStarted)
            return;
        read->deadlineStarted = true;
        QTimer::singleShot(deadline, read, [guard] {
            if (!guard || guard->isFinished())
                return;
            guard->setProperty(pastDeadline, true);
            guard->abort();
        });
    };
    if (!bounds.afterUpload) {
        startDeadline();
        return;
    }
    QObject::connect(reply, &QNetworkReply::uploadProgress, read, [startDeadline](qint64 sent, qint64 total) {
        if (total >= 0 && sent >= total)
            startDeadline();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, read, startDeadline);
}

Read read(QNetworkReply &reply) {
    Read out;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.status = status.isValid() ? status.toInt() : 0;
    out.error = reply.error();
    BoundedBody *bounded = boundedBody(reply);

    // Given up by its bounds or by this app: an HTTP status that came first
    // does not make the rest an answer.
    if (bounded && bounded->tooLarge)
        return refused(out, Refusal::tooLarge, tooLargeText(bounded->maxBytes));
    if (reply.property(pastDeadline).toBool())
        return refused(out, Refusal::timedOut, timedOutText);
    if (out.error == QNetworkReply::OperationCanceledError)
        return reply.property(givenUp).toBool() ? refused(out, Refusal::cancelled, cancelledText)
                                                : refused(out, Refusal::timedOut, timedOutText);
    if (out.error != QNetworkReply::NoError) {
        // Qt gives a compressed body it refuses to unpack the error of an
        // unknown 4xx status, whatever status came: as an answer it would
        // read as that status with nothing in it.
        if (out.status != 0 && out.error == QNetworkReply::UnknownContentError &&
            errorOfStatus(out.status) != QNetworkReply::UnknownContentError)
            return refused(out, Refusal::refusedBody, refusedBodyText);
        // Any other error but the one of an error status is a failed transfer.
        if (out.status < 400 || !fromStatus(out.error))
            return refused(out, Refusal::transport, reply.errorString());
    }
    if (out.status == 0)
        return refused(out, Refusal::transport, QStringLiteral("The reply was not an HTTP answer."));

    QByteArray body;
    if (bounded) {
        if (reply.isOpen() && drain(reply, *bounded)) {
            giveUpForSize(&reply, bounded);
            return refused(out, Refusal::tooLarge, tooLargeText(bounded->maxBytes));
        }
        body = std::exchange(bounded->body, {});
    } else {
        body = reply.readAll();
    }
    bool known = false;
    const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && body.size() < announced && !carriesNoBody(out.status) &&
        reply.operation() != QNetworkAccessManager::HeadOperation)
        return refused(out, Refusal::transport, cutShortText);
    out.body = std::move(body);
    return out;
}

QString tooLargeText(qint64 maxBytes) {
    constexpr qint64 mib = 1024 * 1024;
    const QString size = maxBytes >= mib ? QString::number(maxBytes / mib) + QStringLiteral(" MB")
                                         : QString::number(std::max<qint64>(maxBytes / 1024, 1)) + QStringLiteral(" KB");
    return QStringLiteral("The reply was larger than this app reads (over ") + size +
           QStringLiteral("), so none of it was used.");
}

void abort(QNetworkReply *reply) {
    if (!reply)
        return;
    reply->setProperty(givenUp, true);
    reply->abort();
}

} // namespace tovrel::Transfer
