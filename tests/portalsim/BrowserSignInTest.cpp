/*
 * Signs in to a portalsim child process through PublishClient and checks the state, the stored
 * session and the errors that come out. A scripted web session plays the browser: it loads the
 * authorize address and returns the redirect's Location, from which the client completes the
 * sign-in. The process, its base address, the trusted CA and the secret store are shared by the
 * test functions. So initTestCase has to run first, and a test that signs in successfully signs
 * out again before it ends.
 */
#include "PortalSimProcess.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/AuthClient.h"
#include "publishing/PublishClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <QCoroNetworkReply>
#include <QCoroTask>

using namespace tovrel;

// The whole browser sign-in against the built simulator, over https with the
// simulator's own CA trusted the way the application trusts extra CAs.
class BrowserSignInTest : public QObject {
    Q_OBJECT
    QProcess sim;
    QString base;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    MemorySecretStore store;
    const QString anonKey = QStringLiteral("portalsim-anon-key");

    // Plays the browser: loads the authorize page and hands back where the
    // portal redirects to, as written.
    ScriptedWebAuthSession *browser(const QString &extraQuery = {}) {
        // Owned by the test object, so it outlives the clients, which are locals of the test
        // functions and are handed this session by reference.
        auto *web = new ScriptedWebAuthSession(this);
        web->script = [this, extraQuery](QUrl url) -> QCoro::Task<Result<QString>> {
            // The query is read and set back in percent-encoded form, so that escapes in the added
            // part survive: user=ben%40harbor.example goes out with its %40.
            if (!extraQuery.isEmpty())
                url.setQuery(url.query(QUrl::FullyEncoded) + QLatin1Char('&') + extraQuery, QUrl::StrictMode);
            QNetworkRequest request(url);
            // Were the redirect followed, the 302 and its Location header, which are the result
            // here, would be lost.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply *reply = net.get(request);
            co_await reply;
            // The deletion waits for the event loop, so the reply can still be read below.
            reply->deleteLater();
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 302)
                co_return Error(QStringLiteral("no redirect"));
            co_return QString::fromUtf8(reply->rawHeader("Location"));
        };
        return web;
    }

    // The simulator's own request log; an answer that is not a JSON object yields an empty array.
    QJsonArray simRequests() {
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(base + QStringLiteral("/_sim/requests"))));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object().value("requests").toArray();
    }

    void post(const QString &path, const QByteArray &body) {
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = net.post(request, body);
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
    }

private Q_SLOTS:
    void initTestCase() {
        QString ca;
        // The macro contains QVERIFY checks, which return from the calling function on failure, so
        // it stands directly in this void function.
        START_PORTALSIM(sim, base, ca);
        qputenv("TOVREL_EXTRA_CA_CERTS", ca.toUtf8());
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        ExtraCaCertificates::trustFromEnvironment();
        QCOMPARE(*ExtraCaCertificates::trust(ca), 1);
    }

    void cleanupTestCase() {
        sim.kill();
        sim.waitForFinished();
    }

    void wholeFlowSignsInRestoresAndSignsOut() {
        ScriptedWebAuthSession *web = browser();
        {
            // The block ends the first client before the second one is made, so the session
            // restored below has to come from the store.
            PublishClient client(transfers, store, *web);
            client.configure(base, anonKey);
            QCoro::waitFor(client.signInWithBrowser());
            QCOMPARE(client.lastError(), std::optional<QString>());
            QCOMPARE(client.state(), SignInState::signedIn(QStringLiteral("ada@harbor.example")));
            QCOMPARE(client.userId(), std::optional<QString>(QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b")));
            QVERIFY(client.identityVerified());
            QVERIFY(QCoro::waitFor(client.accessToken()).has_value());
        }
        // The next start restores the stored session and confirms it.
        PublishClient again(transfers, store, *web);
        again.configure(base, anonKey);
        QCoro::waitFor(again.restoreSession());
        QCOMPARE(again.state(), SignInState::signedIn(QStringLiteral("ada@harbor.example")));
        QVERIFY(again.identityVerified());

        QCoro::waitFor(again.signOut());
        QVERIFY(again.state().isSignedOut());
        QVERIFY(!again.lastError());
        QVERIFY(store.items.isEmpty());
        // The log is searched whole, as the logout stands among the requests of the sign-in and
        // the restore.
        bool loggedOut = false;
        for (const QJsonValue &r : simRequests())
            loggedOut |= r.toObject().value("path").toString() == QLatin1String("/auth/v1/logout");
        QVERIFY(loggedOut);
    }

    void anotherUserCanSignIn() {
        ScriptedWebAuthSession *web = browser(QStringLiteral("user=ben%40harbor.example"));
        PublishClient client(transfers, store, *web);
        client.configure(base, anonKey);
        QCoro::waitFor(client.signInWithBrowser());
        QCOMPARE(client.state(), SignInState::signedIn(QStringLiteral("ben@harbor.example")));
        // Leaves the shared store empty for the next test, which expects to find nothing in it
        // after its failed sign-in.
        QCoro::waitFor(client.signOut());
    }

    void failingExchangeIsWorded() {
        // Set before the sign-in starts and limited to one use: the authorize page still
        // redirects, and the 503 meets the token exchange that follows.
        post(QStringLiteral("/_sim/faults"), R"({"path":"/api/desktop/token","status":503,"times":1})");
        ScriptedWebAuthSession *web = browser();
        PublishClient client(transfers, store, *web);
        client.configure(base, anonKey);
        QCoro::waitFor(client.signInWithBrowser());
        QVERIFY(client.state().isSignedOut());
        QCOMPARE(client.lastError(),
                 std::optional<QString>(QStringLiteral("127.0.0.1 answered something this app did not expect. Try again.")));
        QVERIFY(store.items.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BrowserSignInTest)
#include "BrowserSignInTest.moc"
