/*
 * Gives tests a signed-in publishing client and a plain way to call the simulator's control
 * routes. Both helpers block by running the event loop until the answer is there, so they read
 * like ordinary calls.
 */
#pragma once

#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <memory>

// A publishing client signed in to the running portalsim as one user: a
// scripted browser loads the authorize page for that user and hands back
// the portal's redirect.
struct SimSession {
    // The client is built from the store and the browser, so it is declared last and destroyed
    // first.
    tovrel::MemorySecretStore store;
    std::unique_ptr<tovrel::ScriptedWebAuthSession> browser;
    std::unique_ptr<tovrel::PublishClient> client;

    static std::unique_ptr<SimSession> signIn(QNetworkAccessManager &net, const QString &base, const QString &anonKey,
                                              const QString &user) {
        auto s = std::make_unique<SimSession>();
        s->browser = std::make_unique<tovrel::ScriptedWebAuthSession>();
        // The network manager is captured by reference and must outlive the session. This lambda
        // is a coroutine, so its captures live in the script object; they are used only before the
        // co_await.
        s->browser->script = [&net, user](QUrl url) -> QCoro::Task<tovrel::Result<QString>> {
            // The name is added as it stands: "@" is allowed in a query, but "&" or "%" would need
            // encoding first.
            url.setQuery(url.query(QUrl::FullyEncoded) + QStringLiteral("&user=") + user, QUrl::StrictMode);
            QNetworkRequest request(url);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply *reply = net.get(request);
            co_await reply;
            reply->deleteLater();
            // Without a Location header this is an empty string, not an error.
            co_return QString::fromUtf8(reply->rawHeader("Location"));
        };
        s->client = std::make_unique<tovrel::PublishClient>(net, s->store, *s->browser);
        s->client->configure(base, anonKey);
        s->client->configureAPI(base);
        QCoro::waitFor(s->client->signInWithBrowser());
        return s;
    }
};

// One call to the simulator's own control routes ("/_sim/..."); the answer's
// JSON object.
inline QJsonObject simCall(QNetworkAccessManager &net, const QString &base, const QByteArray &method,
                           const QString &path, const QByteArray &body = {}) {
    QNetworkRequest request(QUrl(base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = net.sendCustomRequest(request, method, body);
    QCoro::waitFor(qCoro(reply).waitForFinished());
    reply->deleteLater();
    // The reply is still valid here, since deleteLater() waits for the event loop. An answer that
    // is not a JSON object gives an empty one.
    return QJsonDocument::fromJson(reply->readAll()).object();
}
