#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroTask>

class QNetworkAccessManager;

// One request of the machine link to the control plane or the backend: 60 s
// transfer timeout, redirects never followed. Private to the machine link,
// but for isStatusError(), which remote control reads replies by too.
namespace tovrel::ControlPlaneHttp {

struct Answer {
    int status = 0; // 0: the answer was not HTTP (Qt's protocol failure)
    QByteArray body;
};

QNetworkRequest request(const QUrl &url);

// Qt reports an HTTP error status as an error of the reply too; those are
// answers, not failed transfers.
bool isStatusError(QNetworkReply::NetworkError error);

// The answer, or the networking layer's own description of why none came. A
// transfer that failed after the headers arrived is a transport failure.
QCoro::Task<Result<Answer>> send(QNetworkAccessManager &http, QNetworkRequest request, QByteArray method,
                                 QByteArray body);

} // namespace tovrel::ControlPlaneHttp
