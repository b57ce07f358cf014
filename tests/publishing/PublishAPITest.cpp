/*
 * Exercises the publishing client's writes to the API and its three-step media upload over an
 * in-process network, and checks what goes out, which error comes back and how many reloads
 * follow. Most tests sign in through signInCounting(), script answers in the fixture's api
 * callback, await one client call and then read the recorded requests. The tests about changes in
 * flight hold an answer in the fake network, change the sign-in or the API base, and only then
 * release it, so the order of those steps is the point. init() builds a new fixture for each run
 * and cleanup() waits for pending auth jobs before destroying it.
 */
#include "PublishFixture.h"

#include "publishing/PublishAPI.h"
#include "publishing/PublishReplies.h"
#include "support/Await.h"
#include "support/Patience.h"

using namespace tovrel;

namespace {


// Addresses inside raw strings would read as comments to moc.
QByteArray signedBody(const char *url, const char *path = nullptr) {
    // Without a path argument the key is left out altogether rather than written as null, which
    // gives a sign reply that lacks a required field.
    QJsonObject o{{"uploadUrl", url}};
    if (path)
        o.insert("path", path);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
const QByteArray signedHttps = signedBody("https://storage.example/up?token=t", "p");
// Plain http is refused for an upload even on this machine, although the API base may use it
// there.
const QByteArray signedHttp = signedBody("http://127.0.0.1/up", "p");
const QByteArray signedCapitals = signedBody("HTTPS://up.example/x", "p");
const QByteArray signedNoPath = signedBody("https://storage.example/");

// The answers to one upload. The defaults let it succeed, so a test changes only the field it is
// about.
struct Upload {
    int signStatus = 200;
    // The signed path differs from the finalised one below, so a client that returned
    // pending/dev-1/x instead of dev-1/reel/x.mp4 would be caught.
    QByteArray signBody = signedBody("https://storage.example/up/dev-1/x?token=s3cr3t", "pending/dev-1/x");
    int putStatus = 200;
    // Makes the PUT fail in transport, so there is no HTTP answer to judge.
    bool putNetwork = false;
    int finalizeStatus = 200;
    QByteArray finalizeBody = R"({"path":"dev-1/reel/x.mp4"})";
};

// The common middle of the sentences for 400, 401 and 403; the rows add the opening words and the
// status around it.
const QString expired =
    QStringLiteral("the upload authorization was rejected \u2014 it may have expired, so try dropping the file again");

} // namespace

// The requests to the publishing API and the media upload, against an
// in-process backend whose API answers are scripted per test.
class PublishAPITest : public QObject {
    Q_OBJECT
    std::unique_ptr<PublishFixture> f;
    // Reloads the client has started since init(); the replacement loader only counts them.
    int loads = 0;

    // The loader is replaced after the sign-in, so only reloads started later are counted. The
    // loader touches its captured pointer before it could ever suspend, and the fixture holding it
    // is gone before this object is.
    void signInCounting() {
        f->signIn();
        // Count the reloads instead of running them.
        f->client.setDataLoader([this]() -> QCoro::Task<void> {
            ++loads;
            co_return;
        });
    }
    // Gives a late or unwanted reload its chance to run. Without it a comparison such as loads ==
    // 0 could pass only because the event loop had not turned yet.
    void settle() { QTest::qWait(0); QCoreApplication::processEvents(); }

