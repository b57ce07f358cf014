#include "PublishFixture.h"

#include "core/Json.h"
#include "platform/CurlTransfers.h"
#include "platform/OffThread.h"
#include "platform/Transfer.h"
#include "publishing/PublishAPIError.h"
#include "publishing/RestClient.h"
#include "support/Await.h"
#include "support/BoundBreakers.h"
#include "support/BusyReaders.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"
#include "support/RecordingTransfers.h"

#include <QUrlQuery>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// 50 bytes promised; the first `whole` of them are a complete JSON text.
FakeHttpReply paddedJson(int status, const QByteArray &json) {
    return FakeHttpReply::raw(status, json + QByteArray(50 - json.size(), ' '), "application/json");
}

QString callbackFor(const QUrl &authorize) {
    const QString state = QUrlQuery(authorize).queryItemValue(QStringLiteral("state"));
    return QStringLiteral("tovrel://auth/callback?code=c-1&state=") + state;
}

} // namespace

// The backend's database reads and the publishing API against a real local
// peer that cuts its answers short or stalls after the headers: a failed
// transfer never passes for an answer, and a time-out reads as one.
class TransportTest : public QObject {
    Q_OBJECT
    FakeHttpServer *server = nullptr;
    CurlTransfers net{"test-transport"};

    RestClient rest(std::chrono::milliseconds timeout) {
        RestClient client(net, server->baseUrl().resolved(QUrl(QStringLiteral("rest/v1"))), QStringLiteral("anon"),
                          QStringLiteral("tok"));
        client.setTimeout(timeout);
        return client;
    }
    Result<QJsonArray> select(RestClient &client) {
        return await(client.select(RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id"))));
    }

private Q_SLOTS:
    void initTestCase() { qputenv("TOVREL_PORTAL_BASE", "https://portal.example"); }

    void init() {
        server = new FakeHttpServer;
        QVERIFY(server->listen());
    }
    void cleanup() {
        delete server;
        server = nullptr;
    }

    // A read whose transfer failed is tried once more; a second failure is
    // the read's failure, in the platform's words or the time-out sentence.
    void restReadRetriesAFailedTransferOnce_data() {
        QTest::addColumn<FakeHttpReply>("failure");
        QTest::addColumn<QString>("message"); // empty: the platform's own text
        const FakeHttpReply rows = paddedJson(200, "[]");
        QTest::newRow("cut short") << FakeHttpReply::truncated(rows, 2) << QString();
        QTest::newRow("stalled") << FakeHttpReply::stalled(rows, 2) << QStringLiteral("The request timed out.");
        QTest::newRow("no answer") << FakeHttpReply::hold() << QStringLiteral("The request timed out.");
        QTest::newRow("not HTTP") << FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n")
                                  << Transfer::notHttpText;
    }
    void restReadRetriesAFailedTransferOnce() {
        QFETCH(FakeHttpReply, failure);
        QFETCH(QString, message);
        // The retry's answer must come before the pause the first one runs
        // into: both are held to the same one.
        RestClient client = rest(kSharedDeadline);

        server->enqueue(QStringLiteral("/rest/v1/jobs"), failure);
        server->enqueue(QStringLiteral("/rest/v1/jobs"), FakeHttpReply::json(200, QJsonArray{QJsonObject{{"id", "j1"}}}));
        const Result<QJsonArray> second = select(client);
        QVERIFY2(second.ok(), qPrintable(second.message()));
        QCOMPARE(second->size(), 1);
        QCOMPARE(server->count(QStringLiteral("/rest/v1/jobs")), 2);

        // The same pause again: what fails must still come by it (the
        // banner that is not HTTP, both requests to the server), so it is
        // no shorter than the first's.
        RestClient failing = rest(kSharedDeadline);
        server->clearRequests();
        server->setDefault(QStringLiteral("/rest/v1/jobs"), failure);
        const Result<QJsonArray> failed = select(failing);
        QVERIFY(!failed.ok());
        QCOMPARE(failed.error().code, 0);
        if (message.isEmpty())
            QVERIFY(!failed.message().isEmpty());
        else
            QCOMPARE(failed.message(), message);
        QCOMPARE(server->count(QStringLiteral("/rest/v1/jobs")), 2);
    }

    // A backend that ignores a read's limit gets no more rows in than were
    // asked for.
    void restKeepsAtMostTheRowsAsked() {
        RestClient client = rest(std::chrono::milliseconds(kPatienceMs));
        QJsonArray rows;
        for (int i = 0; i < 12; ++i)
            rows.append(QJsonObject{{"id", QString::number(i)}});
        server->setDefault(QStringLiteral("/rest/v1/jobs"), FakeHttpReply::json(200, rows));
        const Result<QJsonArray> read =
            await(client.select(RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id")).limit(5)));
        QVERIFY2(read, qPrintable(read.message()));
        QCOMPARE(read->size(), 5);
        QCOMPARE(read->last().toObject().value("id").toString(), QStringLiteral("4"));
        QVERIFY(server->requestsFor(QStringLiteral("/rest/v1/jobs")).first().query.endsWith(QLatin1String("limit=5")));
    }

    // A read aborted while its long answer is read is cancelled, as one
    // aborted while it is out.
    void aReadAbortedWhileItIsReadIsCancelled() {
        RecordingTransfers counted;
        RestClient client(counted, server->baseUrl().resolved(QUrl(QStringLiteral("rest/v1"))), QStringLiteral("anon"),
                          QStringLiteral("tok"));
        QJsonArray rows;
        for (int i = 0; i < 2000; ++i)
            rows.append(QJsonObject{{"id", QString::number(i)}, {"caption", QString(100, QLatin1Char('c'))}});
        server->setDefault(QStringLiteral("/rest/v1/jobs"), FakeHttpReply::json(200, rows));
        auto got = std::make_shared<std::optional<Result<QJsonArray>>>();
        const auto reading = [](RestClient &client, std::shared_ptr<std::optional<Result<QJsonArray>>> got)
            -> QCoro::Task<void> {
            QCoro::Task<Result<QJsonArray>> select =
                client.select(RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id")));
            got->emplace(co_await std::move(select));
        };
        {
            BusyReaders busy;
            QCoro::Task<void> running = reading(client, got);
            QTRY_COMPARE_WITH_TIMEOUT(counted.finished, 1, kPatienceMs);
            QVERIFY(!got->has_value());
            client.abortAll();
        }
        QTRY_VERIFY_WITH_TIMEOUT(got->has_value(), kPatienceMs);
        QVERIFY(!**got);
        QCOMPARE((*got)->message(), QStringLiteral("The read of jobs was cancelled."));
    }

    // The answer to the revocation of tokens nobody will use is never read:
    // however much the auth service sends, it is not kept.
    void aRevocationsAnswerIsNotKept() {
        PublishFixture f;
        f.net.realHosts.insert(QStringLiteral("proj.example"), server->port());
        server->setDefault(QStringLiteral("/auth/v1/logout"), FakeHttpReply::flood(200, QByteArray(64 * 1024, 'x')));
        f.api = [](const fake::Request &r) -> fake::Response {
            if (r.url.path() != QLatin1String("/api/desktop/token"))
                return {404, {}};
            return {200, QJsonDocument(QJsonObject{{"access_token", "at-new"},
                                                   {"refresh_token", "rt-new"},
                                                   {"expires_in", 3600},
                                                   {"token_type", "bearer"},
                                                   {"user", QJsonObject{{"id", PublishFixture::user},
                                                                        {"email", "ada@harbor.example"}}}})
                             .toJson(QJsonDocument::Compact)};
        };
        f.client.configure(PublishFixture::project, QStringLiteral("anon-key"));
        QCoro::Task<void> run = f.client.signInWithBrowser();
        QTRY_VERIFY_WITH_TIMEOUT(f.web.waiting(), kPatienceMs);
        QCoro::waitFor(f.client.signOut()); // the exchanged tokens come too late: they are revoked
        f.web.finish(callbackFor(f.web.opened.first()));
        QCoro::waitFor(std::move(run));
        QTRY_COMPARE_WITH_TIMEOUT(server->count(QStringLiteral("/auth/v1/logout")), 1, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(server->streamedBytes() > 0, kPatienceMs);
        QTest::qWait(300);
        QVERIFY2(BoundBreakers::readNoFurther(*server), qPrintable(QString::number(server->streamedBytes())));
    }

    // Aborted reads are neither retried nor reported as time-outs.
    void restAbortIsNotATimeout() {
        RestClient client = rest(std::chrono::milliseconds(60'000));
        server->setDefault(QStringLiteral("/rest/v1/jobs"), FakeHttpReply::hold());
        QCoro::Task<Result<QJsonArray>> reading =
            client.select(RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id")));
        QTRY_COMPARE_WITH_TIMEOUT(server->heldCount(), 1, kPatienceMs);
        client.abortAll();
        const Result<QJsonArray> aborted = await(std::move(reading));
        QVERIFY(!aborted.ok());
        QVERIFY(aborted.message() != QStringLiteral("The request timed out."));
        QCOMPARE(server->count(QStringLiteral("/rest/v1/jobs")), 1);
    }

    // A read whose transfers stop (the application quitting) ends with a
    // sentence instead of waiting forever.
    void restReadEndsWithItsTransfers() {
        auto transfers = std::make_unique<CurlTransfers>("test-stopping");
        RestClient client(*transfers, server->baseUrl().resolved(QUrl(QStringLiteral("rest/v1"))), QStringLiteral("anon"),
                          QStringLiteral("tok"));
        client.setTimeout(std::chrono::milliseconds(60'000));
        server->setDefault(QStringLiteral("/rest/v1/jobs"), FakeHttpReply::hold());
        QCoro::Task<Result<QJsonArray>> reading =
            client.select(RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id")));
        QTRY_COMPARE_WITH_TIMEOUT(server->heldCount(), 1, kPatienceMs);
        transfers.reset();
        const Result<QJsonArray> gone = await(std::move(reading));
        QVERIFY(!gone.ok());
        QCOMPARE(gone.message(), QStringLiteral("The read of jobs was cancelled."));
    }

    // The auth service's answer cut short is no user, even when the part
    // that arrived reads as one.
    void authAnswerCutShortIsAFailure() {
        MemorySecretStore store;
        ManualClock clock;
        const auto auth = std::make_shared<AuthClient>(net, store, server->baseUrl(), QStringLiteral("anon"), clock);
        const QByteArray user = R"({"id":"0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b"})";
        server->setDefault(QStringLiteral("/auth/v1/user"), FakeHttpReply::truncated(paddedJson(200, user), int(user.size())));
        const Result<AuthUser> answered = await(auth->user(QStringLiteral("at")));
        QVERIFY(!answered.ok());
        QCOMPARE(answered.error().domain, AuthClient::networkDomain);
    }

    // A job action whose answer is cut short is not a decision, even when
    // the part that arrived reads as one.
    void apiAnswerCutShortIsAFailure() {
        PublishFixture f;
        f.net.realPorts.append(server->port());
        f.signIn();
        f.client.configureAPI(server->baseUrl().toString());
        server->setDefault(QStringLiteral("/api/jobs/j1"),
                           FakeHttpReply::truncated(paddedJson(200, R"({"id":"j1","state":"approved"})"), 30));
        const Status decided = await(f.client.decide(QStringLiteral("j1"), QStringLiteral("approve")));
        QVERIFY(!decided.ok());
        QCOMPARE(decided.error().domain, AuthClient::networkDomain);
        QCOMPARE(server->count(QStringLiteral("/api/jobs/j1")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.client.pendingAuthJobs(), 0, kPatienceMs);
    }

    // An action answered with a body this app does not read (packed) was
    // answered all the same: it fails with the transport's sentence for
    // what came, and the pages reload after it, as after any answer.
    void anAnswerNotReadIsReloadedAfter() {
        PublishFixture f;
        f.net.realPorts.append(server->port());
        f.signIn();
        int loads = 0;
        f.client.setDataLoader([&loads]() -> QCoro::Task<void> {
            ++loads;
            co_return;
        });
        f.client.configureAPI(server->baseUrl().toString());
        server->setDefault(QStringLiteral("/api/jobs/j1"),
                           FakeHttpReply::verbatim("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                   "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x00"));
        const Status decided = await(f.client.decide(QStringLiteral("j1"), QStringLiteral("approve")));
        QVERIFY(!decided.ok());
        QCOMPARE(decided.error().message, Transfer::refusedBodyText);
        QTRY_COMPARE_WITH_TIMEOUT(loads, 1, test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.client.pendingAuthJobs(), 0, test::kPatienceMs);
    }

    // Something that answers at the address, but not in HTTP, gave an
    // answer of status 0 and no body: each flow fails as it does for that
    // status (an answered action is reloaded after), never as a server that
    // could not be reached, and says the answer was not HTTP rather than
    // naming a refusal that never came.
    void anAnswerNotInHttpHasNoStatus_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("reloads");
        QTest::newRow("job action")
            << "action"
            << "The server's answer was not an HTTP answer, so this app cannot tell whether the request went through." << 1;
        // The signing was answered, so it is followed by its reload.
        QTest::newRow("media upload") << "upload" << "The upload did not complete: storage answered, but not in HTTP." << 1;
        // The portal answered something the sign-in did not expect, as it
        // says of any answer of the exchange it cannot use.
        QTest::newRow("browser sign-in")
            << "sign-in" << "portal.example answered something this app did not expect. Try again." << 0;
    }
    void anAnswerNotInHttpHasNoStatus() {
        QFETCH(QString, flow);
        QFETCH(QString, message);
        QFETCH(int, reloads);
        const FakeHttpReply ssh = FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n");
        PublishFixture f;
        f.net.realPorts.append(server->port());
        int loads = 0;
        const auto counting = [&loads]() -> QCoro::Task<void> {
            ++loads;
            co_return;
        };
        if (flow == QLatin1String("sign-in")) {
            f.net.realHosts.insert(QStringLiteral("portal.example"), server->port());
            server->setDefault(QStringLiteral("/api/desktop/token"), ssh);
            f.client.configure(PublishFixture::project, QStringLiteral("anon-key"));
            f.client.setDataLoader(counting);
            QCoro::Task<void> run = f.client.signInWithBrowser();
            QTRY_VERIFY_WITH_TIMEOUT(f.web.waiting(), kPatienceMs);
            f.web.finish(callbackFor(f.web.opened.first()));
            QCoro::waitFor(std::move(run));
            QCOMPARE(server->count(QStringLiteral("/api/desktop/token")), 1);
            QCOMPARE(f.client.lastError(), std::optional<QString>(message));
            QVERIFY(!f.client.state().isSignedIn());
        } else {
            f.signIn();
            f.client.setDataLoader(counting);
            f.client.configureAPI(server->baseUrl().toString());
            Error failure;
            if (flow == QLatin1String("action")) {
                server->setDefault(QStringLiteral("/api/jobs/j1"), ssh);
                failure = await(f.client.decide(QStringLiteral("j1"), QStringLiteral("approve"))).error();
            } else {
                f.net.realHosts.insert(QStringLiteral("storage.example"), server->port());
                server->setDefault(QStringLiteral("/api/media/sign"),
                                   FakeHttpReply::json(200, QJsonObject{{"uploadUrl", "https://storage.example/up?token=t"},
                                                                        {"path", "p"}}));
                server->setDefault(QStringLiteral("/up"), ssh);
                failure = await(f.client.uploadMedia(QStringLiteral("device"), QStringLiteral("dev-1"), QStringLiteral("image"),
                                                     "B", QStringLiteral("image/jpeg"), f.client.context()))
                              .error();
                QCOMPARE(server->count(QStringLiteral("/up")), 1);
            }
            QCOMPARE(failure, PublishAPIError::make(0, message));
        }
        QTRY_COMPARE_WITH_TIMEOUT(loads, reloads, kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.client.pendingAuthJobs(), 0, kPatienceMs);
    }
};

QTEST_GUILESS_MAIN(TransportTest)
#include "TransportTest.moc"
