#pragma once

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrl>

namespace tovrel::test {

// The farm simulator's test-only requests ("_sim/...") and reads of its
// farm API, answered synchronously.
class SimCalls {
public:
    explicit SimCalls(QUrl base) : m_base(std::move(base)) {}

    QJsonValue get(const QString &path) {
        return finish(m_http.get(QNetworkRequest(m_base.resolved(QUrl(path)))));
    }

    QJsonValue post(const QString &path, const QJsonObject &body = {}) {
        QNetworkRequest request(m_base.resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        return finish(m_http.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }

    // A fault on the farm API: `status` for the next `count` requests of a path.
    void fault(const QString &path, int status, int count = 1, int delayMs = 0) {
        QJsonObject f{{QStringLiteral("path"), path}, {QStringLiteral("count"), count}};
        if (status)
            f.insert(QStringLiteral("status"), status);
        if (delayMs)
            f.insert(QStringLiteral("delay_ms"), delayMs);
        post(QStringLiteral("_sim/faults"), f);
    }

    // The farm API requests the simulator saw whose path starts with `prefix`.
    QJsonArray requests(const QString &prefix) {
        QJsonArray out;
        for (const QJsonValue &v : get(QStringLiteral("_sim/requests")).toObject().value(QStringLiteral("requests")).toArray()) {
            if (v.toObject().value(QStringLiteral("path")).toString().startsWith(prefix))
                out.append(v);
        }
        return out;
    }

private:
    QJsonValue finish(QNetworkReply *reply) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        reply->deleteLater();
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }

    QUrl m_base;
    QNetworkAccessManager m_http;
};

} // namespace tovrel::test