    // Answers by address: signing, then the storage hosts, then finalising, and 404 for the rest.
    // The settings are captured by value because the handler outlives the argument, which may be a
    // temporary as in scriptUpload({}).
    void scriptUpload(const Upload &u) {
        f->api = [u](const fake::Request &r) -> fake::Response {
            if (r.url.path() == QLatin1String("/p/api/media/sign"))
                return {u.signStatus, u.signBody};
            // The PUT is recognised by host, since its address comes from the sign reply and not
            // from the API base. The second host belongs to the row whose scheme is in capitals.
            if (r.url.host() == QLatin1String("storage.example") || r.url.host() == QLatin1String("up.example"))
                return {u.putStatus, {}, u.putNetwork};
            // finalizeBody counts only with status 200; another status brings the refusal sentence
            // instead.
            if (r.url.path() == QLatin1String("/p/api/media/finalize"))
                return {u.finalizeStatus, u.finalizeStatus == 200 ? u.finalizeBody : R"({"error":"Nothing was uploaded to that path."})"};
            return {404, {}};
        };
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<PublishFixture>();
        loads = 0;
        // The base carries a path of its own, so API requests can be told from the auth service's
        // by the prefix /p/.
        f->client.configureAPI(QStringLiteral("https://api.example/p/"));
    }
    void cleanup() {
        // The client lives inside the fixture, so no auth job may still be pending when the
        // fixture goes.
        QTRY_COMPARE_WITH_TIMEOUT(f->client.pendingAuthJobs(), 0, test::kPatienceMs);
        f.reset();
    }

    // Pins the complete request of decide(): the method, the base path joined with the job's path,
    // the body, the bearer token and the content type.
    void decideSendsOneRequest() {
        signInCounting();
        f->api = [](const fake::Request &) { return fake::Response{200, R"({"id":"7","state":"approved"})"}; };
        const Status s = QCoro::waitFor(f->client.decide(QStringLiteral("7"), QStringLiteral("approve")));
        QVERIFY(s);
        const QList<fake::Request> sent = f->requestsUnder(QStringLiteral("/p/api"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].url.toString(QUrl::FullyEncoded), QStringLiteral("https://api.example/p/api/jobs/7"));
        QCOMPARE(sent[0].body, QByteArray(R"({"action":"approve"})"));
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer at-secret"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
        // The reload is polled for, because decide() returning does not promise that it has
        // already run.
        QTRY_COMPARE_WITH_TIMEOUT(loads, 1, test::kPatienceMs);
    }

    // An id from outside must fill exactly one path segment, whatever characters it holds. The
    // second column is the path as it goes over the wire.
    void outsideValuesStayOneSegment_data() {
        QTest::addColumn<QString>("jobId");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "job-101" << "/p/api/jobs/job-101";
        QTest::newRow("slash") << "a/b" << "/p/api/jobs/a%2Fb";
        QTest::newRow("query and fragment") << "x?y#z" << "/p/api/jobs/x%3Fy%23z";
        // The percent sign itself is encoded, so 50%25 becomes 50%2525. Taking %25 for an existing
        // escape would address the job named 50% instead.
        QTest::newRow("percent") << "50%25" << "/p/api/jobs/50%2525";
        // The accented letter is two bytes in UTF-8, C3 and A9, and each gets its own escape.
        QTest::newRow("blank and unicode") << "a b\u00e9" << "/p/api/jobs/a%20b%C3%A9";
    }
    void outsideValuesStayOneSegment() {
        QFETCH(QString, jobId);
        QFETCH(QString, path);
        signInCounting();
        f->api = [](const fake::Request &) { return fake::Response{200, R"({"jobId":"x","state":"queued","revision":2,"operator":"o","deviceName":"d"})"}; };
        QVERIFY(QCoro::waitFor(f->client.publishHandoff(jobId)));
        // value(0) yields an empty request when nothing was sent, so the comparison below fails
        // instead of reading past the end.
        const fake::Request sent = f->requestsUnder(QStringLiteral("/p/")).value(0);
        // The path is compared in encoded form. Decoded, a%2Fb reads as a/b, and one segment could
        // not be told from two.
        QCOMPARE(sent.url.path(QUrl::FullyEncoded), path + QStringLiteral("/handoff"));
        QCOMPARE(sent.body, QByteArray("{}"));
    }

