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
constexpr char overBound[] = "tovrel.tooLarge";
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
    bool deadlineStarted = false;
};

BoundedBody *boundedBody(const QNetworkReply &reply) {
    return static_cast<BoundedBody *>(
        reply.findChild<QObject *>(QLatin1String(bodyName), Qt::FindDirectChildrenOnly));
}

void giveUpForSize(QNetworkReply *reply, BoundedBody *read) {
    read->body.clear();
    read->body.squeeze();
    reply->setProperty(overBound, true);
    abort(reply);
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

} // namespace

void bound(QNetworkReply *reply, Bounds bounds) {
    if (!reply)
        return;
    auto *read = new BoundedBody(reply, bounds.maxBytes);
    const QPointer<QNetworkReply> guard(reply);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, read, [guard, read] {
        bool known = false;
        const qint64 announced = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > read->maxBytes)
            giveUpForSize(guard, read);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, read, [guard, read] {
        // Never more than one byte past the bound is taken off the socket.
        const qint64 room = read->maxBytes - read->body.size() + 1;
        read->body += guard->read(std::max<qint64>(room, 1));
        if (read->body.size() > read->maxBytes)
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

QByteArray body(QNetworkReply &reply) {
    BoundedBody *read = boundedBody(reply);
    if (!read)
        return reply.readAll();
    if (reply.property(overBound).toBool())
        return {};
    if (!reply.isOpen())
        return std::exchange(read->body, {});
    const qint64 room = read->maxBytes - read->body.size() + 1;
    read->body += reply.read(std::max<qint64>(room, 1));
    if (read->body.size() > read->maxBytes) {
        giveUpForSize(&reply, read);
        return {};
    }
    return std::exchange(read->body, {});
}

bool tooLarge(const QNetworkReply &reply) {
    return reply.property(overBound).toBool();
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

bool failed(const QNetworkReply &reply) {
    // Given up by its bounds: an HTTP error status that came first does not
    // make the rest an answer.
    if (reply.property(overBound).toBool() || reply.property(pastDeadline).toBool())
        return true;
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return false;
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    return !fromStatus(error);
}

bool timedOut(const QNetworkReply &reply) {
    if (reply.property(pastDeadline).toBool())
        return true;
    if (reply.error() != QNetworkReply::OperationCanceledError)
        return false;
    return reply.property(pastDeadline).toBool() || !reply.property(givenUp).toBool();
}

QString describe(const QNetworkReply &reply) {
    if (tooLarge(reply)) {
        const BoundedBody *read = boundedBody(reply);
        return tooLargeText(read ? read->maxBytes : 0);
    }
    return timedOut(reply) ? timedOutText : reply.errorString();
}

} // namespace tovrel::Transfer
