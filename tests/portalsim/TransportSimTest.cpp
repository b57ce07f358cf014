/*
 * Signs a real PublishClient in against a simulator over https, makes that simulator answer with
 * redirects or cut answers, and checks how the client reports them. signIn() builds a client with
 * a scripted browser, fault() arms the next misbehaviour, and each test then reads the client's
 * state, last error or result. Whether the fault is armed before or after signIn() decides which
 * request it hits. After each test, cleanup() disarms the first simulator and requires the second
 * one's request log to be empty.
 */
#include "PortalSimProcess.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/AuthClient.h"
#include "publishing/PublishClient.h"
#include "support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

#include <QCoroNetworkReply>
#include <QCoroTask>

using namespace tovrel;

// Redirects and answers cut short, over https against the built simulator.
// A second simulator on another port stands where a redirect points: it
// must never receive anything, least of all a code or a bearer token.
class TransportSimTest : public QObject {
    Q_OBJECT
    QProcess sim;
    QProcess elsewhere;
    QString base;
    QString elsewhereBase;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    const QString anonKey = QStringLiteral("portalsim-anon-key");

    // Has to be declared after net and base, which it is built from. base is still empty at that
    // point and gets its value in initTestCase().
    test::PortalSimControl sim_{net, base};
    test::PortalSimControl elsewhere_{net, elsewhereBase};

    // The session belongs to this test object, not to the Session that uses it, so it stays alive
    // until the whole run ends.
    ScriptedWebAuthSession *browser() {
        auto *web = new ScriptedWebAuthSession(this);
        web->script = [this](QUrl url) { return sim_.authorize(std::move(url), QStringLiteral("ada@harbor.example")); };
        return web;
    }

    // Members are destroyed in reverse order, so the client goes before the store it was given.
    // Keep store first.
    struct Session {
        MemorySecretStore store;
        std::unique_ptr<PublishClient> client;
    };
    // Returns the session whether or not the sign-in succeeded, so that tests of a failed exchange
    // can look at state() and lastError(). Callers that need an account must check isSignedIn()
    // themselves.
    std::unique_ptr<Session> signIn() {
        auto s = std::make_unique<Session>();
        s->client = std::make_unique<PublishClient>(transfers, s->store, *browser());
        s->client->configure(base, anonKey);
        s->client->configureAPI(base);
        QCoro::waitFor(s->client->signInWithBrowser());
        return s;
    }

    void fault(const QJsonObject &fault) { sim_.fault(QJsonDocument(fault).toJson(QJsonDocument::Compact)); }
    QString host() const { return QUrl(base).host(); }

private Q_SLOTS:
    void initTestCase() {
        // ca is handed to both starts, so the first certificate has to be trusted before the
        // second start can replace it.
        QString ca;
        START_PORTALSIM(sim, base, ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
        START_PORTALSIM(elsewhere, elsewhereBase, ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
        // With equal addresses a redirect would lead back to the first simulator, and the second
        // one's log would say nothing about it.
        QVERIFY(base != elsewhereBase);
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
    }
    void cleanupTestCase() {
        for (QProcess *p : {&sim, &elsewhere}) {
            p->kill();
            p->waitForFinished();
        }
    }
    // Runs after every data row. The faults go first because a failing QCOMPARE returns at once
    // and would otherwise leave them armed for the next test.
    void cleanup() {
        sim_.clearFaults();
        QCOMPARE(elsewhere_.get(QStringLiteral("/_sim/requests")).value("requests").toArray(), QJsonArray());
    }

    // The token exchange and a publishing request answered with a redirect to
    // another server: the redirect is the answer, and nothing follows it.
    void redirectsAreNotFollowed_data() {
        // Both statuses matter: a client following a 302 may turn a POST into a GET, while a 307
        // asks for the same method and body again.
        QTest::addColumn<bool>("exchange");
        QTest::addColumn<int>("status");
        QTest::newRow("token exchange 302") << true << 302;
        QTest::newRow("token exchange 307") << true << 307;
        QTest::newRow("job action 302") << false << 302;
        QTest::newRow("job action 307") << false << 307;
    }
    void redirectsAreNotFollowed() {
        QFETCH(bool, exchange);
        QFETCH(int, status);
        // The redirect keeps the path, so a followed job action would appear in the second
        // simulator's log as /api/jobs/job-103.
        const QString path = exchange ? QStringLiteral("/api/desktop/token") : QStringLiteral("/api/jobs/job-103");
        const QJsonObject redirect{{"path", path}, {"status", status}, {"location", elsewhereBase + path}};
        // The exchange happens inside signIn(), so its fault has to be armed first. A job action
        // needs an account, so there the fault waits until the sign-in is through.
        if (exchange) {
            fault(redirect);
            auto s = signIn();
            QVERIFY(s->client->state().isSignedOut());
            QCOMPARE(s->client->lastError(),
                     std::optional<QString>(host() + QStringLiteral(" answered something this app did not expect. Try again.")));
            return;
        }
        auto s = signIn();
        QVERIFY(s->client->state().isSignedIn());
        fault(redirect);
        const Status decided = QCoro::waitFor(s->client->decide(QStringLiteral("job-103"), QStringLiteral("submit")));
        QVERIFY(!decided.ok());
        // The error carries the redirect's own status, 302 or 307, which shows that it was taken
        // as the final answer.
        QCOMPARE(decided.error().code, status);
    }

    // The token exchange cut short after its status line could not reach the
    // portal; it is not an answer the portal gave.
    void tokenExchangeCutShortIsATransportFailure() {
        fault({{"path", "/api/desktop/token"}, {"cutAfter", 20}});
        auto s = signIn();
        QVERIFY(s->client->state().isSignedOut());
        QVERIFY(s->client->lastError());
        // Only the start is compared, up to the opening bracket, because the detail after it comes
        // from the transport.
        QVERIFY2(s->client->lastError()->startsWith(QStringLiteral("Could not reach ") + host() + QStringLiteral(" (")),
                 qPrintable(*s->client->lastError()));
    }

    // A put whose answer is cut short did not store the file: nothing is
    // finalised.
    void uploadCutShortIsNotStored() {
        auto s = signIn();
        fault({{"path", "/storage/"}, {"cutAfter", 3}});
        const Result<QString> ref =
            test::await(s->client->uploadMedia(QStringLiteral("device"), QStringLiteral("harbor-iphone-1"),
                                               QStringLiteral("image"), "bytes", QStringLiteral("image/jpeg"),
                                               s->client->context()));
        QVERIFY(!ref);
        // The network domain sets this apart from an answer with an error status.
        QCOMPARE(ref.error().domain, AuthClient::networkDomain);
        for (const QJsonValue &r : sim_.get(QStringLiteral("/_sim/requests")).value("requests").toArray())
            QVERIFY(r.toObject().value("path").toString() != QLatin1String("/api/media/finalize"));
    }
};

QTEST_GUILESS_MAIN(TransportSimTest)
#include "TransportSimTest.moc"
