#include "Transfer.h"

#include <QNetworkReply>
#include <QVariant>

namespace tovrel::Transfer {

namespace {

constexpr char givenUp[] = "tovrel.givenUp";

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

void abort(QNetworkReply *reply) {
    if (!reply)
        return;
    reply->setProperty(givenUp, true);
    reply->abort();
}

bool failed(const QNetworkReply &reply) {
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return false;
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    return !fromStatus(error);
}

bool timedOut(const QNetworkReply &reply) {
    return reply.error() == QNetworkReply::OperationCanceledError && !reply.property(givenUp).toBool();
}

QString describe(const QNetworkReply &reply) {
    return timedOut(reply) ? timedOutText : reply.errorString();
}

} // namespace tovrel::Transfer
