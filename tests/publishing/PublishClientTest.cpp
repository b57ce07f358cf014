/*
 * Runs the publishing client's configuration, session restore, token refresh, identity check,
 * browser sign-in, sign-out and polling against an auth service, a portal and a secret store held
 * in memory. Fixture answers requests from plain fields: a test sets the failure it wants, calls
 * the client and then checks its state, counters, error sentence, stored session and recorded
 * requests. The clock, the sleeper and the browser are under the test's control, so answers,
 * pauses and callbacks can be released in a chosen order. init() makes a new Fixture for each run,
 * and cleanup() lets queued auth jobs finish before it is destroyed.
 */
#include "FakeNetwork.h"

#include "platform/Desktop.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/AuthClient.h"
#include "publishing/PublishClient.h"
#include "support/Patience.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <QCoroTask>

using namespace tovrel;

namespace {

const QString userA = QStringLiteral("0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b");
const QString userB = QStringLiteral("7d1e2f30-4a5b-4c6d-8e7f-9a0b1c2d3e4f");
const QString project = QStringLiteral("https://proj.example");
// A fixed prefix followed by the host of the project address above. The two must be changed
// together, or the tests look at an entry the client does not use.
const QString storeKey = QStringLiteral("supabase.auth.token.proj.example");

// The backend's auth service and the portal's token endpoint, in memory.
struct Fixture {
    fake::Network net;
    MemorySecretStore store;
    ScriptedWebAuthSession web;
    ManualClock clock;
    ManualSleeper sleeper;
    // Declared after the members it is built from: they are initialised before it and destroyed
    // after it.
    PublishClient client{net, store, web, clock, sleeper};

    // The refresh, the user endpoint and the exchange each have their own user id, so a test can
    // let one of them name somebody else.
    QString refreshUser = userA;
    QString email = QStringLiteral("ada@harbor.example");
    int refreshStatus = 200;
    bool refreshOffline = false;
    bool refreshNotHttp = false; // the refresh is answered, but not in HTTP
    // Read when a refresh request arrives. Clearing it later affects new requests only; one
    // already held still needs release().
    bool holdRefresh = false;
    int userStatus = 200; // 0: answered, but not in HTTP; -1: answered packed
    QString userEndpointId = userA;
    int logoutStatus = 204;
    int exchangeStatus = 200;
    QString exchangeUser = userA;
    int loads = 0;
    int refreshes = 0;
    std::function<void()> onLogout; // runs when the auth service is asked to end a session

    Fixture() {
        // This lambda and the handler below capture the fixture's address, so a Fixture must not
        // be copied or moved; the tests keep it behind a unique_ptr.
        client.setDataLoader([this]() -> QCoro::Task<void> {
            ++loads;
            co_return;
        });
        net.handler = [this](const fake::Request &r) { return answer(r); };
    }

    // A session as the service sends it, with its lifetime in seconds. The stored form made by
    // storeSession() has an absolute expiry time instead.
    static QByteArray sessionJson(const QString &access, const QString &refresh, const QString &id, const QString &email) {
        return QJsonDocument(QJsonObject{{"access_token", access},
                                         {"refresh_token", refresh},
                                         {"expires_in", 3600},
                                         {"token_type", "bearer"},
                                         {"user", QJsonObject{{"id", id}, {"email", email}}}})
            .toJson(QJsonDocument::Compact);
    }

    // Chooses by path alone and ignores host and method, so a test that cares about those has to
    // look at the recorded request.
    fake::Response answer(const fake::Request &r) {
        const QString path = r.url.path();
        if (path == QLatin1String("/auth/v1/token")) {
            // Counted before the outcome is chosen, so refreshes that are refused or fail are
            // included.
            ++refreshes;
            // Offline comes before not-HTTP, and both come before the status, so refreshStatus has
            // no effect while either is set. The response fields are, in order, status, body,
            // network failure, held, not in HTTP and packed.
            if (refreshOffline)
                return {0, {}, true, holdRefresh};
            if (refreshNotHttp)
                return {0, {}, false, holdRefresh, true};
            if (refreshStatus != 200)
                return {refreshStatus, R"({"error":"invalid_grant"})", false, holdRefresh};
            // Tokens are numbered by refresh: the first gives at-1 and rt-1, the second at-2 and
            // rt-2. A test can tell from a token which refresh it came from.
            const QString n = QString::number(refreshes);
            return {200, sessionJson("at-" + n, "rt-" + n, refreshUser, email), false, holdRefresh};
        }
        if (path == QLatin1String("/auth/v1/user")) {
            if (userStatus == 0)
                return {0, {}, false, false, true};
            if (userStatus == -1)
                return {0, {}, false, false, false, true};
            if (userStatus != 200)
                return {userStatus, {}};
            return {200, QJsonDocument(QJsonObject{{"id", userEndpointId}, {"email", email}}).toJson()};
        }
        if (path == QLatin1String("/auth/v1/logout")) {
            // The hook runs before the answer is handed back, so whatever it does to the store is
            // in place when the client goes on.
            if (onLogout)
                onLogout();
            return {logoutStatus, {}};
        }
        if (path == QLatin1String("/api/desktop/token")) {
            if (exchangeStatus != 200)
                return {exchangeStatus, {}};
            return {200, sessionJson("at-new", "rt-new", exchangeUser, email)};
        }
        return {404, {}};
    }