    // Path normalisation removes segments that are only dots, so api/jobs/.. would end up at api/
    // instead of a job. Such ids have to be refused before a request is built.
    void dotSegmentsAreNotSent_data() {
        QTest::addColumn<QString>("jobId");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
    }
    void dotSegmentsAreNotSent() {
        QFETCH(QString, jobId);
        signInCounting();
        f->api = [](const fake::Request &) { return fake::Response{200, R"({"id":"x","state":"draft"})"}; };
        const Status s = QCoro::waitFor(f->client.decide(jobId, QStringLiteral("reject")));
        // Errors raised before any answer carry the code 0, as there is no HTTP status to report.
        QCOMPARE(s.error(), PublishAPIError::make(0, PublishAPIError::unsafeAddress));
        QVERIFY(f->requestsUnder(QStringLiteral("/p/")).isEmpty());
        // An id that merely contains dots is one ordinary segment.
        QVERIFY(QCoro::waitFor(f->client.decide(jobId + QStringLiteral(".x"), QStringLiteral("reject"))));
    }

    // The time comes in as seconds with a fraction and goes out as whole milliseconds.
    // 1740821400.1239 is 1740821400123.9 milliseconds and is sent as 1740821400123; rounding would
    // end in 124. Having no time is sent as an explicit null, not as a missing field.
    void rescheduleSendsWholeMilliseconds_data() {
        QTest::addColumn<std::optional<double>>("to");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("none") << std::optional<double>() << QByteArray(R"({"scheduledAt":null})");
        QTest::newRow("cut, not rounded") << std::optional<double>(1740821400.1239) << QByteArray(R"({"scheduledAt":1740821400123})");
    }
    void rescheduleSendsWholeMilliseconds() {
        QFETCH(std::optional<double>, to);
        QFETCH(QByteArray, body);
        signInCounting();
        f->api = [](const fake::Request &) { return fake::Response{200, R"({"id":"7","state":"queued"})"}; };
        QVERIFY(QCoro::waitFor(f->client.reschedule(QStringLiteral("7"), to)));
        const fake::Request sent = f->requestsUnder(QStringLiteral("/p/")).value(0);
        QCOMPARE(sent.method, QByteArray("PATCH"));
        QCOMPARE(sent.body, body);
    }

