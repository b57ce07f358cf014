/*
 * Runs the simulator as a child process, learns its port from the first line it prints, and makes
 * blocking HTTP calls to it. start() must succeed first, because base(), get() and post() all
 * build their URLs from the port it parsed. Both calls share request() for address and token, and
 * wait() to hold until the reply has finished.
 */
#pragma once

#include "support/Patience.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tovrel::test {

// The built farm simulator on a free loopback port, for tests that drive the
// real clients against a living farm. Stops it when it goes away.
class FarmsimProcess {
public:
    ~FarmsimProcess() { stop(); }

    bool start(const QString &program, const QStringList &extra = {}) {
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        // Port 0 lets the system pick a free port, so the number is known only from the child's
        // output.
        if (!startProgram(m_proc, program, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extra))
            return false;
        const std::optional<QString> first = nextLine(m_proc);
        if (!first)
            return false;
        // A line ending in ":40123" gives 40123; no colon, or a tail that isn't a number, gives 0
        // and start() fails.
        const qsizetype colon = first->lastIndexOf(QLatin1Char(':'));
        m_port = colon < 0 ? 0 : first->mid(colon + 1).toInt();
        return m_port > 0;
    }

    void stop() {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
        // Collects the child after a kill; returns at once if it already ended.
        m_proc.waitForFinished(1000);
    }

    int port() const { return m_port; }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }

    // The simulator's test hooks ("_sim/..."), outside any client under test.
    QJsonDocument get(const QString &path, const QByteArray &token = {}) {
        QNetworkAccessManager net;
        QNetworkReply *reply = net.get(request(path, token));
        wait(reply);
        // A body that isn't JSON gives a null document; the HTTP status is not looked at.
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return doc;
    }

    // The HTTP status of the answer.
    int post(const QString &path, const QJsonObject &body, const QByteArray &token = {}) {
        QNetworkAccessManager net;
        QNetworkRequest req = request(path, token);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = net.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
        wait(reply);
        // 0 when no HTTP answer came, as on a refused connection.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

private:
    QNetworkRequest request(const QString &path, const QByteArray &token) const {
        QNetworkRequest req(base().resolved(QUrl(path)));
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token);
        return req;
    }

    static void wait(QNetworkReply *reply) {
        // A reply already finished won't signal again, so the loop below would never quit.
        if (reply->isFinished())
            return;
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QProcess m_proc;
    int m_port = 0;
};

} // namespace tovrel::test