    // Writes straight into the store without the client knowing. An expired session ended ten
    // seconds ago, any other has an hour left. Called while signed in, it replaces the stored
    // session, which is how tests make a running one expire or pass to another user.
    void storeSession(bool expired, const QString &id = userA, const QString &access = QStringLiteral("at-0")) {
        const QJsonObject o{{"access_token", access},
                            {"refresh_token", "rt-0"},
                            {"expires_at", clock.epochSeconds() + (expired ? -10 : 3600)},
                            {"user", QJsonObject{{"id", id}, {"email", email}}}};
        store.items.insert(MemorySecretStore::key(AuthClient::storeService, storeKey), QJsonDocument(o).toJson());
    }
    // Looks at the store itself rather than at the client's state, because the two can differ.
    bool stored() const { return store.items.contains(MemorySecretStore::key(AuthClient::storeService, storeKey)); }
    QByteArray storedBytes() const { return store.items.value(MemorySecretStore::key(AuthClient::storeService, storeKey)); }
    // Gives the Authorization values of the logout requests in the order sent, with the word
    // Bearer still in front.
    QStringList revokedTokens() const {
        QStringList out;
        for (const auto &r : net.requests)
            if (r.url.path() == QLatin1String("/auth/v1/logout"))
                out.append(QString::fromUtf8(r.header("Authorization")));
        return out;
    }

    // Signs in by restoring an unexpired session with the token at-0. With the default fields this
    // takes no refresh, confirms the identity once and leaves loads at 1.
    void signInFromStore() {
        storeSession(false);
        client.configure(project, QStringLiteral("anon"));
        QCoro::waitFor(client.restoreSession());
        QVERIFY(client.state().isSignedIn());
    }
    // Matches the whole path, not a prefix, and keeps the order in which the requests were sent.
    QList<fake::Request> requestsTo(const QString &path) const {
        QList<fake::Request> out;
        for (const auto &r : net.requests)
            if (r.url.path() == path)
                out.append(r);
        return out;
    }
};

// Builds the address the browser would return to. The state is copied from the authorize address,
// because a callback with a different one is ignored as stray.
QString callbackFor(const QUrl &authorize, const QString &code = QStringLiteral("c-1")) {
    const QString state = QUrlQuery(authorize).queryItemValue(QStringLiteral("state"));
    return QStringLiteral("tovrel://auth/callback?code=") + code + QStringLiteral("&state=") + state;
}

} // namespace

class PublishClientTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;