    // The sentence of each answer, and whether a reload follows.
    void answersBecomeSentences_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("network");
        // -1 stands for success. Above 0 the error's domain and code are compared too; for 0 and
        // -2 only the sentence is.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("reloads");
        QTest::newRow("200") << 200 << QByteArray(R"({"id":"7","state":"approved"})") << false << -1 << QString() << 1;
        // A 200 that cannot be read is reported as a failure, yet the reload still follows, since
        // the server did answer and the job may have changed.
        QTest::newRow("200 missing state") << 200 << QByteArray(R"({"id":"7"})") << false << 0
                                           << "The reply could not be read: \"state\" is missing." << 1;
        // The asterisk accepts any sentence, so this row only asks for a failure and a reload.
        QTest::newRow("200 empty") << 200 << QByteArray() << false << 0 << QString("*") << 1;
        QTest::newRow("409 with error") << 409 << QByteArray(R"({"error":"This job is not waiting for approval."})") << false
                                        << 409 << "This job is not waiting for approval." << 1;
        // An error text that is present but empty is passed on as it is. The general sentence with
        // the status is used when the body has no error string, as in the 502 and 500 rows.
        QTest::newRow("403 empty error") << 403 << QByteArray(R"({"error":""})") << false << 403 << "" << 1;
        QTest::newRow("401 is a refusal like others") << 401 << QByteArray(R"({"error":"Sign in again."})") << false << 401
                                                      << "Sign in again." << 1;
        QTest::newRow("502 html") << 502 << QByteArray("<html>bad gateway</html>") << false << 502
                                  << "The server refused the request (HTTP 502)." << 1;
        QTest::newRow("500 numeric error") << 500 << QByteArray(R"({"error":5})") << false << 500
                                           << "The server refused the request (HTTP 500)." << 1;
        // With no answer at all the transport's own message is kept, and this is the one row
        // without a reload.
        QTest::newRow("transport") << 0 << QByteArray() << true << -2 << "Connection refused" << 0;
    }
    void answersBecomeSentences() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, network);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(int, reloads);
        signInCounting();
        f->api = [&](const fake::Request &) { return fake::Response{status, body, network}; };
        const Status s = QCoro::waitFor(f->client.decide(QStringLiteral("7"), QStringLiteral("approve")));
        if (code == -1) {
            QVERIFY(s);
        } else {
            QVERIFY(!s);
            if (message != QLatin1String("*"))
                QCOMPARE(s.error().message, message);
            if (code > 0) {
                QCOMPARE(s.error().domain, PublishAPIError::domain);
                QCOMPARE(s.error().code, code);
            }
        }
        // The rows differ in whether a reload comes, so the count is read only after the event
        // loop has turned.
        settle();
        QCOMPARE(loads, reloads);
    }

    // Takes away one need after another: first the project, then a usable API base, then the
    // session, and last a current context. Each lack has its own error.
    void nothingIsSentWithoutWhatARequestNeeds() {
        // No backend project comes first.
        Status s = QCoro::waitFor(f->client.decide(QStringLiteral("7"), QStringLiteral("submit")));
        QCOMPARE(s.error(), PublishAPIError::make(0, PublishAPIError::notConfigured));
        signInCounting();
        // Plain http to another machine is refused as a base, which leaves the client with none.
        // The loopback address further down is accepted.
        f->client.configureAPI(QStringLiteral("http://192.168.1.5/"));
        QVERIFY(!f->client.canWrite());
        s = QCoro::waitFor(f->client.decide(QStringLiteral("7"), QStringLiteral("submit")));
        QCOMPARE(s.error(), PublishAPIError::make(0, PublishAPIError::noAPIBase));
        f->client.configureAPI(QStringLiteral("http://127.0.0.1:9/"));
        QCoro::waitFor(f->client.signOut());
        s = QCoro::waitFor(f->client.decide(QStringLiteral("7"), QStringLiteral("submit")));
        QCOMPARE(s.error(), PublishAPIError::make(0, PublishAPIError::noSession));
        // An action whose counters are already old is refused at once.
        const PublishClient::Context old = f->client.context();
        f->client.configureAPI(QStringLiteral("https://other.example/"));
        // send() is called directly because it accepts a context from outside, which decide() does
        // not.
        QCoro::Task<Result<PublishReplies::DecidedJob>> sending =
            f->client.send<PublishReplies::DecidedJob>(QStringLiteral("api/jobs/7"), "POST", {}, "{}", "application/json", old);
        QCOMPARE(test::await(std::move(sending)).error(), PublishAPIError::make(0, PublishAPIError::changed));
        QVERIFY(f->requestsUnder(QStringLiteral("/")).size() <= 2); // only the sign-out's own requests
        QVERIFY(f->requestsUnder(QStringLiteral("/p/")).isEmpty());
    }

    // A change of sign-in or API base while the answer is on its way drops
    // the answer, even a 200, and no reload runs.
    void countersMovedInFlight_data() {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("sign-out") << true;
        QTest::newRow("new API base") << false;
    }
    void countersMovedInFlight() {
        QFETCH(bool, signOut);
        signInCounting();
        // Only the API's answer is held; the sign-out's own requests go through.
        f->api = [](const fake::Request &r) {
            // The last field holds the answer until release(). Holding the logout as well could
            // leave the awaited signOut() below waiting for a release that comes only after it.
            return fake::Response{200, R"({"id":"7","state":"approved"})", false, r.url.path().startsWith(QLatin1String("/p/"))};
        };
        auto deciding = f->client.decide(QStringLiteral("7"), QStringLiteral("approve"));
        // The request must really be on its way before anything changes; a change made earlier
        // would meet the check that runs before sending instead.
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        if (signOut)
            QCoro::waitFor(f->client.signOut());
        else
            f->client.configureAPI(QStringLiteral("https://elsewhere.example"));
        f->net.release();
        const Status s = QCoro::waitFor(std::move(deciding));
        QCOMPARE(s.error(), PublishAPIError::make(0, PublishAPIError::changed));
        settle();
        QCOMPARE(loads, 0);
    }

    // While the token is being fetched the action is already under way: a
    // new API base outdates it before anything is sent, and a sign-out
    // leaves it without a session, which is what it says.
    void tokenWaitIsFenced_data() {
        QTest::addColumn<bool>("signOut");
        QTest::addColumn<QString>("message");
        QTest::newRow("new API base") << false << PublishAPIError::changed;
        QTest::newRow("sign-out") << true << PublishAPIError::noSession;
    }
    void tokenWaitIsFenced() {
        QFETCH(bool, signOut);
        QFETCH(QString, message);
        signInCounting();
        f->clock.advance(3'700'000); // the session must be refreshed first
        int refreshes = 0;
        f->api = [&refreshes](const fake::Request &r) {
            if (r.url.path() == QLatin1String("/auth/v1/token")) {
                // The refreshed session names the same user as before, so the only thing that can
                // stop the action is the change made during the wait.
                const QJsonObject session{{"access_token", "at-fresh"},
                                          {"refresh_token", "rt-fresh"},
                                          {"expires_in", 3600},
                                          {"user", QJsonObject{{"id", PublishFixture::user}, {"email", "ada@harbor.example"}}}};
                // Only the first refresh is held. release() is called once, so a later refresh
                // held in the same way would never be answered.
                return fake::Response{200, QJsonDocument(session).toJson(), false, ++refreshes == 1};
            }
            return fake::Response{200, R"({"id":"7","state":"approved"})"};
        };
        auto deciding = f->client.decide(QStringLiteral("7"), QStringLiteral("approve"));
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        // The sign-out is started here but awaited only after release(), because it may have to
        // wait for the held refresh itself.
        std::optional<QCoro::Task<void>> signingOut;
        if (signOut)
            signingOut.emplace(f->client.signOut());
        else
            f->client.configureAPI(QStringLiteral("https://elsewhere.example/p/"));
        f->net.release();
        const Status s = QCoro::waitFor(std::move(deciding));
        QCOMPARE(s.error(), PublishAPIError::make(0, message));
        if (signingOut)
            QCoro::waitFor(std::move(*signingOut));
        settle();
        // Both API bases end in /p/, so this also rules out a request sent to the new one.
        QVERIFY(f->requestsUnder(QStringLiteral("/p/")).isEmpty());
        QCOMPARE(loads, 0);
    }

    void unchangedAPIBaseKeepsActionsCurrent() {
        signInCounting();
        f->api = [](const fake::Request &) { return fake::Response{200, R"({"id":"7","state":"approved"})", false, true}; };
        auto deciding = f->client.decide(QStringLiteral("7"), QStringLiteral("approve"));
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        // Trimmed of its blanks and tab this is the base set in init(), so the counter stays and
        // the held answer still counts.
        f->client.configureAPI(QStringLiteral("  https://api.example/p/\t"));
        f->net.release();
        QVERIFY(QCoro::waitFor(std::move(deciding)));
    }

    void uploadSignsPutsAndFinalises() {
        signInCounting();
        scriptUpload({});
        const Result<QString> ref = test::await(f->client.uploadMedia(
            QStringLiteral("device"), QStringLiteral("dev 1+&=x"), QStringLiteral("reel"), "BYTES", QStringLiteral("video/mp4"),
            f->client.context()));
        // Comparing the message first shows the sentence of a failure, and it stops the test
        // before an empty result is dereferenced.
        QCOMPARE(ref.message(), QString());
        QCOMPARE(*ref, QStringLiteral("dev-1/reel/x.mp4"));
        const QList<fake::Request> all = f->net.requests;
        QCOMPARE(all.size(), 3);
        // The blank becomes %20, and the characters +, & and = are escaped too; a bare & would
        // begin another parameter and cut the device id short.
        QCOMPARE(all[0].url.query(QUrl::FullyEncoded), QStringLiteral("device=dev%201%2B%26%3Dx"));
        QCOMPARE(all[0].body, QByteArray("{}"));
        QCOMPARE(all[1].method, QByteArray("PUT"));
        QCOMPARE(all[1].body, QByteArray("BYTES"));
        QCOMPARE(all[1].header("Content-Type"), QByteArray("video/mp4"));
        // The signed address carries its own token, so neither the user's bearer token nor the
        // project key goes to the storage host.
        QVERIFY(all[1].header("Authorization").isEmpty());
        QVERIFY(!all[1].header("apikey").size());
        // Finalising sends back the path from the sign reply. QJsonObject writes its keys sorted,
        // hence kind before path.
        QCOMPARE(all[2].body, QByteArray(R"({"kind":"reel","path":"pending/dev-1/x"})"));
        settle();
        QCOMPARE(loads, 2); // sign and finalise; the put starts none
    }

    void uploadFailures_data() {
        QTest::addColumn<QByteArray>("signBody");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<int>("finalizeStatus");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Shows how far the upload got: 1 stops after signing, 2 after the PUT, and 3 means that
        // finalising was asked for.
        QTest::addColumn<int>("requests");
                QTest::newRow("http upload address") << signedHttp << 200 << 200 << 0
                                             << PublishAPIError::unusableUploadURL << 1;
        QTest::newRow("no address") << QByteArray(R"({"uploadUrl":"not a url","path":"p"})") << 200 << 200 << 0
                                    << PublishAPIError::unusableUploadURL << 1;
        // The scheme is accepted in any case, and a 201 from storage counts as success just as a
        // 200 does.
        QTest::newRow("HTTPS in capitals") << signedCapitals << 201 << 200 << -1
                                           << QString() << 3;
        // The address alone would allow a PUT, but without a path nothing could be finalised, so
        // the upload stops before sending bytes.
        QTest::newRow("sign missing path") << signedNoPath << 200 << 200 << 0
                                           << "The reply could not be read: \"path\" is missing." << 1;
        QTest::newRow("put 400") << signedHttps << 400 << 200 << 400 << "The upload did not complete: " + expired + " (HTTP 400)." << 2;
        QTest::newRow("put 401") << signedHttps << 401 << 200 << 401 << "The upload did not complete: " + expired + " (HTTP 401)." << 2;
        QTest::newRow("put 403") << signedHttps << 403 << 200 << 403 << "The upload did not complete: " + expired + " (HTTP 403)." << 2;
        QTest::newRow("put 404") << signedHttps << 404 << 200 << 404 << "The upload did not complete: storage refused it (HTTP 404)." << 2;
        QTest::newRow("put 408") << signedHttps << 408 << 200 << 408 << "The upload did not complete: storage refused it (HTTP 408)." << 2;
        QTest::newRow("put 409") << signedHttps << 409 << 200 << 409
                                 << "The upload did not complete: something is already stored at that path, which should be impossible for a fresh upload (HTTP 409)." << 2;
        QTest::newRow("put 413") << signedHttps << 413 << 200 << 413
                                 << "The upload did not complete: the file is larger than the 300MB the bucket accepts (HTTP 413)." << 2;
        // The API's own sentence is passed on without the opening words that the storage errors
        // get.
        QTest::newRow("finalise refused") << signedHttps << 200 << 404 << 404 << "Nothing was uploaded to that path." << 3;
    }
    void uploadFailures() {
        QFETCH(QByteArray, signBody);
        QFETCH(int, putStatus);
        QFETCH(int, finalizeStatus);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(int, requests);
        signInCounting();
        Upload u;
        u.signBody = signBody;
        u.putStatus = putStatus;
        u.finalizeStatus = finalizeStatus;
        scriptUpload(u);
        const Result<QString> ref = test::await(f->client.uploadMedia(
            QStringLiteral("device"), QStringLiteral("dev-1"), QStringLiteral("reel"), "B", QStringLiteral("video/mp4"),
            f->client.context()));
        // Counted before the early return, so the successful row is held to its three requests as
        // well.
        QCOMPARE(f->net.requests.size(), requests);
        if (code == -1) {
            QVERIFY(ref);
            return;
        }
        QVERIFY(!ref);
        QCOMPARE(ref.error().message, message);
        QCOMPARE(ref.error().code, code);
    }

    // The finalise answer names where the file now is; an answer that names
    // nowhere placed nothing the page could use.
    void finalizeAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reference"); // empty: a failure
        QTest::addColumn<QString>("message");
        QTest::newRow("a path") << QByteArray(R"({"path":"dev-1/reel/x.mp4"})") << "dev-1/reel/x.mp4" << QString();
        QTest::newRow("an empty path") << QByteArray(R"({"path":""})") << QString() << PublishAPIError::nothingPlaced;
        // In the raw string \t is a JSON escape, so the path decodes to a blank and a tab. It
        // counts as empty.
        QTest::newRow("a blank path") << QByteArray(R"({"path":" \t"})") << QString() << PublishAPIError::nothingPlaced;
        QTest::newRow("no path") << QByteArray(R"({"ref":"x"})") << QString()
                                 << "The reply could not be read: \"path\" is missing.";
    }
    void finalizeAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, reference);
        QFETCH(QString, message);
        signInCounting();
        Upload u;
        u.finalizeBody = body;
        scriptUpload(u);
        const Result<QString> ref = test::await(f->client.uploadMedia(
            QStringLiteral("device"), QStringLiteral("dev-1"), QStringLiteral("reel"), "B", QStringLiteral("video/mp4"),
            f->client.context()));
        // All three requests go out in every row, so a failure here comes from reading the last
        // answer.
        QCOMPARE(f->net.requests.size(), 3);
        QCOMPARE(ref.message(), message);
        if (!reference.isEmpty())
            QCOMPARE(*ref, reference);
    }

    void signOutWhileThePutIsInFlight() {
        signInCounting();
        f->api = [](const fake::Request &r) -> fake::Response {
            if (r.url.path() == QLatin1String("/p/api/media/sign"))
                return {200, signedHttps};
            // Only storage's answer is held, so the sign-out below can finish while the PUT is
            // still open.
            return {200, {}, false, r.url.host() == QLatin1String("storage.example")};
        };
        auto uploading = f->client.uploadMedia(QStringLiteral("device"), QStringLiteral("dev-1"), QStringLiteral("image"),
                                               "B", QStringLiteral("image/jpeg"), f->client.context());
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        QCoro::waitFor(f->client.signOut());
        f->net.release();
        const Result<QString> ref = test::await(std::move(uploading));
        // The PUT itself ends with 200, but the context is out of date by then, so the upload ends
        // as changed and finalising is not asked for.
        QCOMPARE(ref.error(), PublishAPIError::make(0, PublishAPIError::changed));
        for (const fake::Request &r : f->net.requests)
            QVERIFY(r.url.path() != QLatin1String("/p/api/media/finalize"));
    }

    void putTransportFailureKeepsThePlatformError() {
        signInCounting();
        Upload u;
        u.putNetwork = true;
        scriptUpload(u);
        const Result<QString> ref = test::await(f->client.uploadMedia(
            QStringLiteral("device"), QStringLiteral("dev-1"), QStringLiteral("image"), "B", QStringLiteral("image/jpeg"),
            f->client.context()));
        // The transport's message stands alone, without the opening words used when storage
        // answers with a refusal.
        QCOMPARE(ref.error().message, QStringLiteral("Connection refused"));
        QCOMPARE(f->net.requests.size(), 2);
    }
};

// The test needs an event loop but no display. The generated moc code is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PublishAPITest)
#include "PublishAPITest.moc"
