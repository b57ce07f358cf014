#pragma once

#include "core/Result.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <QCoroNetworkReply>
#include <QCoroTask>

// Starts the built portalsim on a free port and reads its first line: the
// https address and the CA file to trust. Use inside a test function.
#define START_PORTALSIM(process, base, caPath)                                                                         \
    START_PORTALSIM_WITH(process, (QStringList{QStringLiteral("--port"), QStringLiteral("0")}), base, caPath)

// The same with the program's arguments as given.
#define START_PORTALSIM_WITH(process, arguments, base, caPath)                                                         \
    do {                                                                                                               \
        QVERIFY(tovrel::test::startProgram((process), QStringLiteral(PORTALSIM_PATH), arguments));                     \
        const std::optional<QString> said_ = tovrel::test::nextLine(process);                                          \
        QVERIFY2(said_, qPrintable(QString::fromUtf8((process).readAllStandardError())));                              \
        const QString line_ = *said_;                                                                                  \
        const auto m_ = QRegularExpression(                                                                            \
                            QStringLiteral("^portalsim listening on (https://127\\.0\\.0\\.1:\\d+) ca=(.+)$"))          \
                            .match(line_);                                                                             \
        QVERIFY2(m_.hasMatch(), qPrintable(line_));                                                                    \
        (base) = m_.captured(1);                                                                                       \
        (caPath) = m_.captured(2);                                                                                     \
    } while (false)

namespace tovrel::test {

// Plain requests to a running portalsim, waited for: its control paths
// (/_sim/faults, /_sim/jobs, /_sim/requests, ...) and anything else.
struct PortalSimControl {
    QNetworkAccessManager &net;
    const QString &base;

    QJsonObject get(const QString &path) {
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(base + path)));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    // A JSON body posted to a control path; the answer's object.
    QJsonObject post(const QString &path, const QByteArray &json) {
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = net.post(request, json);
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    // A job's state as the simulator holds it; empty for an unknown job.
    QString jobState(const QString &id) {
        for (const QJsonValue &j : get(QStringLiteral("/_sim/jobs")).value(QLatin1String("jobs")).toArray())
            if (j[QLatin1String("id")].toString() == id)
                return j[QLatin1String("state")].toString();
        return {};
    }
    // A fault as /_sim/faults takes it.
    void fault(const QByteArray &json) { post(QStringLiteral("/_sim/faults"), json); }
    // The browser's part of a sign-in as `user`: the portal's page answers
    // with the redirect into the app, whose address is the result.
    QCoro::Task<tovrel::Result<QString>> authorize(QUrl url, QString user) {
        url.setQuery(url.query(QUrl::FullyEncoded) + QStringLiteral("&user=") + user, QUrl::StrictMode);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = net.get(request);
        co_await reply;
        reply->deleteLater();
        co_return QString::fromUtf8(reply->rawHeader("Location"));
    }
    // A browser sign-in of `client` as `user` (an e-mail) against the
    // simulator, `web` playing the browser; whether it ended signed in.
    bool signIn(tovrel::PublishClient &client, tovrel::ScriptedWebAuthSession &web, const QString &user) {
        web.script = [this, user](QUrl url) { return authorize(std::move(url), user); };
        client.configure(base, QStringLiteral("portalsim-anon-key"));
        QCoro::waitFor(client.signInWithBrowser());
        return client.state().isSignedIn();
    }
    void clearFaults() {
        QNetworkReply *reply = net.deleteResource(QNetworkRequest(QUrl(base + QStringLiteral("/_sim/faults"))));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
    }
};

} // namespace tovrel::test