private Q_SLOTS:
    void init() { f = std::make_unique<Fixture>(); }
    void cleanup() {
        // Let fire-and-forget jobs (sign-outs queued on the chain) finish.
        QTRY_COMPARE_WITH_TIMEOUT(f->client.pendingAuthJobs(), 0, test::kPatienceMs);
        f.reset();
    }

    // A refusal is a definite no to the session: a status from 400 to 499 except 429, or having no
    // session at all. Throttling, server errors and network failures may pass, so they must not
    // cost the user the session.
    void isRefusal_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("refusal");
        QTest::newRow("400") << AuthClient::refusedDomain << 400 << true;
        QTest::newRow("401") << AuthClient::refusedDomain << 401 << true;
        QTest::newRow("403") << AuthClient::refusedDomain << 403 << true;
        QTest::newRow("499") << AuthClient::refusedDomain << 499 << true;
        QTest::newRow("429") << AuthClient::refusedDomain << 429 << false;
        QTest::newRow("500") << AuthClient::refusedDomain << 500 << false;
        QTest::newRow("503") << AuthClient::refusedDomain << 503 << false;
        // The domain alone decides here; the code is 0.
        QTest::newRow("no session") << AuthClient::noSessionDomain << 0 << true;
        QTest::newRow("network") << AuthClient::networkDomain << 3 << false;
        // The same code as the first row but in another domain, so the number by itself is not
        // enough.
        QTest::newRow("other") << AuthClient::otherDomain << 400 << false;
        QTest::newRow("cancelled") << QStringLiteral("Cancelled") << 0 << false;
    }
    void isRefusal() {
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(bool, refusal);
        QCOMPARE(PublishClient::isRefusal(Error(QStringLiteral("x"), domain, code)), refusal);
    }

    void restoreWithNothingStored() {
        f->client.configure(project, QStringLiteral("anon"));
        QCoro::waitFor(f->client.restoreSession());
        QVERIFY(f->client.state().isSignedOut());
        // Settled means that the attempt is over, not that it found anything. An empty store is an
        // ordinary start and leaves no error.
        QVERIFY(f->client.restoreSettled());
        QVERIFY(!f->client.lastError());
        QCOMPARE(f->loads, 0);
    }

    void restoreSignsInAndConfirms() {
        f->storeSession(false);
        f->client.configure(project, QStringLiteral("anon"));
        QCoro::waitFor(f->client.restoreSession());
        QCOMPARE(f->client.state(), SignInState::signedIn(QStringLiteral("ada@harbor.example")));
        QCOMPARE(f->client.userId(), std::optional<QString>(userA));
        QVERIFY(f->client.identityVerified());
        // The data is loaded once, after the auth service has confirmed who the session belongs
        // to.
        QCOMPARE(f->loads, 1);
        const auto user = f->requestsTo(QStringLiteral("/auth/v1/user"));
        QCOMPARE(user.size(), 1);
        QCOMPARE(user.first().header("Authorization"), QByteArray("Bearer at-0"));
        QCOMPARE(user.first().header("apikey"), QByteArray("anon"));
        // Restored once: a second restore only settles.
        QCoro::waitFor(f->client.restoreSession());
        // The stored token still has an hour left, so it was used as it is.
        QCOMPARE(f->refreshes, 0);
        QCOMPARE(f->net.count(QStringLiteral("/auth/v1/user")), 1);
    }

    // An auth service that cannot be reached, or answers not in HTTP, is
    // no refusal of the session: the start goes on with the stored one.
    void restoreOfflineTrustsTheStoredSession_data() {
        QTest::addColumn<bool>("notHttp");
        QTest::newRow("unreachable") << false;
        QTest::newRow("not HTTP") << true;
    }
    void restoreOfflineTrustsTheStoredSession() {
        QFETCH(bool, notHttp);
        // The session has to be expired, otherwise the restore would not need the refresh that
        // fails here.
        f->storeSession(true);
        f->refreshOffline = !notHttp;
        f->refreshNotHttp = notHttp;
        f->client.configure(project, QStringLiteral("anon"));
        QCoro::waitFor(f->client.restoreSession());
        QCOMPARE(f->client.state(), SignInState::signedIn(QStringLiteral("ada@harbor.example")));
        QVERIFY(f->client.restoreSettled());
        // Signed in but not confirmed: no identity request went out, and no data is loaded on the
        // strength of the stored session alone.
        QVERIFY(!f->client.identityVerified());
        QCOMPARE(f->loads, 0);
        QCOMPARE(f->net.count(QStringLiteral("/auth/v1/user")), 0);
    }

    void restoreRefusedOrFailing_data() {
        QTest::addColumn<int>("status");
        // At the start an HTTP error to the refresh leaves the user signed out, even one that may
        // pass such as 429 or 503. That differs from being unreachable, and from a running
        // session, which survives both.
        QTest::newRow("refused 400") << 400;
        QTest::newRow("refused 401") << 401;
        QTest::newRow("throttled 429") << 429;
        QTest::newRow("server 503") << 503;
    }
    void restoreRefusedOrFailing() {
        QFETCH(int, status);
        f->storeSession(true);
        f->refreshStatus = status;
        f->client.configure(project, QStringLiteral("anon"));
        QCoro::waitFor(f->client.restoreSession());
        QVERIFY(f->client.state().isSignedOut());
        QVERIFY(f->client.restoreSettled());
        // The failed restore is silent: the user sees the signed-out state and no sentence about
        // it.
        QVERIFY(!f->client.lastError());
        QVERIFY(f->stored()); // left for the next start
        // Restore is still allowed: once the service accepts, it signs in.
        f->refreshStatus = 200;
        QCoro::waitFor(f->client.restoreSession());
        QVERIFY(f->client.state().isSignedIn());
    }

    void restoreOfAnotherUsersSessionFails() {
        // The refresh names user B but the store keeps A's session: the
        // session read and the stored one disagree.
        f->storeSession(true);
        f->refreshUser = userB;
        // The store drops the refreshed session without reporting it, so the refresh speaks of
        // user B while the stored bytes still belong to A.
        f->store.ignoreWrites = true;
        f->client.configure(project, QStringLiteral("anon"));
        QCoro::waitFor(f->client.restoreSession());
        QVERIFY(f->client.state().isSignedOut());
        QVERIFY(f->client.restoreSettled());
        QVERIFY(!f->client.userId());
    }

    // Both callers find the token expired. The second must wait for the first one's refresh and
    // use its result instead of spending the stored refresh token again.
    void twoCallersShareOneRefresh() {
        f->signInFromStore();
        f->storeSession(true); // expires from now on
        f->holdRefresh = true;
        // The outer optional tells whether the call has returned, the inner one whether it brought
        // a token.
        std::optional<std::optional<QString>> a, b;
        // The running coroutines refer to this lambda and to a and b, so all three have to outlive
        // the tasks started below.
        auto ask = [&](std::optional<std::optional<QString>> &out) -> QCoro::Task<void> {
            out = co_await f->client.accessToken();
        };
        auto ta = ask(a);
        auto tb = ask(b);
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        // Both calls are waiting, yet only one request has gone out.
        QCOMPARE(f->refreshes, 1);
        f->net.release();
        QTRY_VERIFY_WITH_TIMEOUT(a && b, test::kPatienceMs);
        QCOMPARE(*a, std::optional<QString>(QStringLiteral("at-1")));
        // A refresh of its own would have given this caller at-2.
        QCOMPARE(*b, std::optional<QString>(QStringLiteral("at-1")));
        QCOMPARE(f->refreshes, 1);
        const auto refresh = f->requestsTo(QStringLiteral("/auth/v1/token"));
        QCOMPARE(refresh.first().url.query(), QStringLiteral("grant_type=refresh_token"));
        // The refresh spends the token from the stored session, not one remembered from the
        // sign-in.
        QCOMPARE(QJsonDocument::fromJson(refresh.first().body).object().value("refresh_token").toString(),
                 QStringLiteral("rt-0"));
    }

    void tokenFetchRefusalSignsOut_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("offline");
        // Follows isRefusal(): 400 and 403 end the session, while throttling, a server error and a
        // lost connection only leave this call without a token.
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("400") << 400 << false << true;
        QTest::newRow("403") << 403 << false << true;
        QTest::newRow("429") << 429 << false << false;
        QTest::newRow("503") << 503 << false << false;
        // The status is not used in this row, since being offline comes first in the fixture's
        // answer.
        QTest::newRow("offline") << 200 << true << false;
    }
    void tokenFetchRefusalSignsOut() {
        QFETCH(int, status);
        QFETCH(bool, offline);
        QFETCH(bool, signsOut);
        f->signInFromStore();
        f->storeSession(true);
        f->refreshStatus = status;
        f->refreshOffline = offline;
        // The generation moves by exactly one when the sign-in is reset, so comparing it shows
        // both a missing reset and a doubled one.
        const quint64 before = f->client.generation();
        QCOMPARE(QCoro::waitFor(f->client.accessToken()), std::optional<QString>());
        QCOMPARE(f->client.state().isSignedOut(), signsOut);
        QCOMPARE(f->client.generation(), before + (signsOut ? 1 : 0));
        // Neither outcome leaves an error sentence; the caller learns of it from the missing
        // token.
        QVERIFY(!f->client.lastError());
        if (signsOut) { // and no stored session is restored again in this run
            QCoro::waitFor(f->client.restoreSession());
            QVERIFY(f->client.state().isSignedOut());
        }
    }

    // The store holds whatever session was saved last, possibly another
    // user's (signed in from elsewhere meanwhile): its token is not handed out.
    void accessTokenIsOnlyTheSignedInUsers() {
        f->signInFromStore();
        QCOMPARE(QCoro::waitFor(f->client.accessToken()), std::optional<QString>(QStringLiteral("at-0")));
        // The token is unexpired and could be used, so only the user id in the stored session
        // speaks against it.
        f->storeSession(false, userB, QStringLiteral("at-of-b"));
        QCOMPARE(QCoro::waitFor(f->client.accessToken()), std::optional<QString>());
        QVERIFY(f->client.state().isSignedIn()); // not a refusal: nothing resets
        QCOMPARE(f->client.userId(), std::optional<QString>(userA));
    }

    void verifyIdentityRefusesAnotherUser() {
        // At restore: the auth service names B for A's session.
        f->userEndpointId = userB;
        // The helper still succeeds, because a name that does not match leaves the user signed in
        // and merely unconfirmed.
        f->signInFromStore();
        QVERIFY(!f->client.identityVerified());
        // Nothing is loaded until the identity has been confirmed.
        QCOMPARE(f->loads, 0);
        QVERIFY(!QCoro::waitFor(f->client.verifyIdentity()));
        QVERIFY(!f->client.identityVerified());
        QVERIFY(f->client.state().isSignedIn());
        // Once confirmed, a later answer naming someone else does not confirm
        // again, nor take the confirmation back.
        f->userEndpointId = userA;
        QVERIFY(QCoro::waitFor(f->client.verifyIdentity()));
        f->userEndpointId = userB;
        QVERIFY(!QCoro::waitFor(f->client.verifyIdentity()));
        QVERIFY(f->client.identityVerified());
    }

    void refusedIdentityCheckSignsOut_data() {
        // The same rule as for a refused refresh, applied to the user endpoint: 401 and 403 sign
        // out, 429 and 500 do not.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("401") << 401 << true;
        QTest::newRow("403") << 403 << true;
        QTest::newRow("429") << 429 << false;
        QTest::newRow("500") << 500 << false;
    }
    void refusedIdentityCheckSignsOut() {
        QFETCH(int, status);
        QFETCH(bool, signsOut);
        f->signInFromStore();
        const quint64 before = f->client.generation();
        // Set only after the sign-in, so the restore's own check succeeded and the identity starts
        // out confirmed.
        f->userStatus = status;
        QVERIFY(!QCoro::waitFor(f->client.verifyIdentity()));
        QCOMPARE(f->client.state().isSignedOut(), signsOut);
        QCOMPARE(f->client.generation(), before + (signsOut ? 1 : 0));
        // A reset takes the confirmation away with the session, while a check that merely failed
        // leaves the earlier one standing.
        QCOMPARE(f->client.identityVerified(), !signsOut);
        QVERIFY(!f->client.lastError());
        if (signsOut) { // and the stored session does not sign in again in this run
            f->userStatus = 200;
            QCoro::waitFor(f->client.restoreSession());
            QVERIFY(f->client.state().isSignedOut());
        }
    }

    // A sign-out has to overtake work that is already queued: the state changes at once, while the
    // removal waits its turn in the chain. The token fetch in between must then give up instead of
    // reading the store.
    void signOutWhileATokenFetchIsQueued() {
        f->signInFromStore();
        f->storeSession(true);
        f->holdRefresh = true;
        // The identity check holds the chain; the token fetch queues behind it.
        auto check = f->client.verifyIdentity();
        QTRY_COMPARE_WITH_TIMEOUT(f->net.held.size(), 1, test::kPatienceMs);
        std::optional<std::optional<QString>> token;
        auto ask = [&]() -> QCoro::Task<void> { token = co_await f->client.accessToken(); };
        auto asking = ask();
        // The identity check waiting for its refresh, and the token fetch behind it.
        QCOMPARE(f->client.pendingAuthJobs(), 2);
        const quint64 before = f->client.generation();
        bool signedOut = false;
        // Sets a flag at the end, so the test can see the immediate effect of signOut() and its
        // completion separately.
        auto out = [&]() -> QCoro::Task<void> {
            co_await f->client.signOut();
            signedOut = true;
        };
        auto signingOut = out();
        QVERIFY(f->client.state().isSignedOut()); // at once
        QCOMPARE(f->client.generation(), before + 1);
        // Cleared before the release, so a refresh sent later would be answered and show up in the
        // count below instead of hanging the test.
        f->holdRefresh = false;
        f->net.release();
        QTRY_VERIFY_WITH_TIMEOUT(token && signedOut, test::kPatienceMs);
        // The caller gets an answer, but no token, although the held refresh itself succeeded.
        QCOMPARE(*token, std::optional<QString>());
        QCOMPARE(f->client.generation(), before + 1); // no second reset
        QCOMPARE(f->refreshes, 1); // the identity check's; the token job never read
        QVERIFY(!f->stored());
        const auto logout = f->requestsTo(QStringLiteral("/auth/v1/logout"));
        QCOMPARE(logout.size(), 1);
        // The local scope asks the service to end this session only and not the user's sessions
        // elsewhere.
        QCOMPARE(logout.first().url.query(), QStringLiteral("scope=local"));
        QVERIFY(!f->client.lastError());
    }

    void signOutRemovesTheLocalSessionWhateverTheServerSays_data() {
        QTest::addColumn<int>("logoutStatus");
        QTest::addColumn<bool>("failRemove");
        QTest::addColumn<bool>("ignoreRemove");
        // True where the session is still in the store afterwards. Those are the cases in which
        // the user must be told, so the column serves both comparisons.
        QTest::addColumn<bool>("told");
        QTest::newRow("server ends it") << 204 << false << false << false;
        // The server's failure is not reported, because the session on this machine is gone all
        // the same.
        QTest::newRow("server fails") << 500 << false << false << false;
        QTest::newRow("store refuses the removal") << 204 << true << false << true;
        // The store accepts the removal and yet keeps the item, so a removal call that reports no
        // error is not proof enough.
        QTest::newRow("store keeps the item") << 204 << false << true << true;
    }
    void signOutRemovesTheLocalSessionWhateverTheServerSays() {
        QFETCH(int, logoutStatus);
        QFETCH(bool, failRemove);
        QFETCH(bool, ignoreRemove);
        QFETCH(bool, told);
        f->signInFromStore();
        f->logoutStatus = logoutStatus;
        f->store.failRemove = failRemove;
        f->store.ignoreRemoves = ignoreRemove;
        QCoro::waitFor(f->client.signOut());
        QVERIFY(f->client.state().isSignedOut());
        // The store is read directly: the client reports signed out in all four rows, even where
        // the entry could not be removed.
        QCOMPARE(f->stored(), told);
        QCOMPARE(f->client.lastError(),
                 told ? std::optional<QString>(AuthClient::removalFailedMessage) : std::optional<QString>());
    }

    void configureRefusesUnusableProjects_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("http") << "http://proj.example" << "anon";
        // Stricter than the API base, which accepts a scheme in capitals.
        QTest::newRow("HTTPS in capitals") << "HTTPS://proj.example" << "anon";
        QTest::newRow("empty key") << "https://proj.example" << "";
        QTest::newRow("not a url") << "https://exa mple" << "anon";
    }
    void configureRefusesUnusableProjects() {
        QFETCH(QString, url);
        QFETCH(QString, key);
        f->client.configure(url, key);
        // A refused project leaves no auth client at all. Restoring then has nothing to do but
        // must still settle, or a caller waiting for it would wait for good.
        QVERIFY(!f->client.client());
        QCoro::waitFor(f->client.restoreSession());
        QVERIFY(f->client.restoreSettled());
        QVERIFY(f->client.state().isSignedOut());
    }

    // A project address with a query or fragment would send every read to
    // the same place: it is refused at once, with a sentence, and sign-in
    // repeats it.
    void configureRefusesAQueryOrFragment_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("query") << "https://proj.example/?x=1";
        // A question mark with nothing after it still counts as a query.
        QTest::newRow("empty query") << "https://proj.example/?";
        QTest::newRow("fragment") << "https://proj.example/base#top";
    }
    void configureRefusesAQueryOrFragment() {
        QFETCH(QString, url);
        f->client.configure(url, QStringLiteral("anon"));
        QVERIFY(!f->client.client());
        QCOMPARE(f->client.lastError(), std::optional<QString>(PublishClient::projectQueryMessage));
        // The sentence is cleared first, so finding it again shows that the sign-in attempt set
        // it.
        f->client.setLastError(std::nullopt);
        QCoro::waitFor(f->client.signInWithBrowser());
        QCOMPARE(f->client.lastError(), std::optional<QString>(PublishClient::projectQueryMessage));
        // The attempt ends before anything reaches the network.
        QVERIFY(f->net.requests.isEmpty());
        // A usable address afterwards is taken as usual.
        f->client.configure(project, QStringLiteral("anon"));
        QVERIFY(f->client.client());
        QVERIFY(!f->client.lastError());
    }

    void configureAgainWithTheSameProjectKeepsTheSession() {
        f->signInFromStore();
        const quint64 before = f->client.generation();
        f->client.configure(project, QStringLiteral("anon"));
        // The same address and key change nothing. A moved generation would make actions under way
        // count as out of date.
        QCOMPARE(f->client.generation(), before);
        QVERIFY(f->client.state().isSignedIn());
        // A new key for the same host resets but keeps the stored session.
        f->client.configure(project, QStringLiteral("anon-2"));
        // The store entry is named after the host and not the key, so the stored session is still
        // found by the restore that follows.
        QVERIFY(f->client.state().isSignedOut());
        QVERIFY(f->stored());
        QCoro::waitFor(f->client.restoreSession());
        QVERIFY(f->client.state().isSignedIn());
        // Another host signs the old project out before anything else runs.
        f->client.configure(QStringLiteral("https://other.example"), QStringLiteral("anon"));
        // The old project's sign-out is already queued when configure() returns, ahead of any job
        // for the new one. It is read at once, before the event loop can run it.
        QCOMPARE(f->client.pendingAuthJobs(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f->stored(), test::kPatienceMs);
        QCOMPARE(f->client.client()->key(), QStringLiteral("supabase.auth.token.other.example"));
    }

    void configureAPI_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected"); // empty: none
        // An empty or blank setting selects the built-in portal address; it does not mean that
        // there is no base.
        QTest::newRow("empty") << "" << "https://portal.example";
        QTest::newRow("blanks") << " \t " << "https://portal.example";
        QTest::newRow("https trimmed") << "  https://api.example/v1/ " << "https://api.example/v1/";
        // The scheme comes out in lower case, as QUrl normalises it.
        QTest::newRow("HTTPS") << "HTTPS://api.example" << "https://api.example";
        QTest::newRow("http localhost with port and path") << "http://localhost:8787/api" << "http://localhost:8787/api";
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:9000" << "http://127.0.0.1:9000";
        // Plain http is accepted only for the two loopback spellings above, and the name must be
        // written in lower case.
        QTest::newRow("http LOCALHOST") << "http://LOCALHOST:8787" << "";
        QTest::newRow("http LAN address") << "http://192.168.1.20:8787" << "";
        QTest::newRow("http other host") << "http://api.example" << "";
        // The host has to match as a whole; comparing only its beginning would let this one
        // through.
        QTest::newRow("http lookalike") << "http://127.0.0.1.evil.example" << "";
        // Here localhost is the user name in front of the @ sign, and the host is what follows it.
        QTest::newRow("http userinfo trick") << "http://localhost@evil.example" << "";
        QTest::newRow("ftp") << "ftp://api.example" << "";
        QTest::newRow("no url") << "not a url" << "";
        // Blanks and tabs around the address are trimmed, but a line break makes it unusable.
        QTest::newRow("line break") << "https://api.example\n" << "";
    }
    void configureAPI() {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        f->client.configureAPI(base);
        if (expected.isEmpty()) {
            QVERIFY(!f->client.apiBase());
            // A refused setting does not fall back to the built-in address; it leaves the client
            // unable to write.
            QVERIFY(!f->client.canWrite());
        } else {
            QVERIFY(f->client.apiBase());
            QCOMPARE(f->client.apiBase()->toString(), expected);
            // No project is configured and nobody is signed in here, so canWrite() speaks of the
            // API base and not of the session.
            QVERIFY(f->client.canWrite());
        }
    }

    void configureAPIMovesItsCounterOnlyOnChange() {
        f->client.configureAPI(QStringLiteral("https://api.example"));
        const quint64 g = f->client.apiGeneration();
        // The address is trimmed before it is compared, so blanks alone do not move the counter
        // and actions under way stay valid.
        f->client.configureAPI(QStringLiteral(" https://api.example "));
        QCOMPARE(f->client.apiGeneration(), g);
        f->client.configureAPI(QStringLiteral("https://api2.example"));
        QCOMPARE(f->client.apiGeneration(), g + 1);
    }

    void forgetProjectRemovesThatHostsEntry() {
        f->signInFromStore();
        // The entry keeps the host's capitals. Lower-casing the name on the way would look for a
        // different key and leave this one behind.
        const QString legacy = MemorySecretStore::key(AuthClient::storeService, "supabase.auth.token.Old.Example");
        f->store.items.insert(legacy, "{}");
        f->client.forgetProject(QStringLiteral("Old.Example"));
        QTRY_VERIFY_WITH_TIMEOUT(!f->store.items.contains(legacy), test::kPatienceMs);
        QCOMPARE(f->client.droppedProjectHost(), std::optional<QString>(QStringLiteral("Old.Example")));
        // Only the named host's entry goes; the session of the configured project is untouched.
        QVERIFY(f->client.state().isSignedIn());
    }

    void pollRunsWhileViewersRemain() {
        f->client.configure(project, QStringLiteral("anon"));
        // Two calls stand for two viewers, and the polling lasts until both have stopped.
        f->client.startPolling(5.0);
        f->client.startPolling(5.0);
        QTRY_VERIFY_WITH_TIMEOUT(f->loads >= 2, test::kPatienceMs);
        // The interval is given in seconds, so 5.0 asks the sleeper for 5000 milliseconds.
        QCOMPARE(f->sleeper.requested.front(), std::chrono::milliseconds(5000));
        f->client.stopPolling();
        QVERIFY(f->client.polling());
        f->client.stopPolling();
        QVERIFY(!f->client.polling());
        // One stop too many must not take the count below zero, or the next viewer would be
        // swallowed by it.
        f->client.stopPolling();
        QCOMPARE(f->client.viewers(), 0);
    }

    // A loop that outlives its last viewer would keep reading every few
    // seconds with nobody looking.
    void pollLoopEndsWhenTheLastViewerLeaves() {
        f->client.configure(project, QStringLiteral("anon"));
        // Sleeps now stay parked until release(), so the test decides when a loop wakes up.
        f->sleeper.hold = true;
        f->client.startPolling(5.0);
        QTRY_COMPARE_WITH_TIMEOUT(f->sleeper.parked(), 1, test::kPatienceMs);
        // The loop reads first and sleeps afterwards, so one read has happened by the time it is
        // parked.
        QCOMPARE(f->loads, 1);
        f->client.stopPolling();
        f->sleeper.release();
        // Time for a loop that wrongly went on to read again; the unchanged count then means
        // something.
        QTest::qWait(20);
        QCOMPARE(f->loads, 1);
        QCOMPARE(f->sleeper.parked(), 0);
        // A new viewer starts one loop, not two.
        f->client.startPolling(5.0);
        QTRY_COMPARE_WITH_TIMEOUT(f->sleeper.parked(), 1, test::kPatienceMs);
        // The viewer leaves and another comes while the first loop is still asleep, so for a while
        // two loops are parked. The reads so far are one from the earlier loop and one from each
        // of these two, three in all.
        f->client.stopPolling();
        f->client.startPolling(5.0);
        QTRY_COMPARE_WITH_TIMEOUT(f->sleeper.parked(), 2, test::kPatienceMs);
        QCOMPARE(f->loads, 3);
        f->sleeper.release(); // the older loop ends, the newer one reads again
        QTRY_COMPARE_WITH_TIMEOUT(f->sleeper.parked(), 1, test::kPatienceMs);
        // Both loops woke up but only the newer one read. A fifth read would mean that the older
        // one had carried on beside it.
        QCOMPARE(f->loads, 4);
        f->client.stopPolling();
        f->sleeper.release();
        QTest::qWait(20);
        QCOMPARE(f->loads, 4);
        QCOMPARE(f->sleeper.parked(), 0);
    }

    // ---- browser sign-in ----

    void browserSignInInstallsTheExchangedSession() {
        f->client.configure(project, QStringLiteral("anon"));
        // The browser answers at once with a matching callback. The address is taken by value, so
        // the coroutine owns its copy.
        f->web.script = [](QUrl url) -> QCoro::Task<Result<QString>> { co_return callbackFor(url); };
        QCoro::waitFor(f->client.signInWithBrowser());
        QCOMPARE(f->client.state(), SignInState::signedIn(QStringLiteral("ada@harbor.example")));
        QVERIFY(f->client.identityVerified());
        QVERIFY(f->client.restoreSettled());
        QVERIFY(f->stored());
        // A sign-in through the browser loads the data once, like a confirmed restore.
        QCOMPARE(f->loads, 1);

        const QUrl authorize = f->web.opened.first();
        QCOMPARE(authorize.host(), QStringLiteral("portal.example"));
        QCOMPARE(authorize.path(), QStringLiteral("/desktop/authorize"));
        const QUrlQuery q(authorize);
        // The three items are the state, the challenge and its method, with the state first.
        QCOMPARE(q.queryItems().size(), 3);
        QCOMPARE(q.queryItems().at(0).first, QStringLiteral("state"));
        QCOMPARE(q.queryItemValue("code_challenge_method"), QStringLiteral("S256"));

        const auto exchange = f->requestsTo(QStringLiteral("/api/desktop/token"));
        QCOMPARE(exchange.size(), 1);
        QCOMPARE(exchange.first().method, QByteArray("POST"));
        const QJsonObject body = QJsonDocument::fromJson(exchange.first().body).object();
        QCOMPARE(body.value("code").toString(), QStringLiteral("c-1"));
        // The verifier appears only in the exchange, and its challenge must be the one sent with
        // the authorize address. That ties the code to the app that asked for it.
        QCOMPARE(DesktopAuth::PKCE::challenge(body.value("code_verifier").toString()), q.queryItemValue("code_challenge"));
        // The order of the fields is checked in the raw bytes, because a parsed QJsonObject no
        // longer knows it.
        QVERIFY(exchange.first().body.indexOf("\"code\"") < exchange.first().body.indexOf("\"code_verifier\""));
    }

    void browserSignInFailures_data() {
        QTest::addColumn<QString>("callback"); // "%state" is replaced by the sent state
        QTest::addColumn<int>("exchangeStatus");
        QTest::addColumn<QString>("message");   // empty: none
        // The code looks usable, but the state is not the one just sent, so the exchange must not
        // be tried.
        QTest::newRow("stray callback") << "tovrel://auth/callback?code=c&state=old" << 200
                                        << "The browser returned a sign-in this app did not start, so it was ignored. Try again.";
        QTest::newRow("denied") << "tovrel://auth/callback?error=access_denied&state=%state" << 200
                                << "Sign-in was cancelled in the browser.";
        QTest::newRow("expired code") << "tovrel://auth/callback?code=c&state=%state" << 400
                                      << "That sign-in expired or was already used. Try again.";
        // A redirect from the token endpoint counts as an unexpected answer and not as a sign-in.
        QTest::newRow("redirecting portal") << "tovrel://auth/callback?code=c&state=%state" << 302
                                            << "portal.example answered something this app did not expect. Try again.";
        // An empty callback makes the test cancel the sign-in itself. Cancelling is the user's own
        // choice and leaves no sentence.
        QTest::newRow("cancelled") << "" << 200 << "";
    }
    void browserSignInFailures() {
        QFETCH(QString, callback);
        QFETCH(int, exchangeStatus);
        QFETCH(QString, message);
        f->client.configure(project, QStringLiteral("anon"));
        f->exchangeStatus = exchangeStatus;
        auto run = f->client.signInWithBrowser();
        // The state is known only from the opened address, so the callback cannot be built before
        // the browser is waiting.
        QTRY_VERIFY_WITH_TIMEOUT(f->web.waiting(), test::kPatienceMs);
        QVERIFY(f->client.state().isWorking());
        QVERIFY(f->client.signInRunning());
        if (callback.isEmpty()) {
            f->client.cancelSignIn();
        } else {
            const QString state = QUrlQuery(f->web.opened.first()).queryItemValue("state");
            f->web.finish(QString(callback).replace(QStringLiteral("%state"), state));
        }
        QCoro::waitFor(run);
        QVERIFY(f->client.state().isSignedOut());
        // A failed sign-in must also leave the restore settled, so nothing goes on waiting for an
        // earlier session.
        QVERIFY(f->client.restoreSettled());
        QVERIFY(!f->client.signInRunning());
        QCOMPARE(f->client.lastError(), message.isEmpty() ? std::optional<QString>() : std::optional<QString>(message));
        QVERIFY(!f->stored());
        QCOMPARE(f->net.count(QStringLiteral("/auth/v1/logout")), 0); // nothing was issued
    }

    void signInWithoutProjectSaysSo() {
        // configure() was not called, so the attempt ends with a sentence before a browser is
        // opened.
        QCoro::waitFor(f->client.signInWithBrowser());
        QCOMPARE(f->client.lastError(), std::optional<QString>(PublishClient::noProjectMessage));
        QVERIFY(f->web.opened.isEmpty());
    }

    void secondSignInPressDoesNothing() {
        f->client.configure(project, QStringLiteral("anon"));
        auto first = f->client.signInWithBrowser();
        QTRY_VERIFY_WITH_TIMEOUT(f->web.waiting(), test::kPatienceMs);
        // The second press returns at once while the first is still waiting. If it queued behind
        // the first, this wait would not end, as the browser is finished only below.
        QCoro::waitFor(f->client.signInWithBrowser());
        QCOMPARE(f->web.opened.size(), 1);
        // Ends the first attempt, which would otherwise keep the sign-in running past the end of
        // the test.
        f->client.cancelSignIn();
        QCoro::waitFor(first);
    }

    // The user signs out while the browser is open and then completes the sign-in there. The code
    // is still exchanged, so the issued tokens must be ended on the server and not merely dropped
    // here.
    void signOutDuringTheBrowserRevokesTheIssuedTokens() {
        f->client.configure(project, QStringLiteral("anon"));
        auto run = f->client.signInWithBrowser();
        QTRY_VERIFY_WITH_TIMEOUT(f->web.waiting(), test::kPatienceMs);
        QCoro::waitFor(f->client.signOut());
        f->web.finish(callbackFor(f->web.opened.first()));
        QCoro::waitFor(run);
        QVERIFY(f->client.state().isSignedOut());
        QVERIFY(!f->client.lastError());
        QVERIFY(!f->stored());
        // Exactly one logout: the earlier signOut() had no session to end, so this one belongs to
        // the tokens from the exchange.
        QTRY_COMPARE_WITH_TIMEOUT(f->net.count(QStringLiteral("/auth/v1/logout")), 1, test::kPatienceMs);
        const auto logout = f->requestsTo(QStringLiteral("/auth/v1/logout"));
        QCOMPARE(logout.first().header("Authorization"), QByteArray("Bearer at-new"));
        // The tokens are ended at the project's auth service, although the portal handed them out.
        QCOMPARE(logout.first().url.host(), QStringLiteral("proj.example"));
        QCOMPARE(logout.first().method, QByteArray("POST"));
        QCOMPARE(logout.first().header("Content-Type"), QByteArray("application/json"));
        QVERIFY(logout.first().body.isEmpty());
    }

    void browserThatCannotBeOpenedSaysSo() {
        // Uses the desktop web session in place of the scripted one, with a desktop that reports
        // failure. Both are declared before the client, which refers to them until it is
        // destroyed.
        RecordingDesktop desktop;
        desktop.result = false;
        DesktopWebAuthSession web(desktop);
        PublishClient client(f->net, f->store, web, f->clock, f->sleeper);
        client.configure(project, QStringLiteral("anon"));
        QCoro::waitFor(client.signInWithBrowser());
        QCOMPARE(desktop.opened.size(), 1);
        QVERIFY(client.state().isSignedOut());
        QCOMPARE(client.lastError(), std::optional<QString>(QStringLiteral("The browser could not be opened.")));
        // The failed attempt must not remain marked as running, or a later press would do nothing.
        QVERIFY(!client.signInRunning());
    }

    // Another instance (or program) saved a session while the old one was
    // being removed: the new tokens are not installed over it, and are
    // ended on the server.
    void installingRefusesWhileAPreviousSessionIsPresent() {
        // A session of user B lies in the store for this project before the sign-in starts.
        f->storeSession(false, userB, QStringLiteral("at-of-b"));
        const QByteArray other = f->storedBytes();
        // Plays the other program by writing B's bytes back when the service is asked to end a
        // session. It runs again when the new tokens are revoked and then writes the same bytes.
        f->onLogout = [&] {
            f->store.items.insert(MemorySecretStore::key(AuthClient::storeService, storeKey), other);
        };
        f->client.configure(project, QStringLiteral("anon"));
        f->web.script = [](QUrl url) -> QCoro::Task<Result<QString>> { co_return callbackFor(url); };
        QCoro::waitFor(f->client.signInWithBrowser());
        QVERIFY(f->client.state().isSignedOut());
        QCOMPARE(f->client.lastError(), std::optional<QString>(PublishClient::previousNotClearedMessage));
        // Compared byte for byte: the other session is neither overwritten nor removed.
        QCOMPARE(f->storedBytes(), other);
        QTRY_VERIFY_WITH_TIMEOUT(f->revokedTokens().contains(QStringLiteral("Bearer at-new")), test::kPatienceMs);
        QCOMPARE(f->loads, 0);
    }

    // Once the exchange has succeeded the server has a live session. Whichever later step fails,
    // the user ends signed out with that step's sentence, and the new tokens are revoked.
    void failedInstallationRevokesOnTheServer_data() {
        QTest::addColumn<int>("userStatus");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<bool>("failRemove");
        QTest::addColumn<QString>("message");
        QTest::newRow("auth service refuses the tokens") << 500 << false << false
                                                         << "The sign-in service refused the request (HTTP 500).";
        QTest::newRow("auth service answers not in HTTP")
            << 0 << false << false << "The sign-in service answered, but not in HTTP. Try again.";
        // It answered: never that it could not be reached.
        QTest::newRow("auth service answers packed")
            << -1 << false << false
            << "The sign-in service's answer could not be read. The reply came compressed in a way this app does not "
               "unpack, so none of it was used. Try again.";
        // The auth service accepts the tokens here, and the sentence comes from the store.
        QTest::newRow("store refuses the write") << 200 << true << false << "The secret store refused the request.";
        // Nothing was stored beforehand, yet a store that fails the removal still stops the
        // installation, because an older session cannot be ruled out.
        QTest::newRow("old session cannot be removed") << 200 << false << true << AuthClient::removalFailedMessage;
    }
    void failedInstallationRevokesOnTheServer() {
        QFETCH(int, userStatus);
        QFETCH(bool, failWrite);
        QFETCH(bool, failRemove);
        QFETCH(QString, message);
        f->client.configure(project, QStringLiteral("anon"));
        f->userStatus = userStatus;
        f->store.failWrite = failWrite;
        f->store.failRemove = failRemove;
        f->web.script = [](QUrl url) -> QCoro::Task<Result<QString>> { co_return callbackFor(url); };
        QCoro::waitFor(f->client.signInWithBrowser());
        QVERIFY(f->client.state().isSignedOut());
        QCOMPARE(f->client.lastError(), std::optional<QString>(message));
        // The whole list is compared, so a second revocation or one for another token would fail
        // too.
        QTRY_COMPARE_WITH_TIMEOUT(f->revokedTokens(), QStringList{QStringLiteral("Bearer at-new")}, test::kPatienceMs);
        const auto logout = f->requestsTo(QStringLiteral("/auth/v1/logout"));
        QCOMPARE(logout.first().url.host(), QStringLiteral("proj.example"));
        QCOMPARE(logout.first().url.query(), QStringLiteral("scope=local"));
    }

    // The exchange names user A, but the user endpoint names B for the same token. The sign-in
    // must fail, and no session may stay in the store.
    void installedIdentityMustMatchTheExchange() {
        f->client.configure(project, QStringLiteral("anon"));
        f->userEndpointId = userB; // the auth service names someone else
        f->web.script = [](QUrl url) -> QCoro::Task<Result<QString>> { co_return callbackFor(url); };
        QCoro::waitFor(f->client.signInWithBrowser());
        QVERIFY(f->client.state().isSignedOut());
        QCOMPARE(f->client.lastError(), std::optional<QString>(PublishClient::sessionNotSavedMessage));
        // The clean-up may still be queued when the sign-in returns, so the store and the logout
        // are both waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!f->stored(), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(f->net.count(QStringLiteral("/auth/v1/logout")) >= 1, test::kPatienceMs);
    }
};

// Supplies an event loop without needing a display; the coroutines, the waits and the queued auth
// jobs all depend on it.
QTEST_GUILESS_MAIN(PublishClientTest)
#include "PublishClientTest.moc"
