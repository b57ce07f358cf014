/*
 * Runs a FarmClient against a fake HTTP server and checks both what goes out and what comes back:
 * how paths are built and refused, how the token header is sent and read again, and how statuses,
 * bodies and broken transfers turn into results. Before every row, init() builds a new server,
 * secret store, clock, token and client, wired so that a token put into the store reaches the
 * client through the token's cache. A test sets the server's replies per path, awaits a client
 * call, then looks at the result and at the requests the server recorded. Slots ending in _data
 * supply the rows for the slot they are named after.
 */
#include "core/Clock.h"
#include "farm/DeviceContextRecord.h"
#include "farm/DevicesResponse.h"
#include "farm/FarmClient.h"
#include "farm/FarmToken.h"
#include "farm/FarmTokenError.h"
#include "farm/OkResponse.h"
#include "farm/SecretFarmTokenItem.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTest>

// Test columns keep their values in a QVariant, so the meta-type system has to know the reply type
// before addColumn and QFETCH can use it. The macro must stand at global scope, hence the full
// name.
Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

using namespace tovrel;
using namespace tovrel::test;

namespace {

// Filled by capture(). It lives outside the test class because a Qt message handler is a plain
// function pointer and can carry no state of its own.
QStringList captured;
void capture(QtMsgType, const QMessageLogContext &, const QString &msg) {
    captured.append(msg);
}

// The smallest body the tests accept as a good fleet: the "devices" key is there and its list is
// empty.
FakeHttpReply emptyFleet() {
    return FakeHttpReply::json(200, QJsonObject{{QStringLiteral("devices"), QJsonArray{}}});
}

} // namespace

class FarmRequestsTest : public QObject {
    Q_OBJECT

    FakeHttpServer *server = nullptr;
    // The token is built on this store and finds what a test puts here after init(), so the store
    // has to live at least as long as the token.
    MemorySecretStore *secrets = nullptr;
    Preferences *prefs = nullptr;
    ManualClock *clock = nullptr;
    FarmToken *token = nullptr;
    FarmClient *client = nullptr;

    // Writes straight into the store's map, under the default service and account, so the token's
    // cache is not told of the change. The 401 test depends on that to get a stale header.
    void putToken(const QByteArray &t) {
        secrets->items.insert(MemorySecretStore::key(SecretFarmTokenItem::defaultService, SecretFarmTokenItem::defaultAccount), t);
    }
    // The result shows only how the whole call ended. A retry inside the client is visible in
    // server->requests() alone, which is why the callers count requests as well.
    Result<DevicesResponse> getDevices() { return await(client->get<DevicesResponse>(QStringLiteral("devices"))); }

private Q_SLOTS:
    // Runs before each row, so no request, token or cached header carries over from one row to the
    // next.
    void init() {
        server = new FakeHttpServer;
        QVERIFY(server->listen());
        secrets = new MemorySecretStore;
        prefs = new Preferences;
        clock = new ManualClock;
        token = new FarmToken(std::make_unique<SecretFarmTokenItem>(*secrets), *prefs, *clock);
        FarmClient::Ports ports;
        // The client is handed the token's own cache, not one of its own: a test that reads the
        // header through token->cache() therefore sets what the client sends next.
        ports.tokens = &token->cache();
        ports.clock = clock;
        client = new FarmClient(server->baseUrl(), ports);
    }
    // The reverse of init(): the client goes before the cache and the clock it was given pointers
    // to, and the token before the store, preferences and clock it was built on.
    void cleanup() {
        delete client;
        delete token;
        delete clock;
        delete prefs;
        delete secrets;
        delete server;
    }

    // url() only computes, so neither client here needs a daemon. A base with a path keeps it:
    // "devices/k1/roam" below ".../api/" becomes "/api/devices/k1/roam".
    void resolvesPathsBelowTheBase() {
        FarmClient farm;
        QCOMPARE(farm.base(), QUrl(QStringLiteral("http://127.0.0.1:8700/")));
        QCOMPARE(*farm.url(QStringLiteral("jobs?limit=200")), QUrl(QStringLiteral("http://127.0.0.1:8700/jobs?limit=200")));
        FarmClient nested(QUrl(QStringLiteral("http://127.0.0.1:8700/api/")));
        QCOMPARE(nested.url(QStringLiteral("devices/") + FarmClient::segment(QStringLiteral("k1")) + QStringLiteral("/roam"))->toString(),
                 QStringLiteral("http://127.0.0.1:8700/api/devices/k1/roam"));
    }

    // Outside values stay one segment, whatever they hold.
    void segmentsStayInPlace_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        // Hyphen, underscore, dot and tilde are unreserved in a URL, so this key passes through
        // unchanged.
        QTest::newRow("plain") << QStringLiteral("iphone-12_a.b~") << QStringLiteral("/devices/iphone-12_a.b~/lease");
        // Left raw, the slash would begin another segment, the question mark a query and the hash
        // a fragment. They become %2F, %3F and %23.
        QTest::newRow("slash and query") << QStringLiteral("a/b?c#d") << QStringLiteral("/devices/a%2Fb%3Fc%23d/lease");
        // Escapes are made from UTF-8 bytes: "é" is the two bytes C3 A9 and the space is 20, which
        // gives "%C3%A9%20x".
        QTest::newRow("space and unicode") << QStringLiteral("é x") << QStringLiteral("/devices/%C3%A9%20x/lease");
    }
    void segmentsStayInPlace() {
        QFETCH(QString, key);
        QFETCH(QString, path);
        const QString p = QStringLiteral("devices/") + FarmClient::segment(key) + QStringLiteral("/lease");
        const Result<QUrl> u = client->url(p);
        QVERIFY(u.ok());
        // Compared in the encoded form, because a fully decoded path could not tell an escaped
        // slash from a real separator.
        QCOMPARE(u->path(QUrl::FullyEncoded), path);
        QCOMPARE(u->port(), int(server->port()));
        // And the daemon sees exactly that path.
        server->setDefault(path, FakeHttpReply::json(200, QJsonObject{}));
        QCOMPARE(await(client->postLease(p, {})).status, 200);
        QCOMPARE(server->requests().last().path, path);
    }

    void refusesPathsThatLeaveTheDaemon() {
        QVERIFY(!client->url(QStringLiteral("//example.com/devices")).ok());
        QVERIFY(!client->url(QStringLiteral("http://example.com/devices")).ok());
        // A raw space is refused, not repaired: outside values have to go through segment() first,
        // which would have made it "%20".
        QVERIFY(!client->url(QStringLiteral("devices/a b")).ok());
        // A key of "." or ".." must not resolve to another resource.
        QVERIFY(!client->url(QStringLiteral("devices/") + FarmClient::segment(QStringLiteral("..")) + QStringLiteral("/lease")).ok());
        QVERIFY(!client->url(QStringLiteral("devices/") + FarmClient::segment(QStringLiteral(".")) + QStringLiteral("/lease")).ok());
        // A caller of get() meets the same refusal as an ordinary failed result, and the empty
        // request list shows that it came before anything was sent.
        const auto r = await(client->get<DevicesResponse>(QStringLiteral("//example.com/x")));
        QVERIFY(!r.ok());
        QVERIFY(server->requests().isEmpty());
    }

    // A phone whose key cannot name it in a path ("", ".", ".."): every
    // request about it is refused before it leaves, and its failure says
    // why, in the place the operation reports to.
    void aKeyThatCannotBeSentSaysWhy_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("why");
        const QString dots = QStringLiteral("\u201C..\u201D cannot be put in a farm request.");
        const QString dot = QStringLiteral("\u201C.\u201D cannot be put in a farm request.");
        const QString empty = QStringLiteral("An empty name cannot be put in a farm request.");
        // Eleven operations with five keys each make 55 rows. The expected sentence names the
        // piece that cannot be sent, not the whole key: "a/../b" fails for its "..", and "x/" for
        // the empty piece after the slash.
        for (const char *operation : {"action", "delete", "devmode", "context", "save context", "roam control",
                                      "roam pin", "roam route", "roam home", "roam restore", "joystick"}) {
            QTest::addRow("%s, \"..\"", operation) << QString::fromLatin1(operation) << ".." << dots;
            QTest::addRow("%s, \".\"", operation) << QString::fromLatin1(operation) << "." << dot;
            QTest::addRow("%s, empty", operation) << QString::fromLatin1(operation) << "" << empty;
            QTest::addRow("%s, \"a/../b\"", operation) << QString::fromLatin1(operation) << "a/../b" << dots;
            QTest::addRow("%s, \"x/\"", operation) << QString::fromLatin1(operation) << "x/" << empty;
        }
    }
    void aKeyThatCannotBeSentSaysWhy() {
        QFETCH(QString, operation);
        QFETCH(QString, key);
        QFETCH(QString, why);
        // Braced arguments are made here, not inside the co_await: g++ 12
        // cannot take them there.
        const DeviceContextRecord record{QStringLiteral("role"), {}, {}};
        const QList<RoamFormat::CoordinatePair> route{{40.7, -74.0}, {40.8, -74.1}};
        // The lambda is a named local because a coroutine lambda reaches its captures through the
        // lambda object, which must still exist whenever the coroutine resumes. The last branch
        // takes any word not matched above it, so an operation added to the rows needs its own
        // branch or it would run the joystick.
        const auto run = [&]() -> QCoro::Task<void> {
            if (operation == QLatin1String("action"))
                co_await client->deviceAction(key, QStringLiteral("reboot"));
            else if (operation == QLatin1String("delete"))
                co_await client->deleteDevice(key);
            else if (operation == QLatin1String("devmode"))
                co_await client->enableDevmode(key);
            else if (operation == QLatin1String("context"))
                co_await client->fetchDeviceContext(key);
            else if (operation == QLatin1String("save context"))
                co_await client->saveDeviceContext(key, record);
            else if (operation == QLatin1String("roam control"))
                co_await client->roamControl(key, QStringLiteral("pause"));
            else if (operation == QLatin1String("roam pin"))
                co_await client->sendRoamPin(key, 40.7, -74.0, QStringLiteral("Pier"), false, QString());
            else if (operation == QLatin1String("roam route"))
                co_await client->sendRoamRoute(key, route, QStringLiteral("walk"), 5.0, QStringLiteral("Pier"), false);
            else if (operation == QLatin1String("roam home"))
                co_await client->sendRoamHome(key, QStringLiteral("Home"), 40.7, -74.0);
            else if (operation == QLatin1String("roam restore"))
                co_await client->roamRestore(key);
            else
                co_await client->roamJoystick(key, 90.0, 5.0);
        };
        await(run());
        QVERIFY(server->requests().isEmpty());
        // Only the end of the line is compared, since each operation puts its own prefix before
        // the colon.
        QVERIFY2(client->lastError() && client->lastError()->endsWith(QStringLiteral(": ") + why),
                 qPrintable(client->lastError().value_or(QStringLiteral("(no error)"))));
    }

    // The key check asks what the path builder asks: a key it lets through
    // makes a path the builder sends, and a key the builder refuses is
    // refused before anything is tried (Take control said nothing for these).
    void theKeyCheckIsTheBuildersOwn_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("plain") << "farm-01" << true;
        // A key is judged piece by piece between its slashes. "a/b" has two good pieces, "a..b"
        // and "..." are ordinary names, while a piece that is empty, "." or ".." spoils the whole
        // key, as in "a//b" or "../b".
        QTest::newRow("a slash inside") << "a/b" << true;
        QTest::newRow("spaces and percent") << "my phone 100%" << true;
        QTest::newRow("dots in a name") << "a..b" << true;
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("\".\"") << "." << false;
        QTest::newRow("\"..\"") << ".." << false;
        QTest::newRow("a step up inside") << "a/../b" << false;
        QTest::newRow("a step up first") << "../b" << false;
        QTest::newRow("a step here inside") << "a/./b" << false;
        QTest::newRow("ends in a slash") << "x/" << false;
        QTest::newRow("begins with a slash") << "/x" << false;
        QTest::newRow("two slashes") << "a//b" << false;
    }
    void theKeyCheckIsTheBuildersOwn() {
        QFETCH(QString, key);
        QFETCH(bool, sendable);
        const std::optional<QString> refusal = FarmClient::keyRefusal(key);
        QCOMPARE(!refusal.has_value(), sendable);
        // Several tails are tried so that the agreement between check and builder does not hang on
        // what follows the key.
        for (const char *tail : {"/lease", "/reboot", "/roam/pin", "/context"})
            QCOMPARE(client->url(QStringLiteral("devices/") + FarmClient::segment(key) + QLatin1String(tail)).ok(),
                     sendable);
        // This sentence quotes the key whole, so "a/../b" appears in full, unlike the operations'
        // lines that quote the piece. The empty key is left out because there is nothing to quote.
        if (refusal && !key.isEmpty())
            QCOMPARE(*refusal, QStringLiteral("This phone\u2019s key \u201C") + key +
                                   QStringLiteral("\u201D cannot be put in a farm request."));
    }

    void retriesOnceAfter401WithTheHeaderReadAgain() {
        putToken("first");
        // Reading the header here puts "Bearer first" into the cache. Without it the client would
        // read "second" for its first request and no stale header would ever be sent.
        QCOMPARE(*await(token->cache().header()), std::optional<QString>(QStringLiteral("Bearer first")));
        putToken("second"); // the farm's token changed; the cache still holds the old one
        // A queued reply is used once and then the default takes over: the first request gets the
        // 401 and the second the empty fleet.
        server->enqueue(QStringLiteral("/devices"), FakeHttpReply::json(401, QJsonObject{}));
        server->setDefault(QStringLiteral("/devices"), emptyFleet());

        const auto r = getDevices();
        QVERIFY2(r.ok(), qPrintable(r.message()));
        QCOMPARE(server->requests().size(), 2);
        QCOMPARE(server->requests()[0].header("Authorization"), QByteArray("Bearer first"));
        QCOMPARE(server->requests()[1].header("Authorization"), QByteArray("Bearer second"));
    }

    // The row without a token shows that the request still goes out, and is still tried a second
    // time, with no Authorization header at all.
    void twice401IsRejected_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("with a token") << QByteArray("tok");
        QTest::newRow("without a token") << QByteArray();
    }
    void twice401IsRejected() {
        QFETCH(QByteArray, stored);
        if (!stored.isEmpty())
            putToken(stored);
        server->setDefault(QStringLiteral("/devices"), FakeHttpReply::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("bad token")}}));
        const auto r = getDevices();
        QVERIFY(!r.ok());
        // The caller can recognise the token case by itself, whatever text the daemon put beside
        // its 401.
        QCOMPARE(farmtoken::errorCase(r.error()), FarmTokenError::rejected);
        // The default would answer 401 for ever, so a count of two shows that the retry is not
        // repeated.
        QCOMPARE(server->requests().size(), 2);
        for (const auto &req : server->requests())
            QCOMPARE(req.hasHeader("Authorization"), !stored.isEmpty());
    }

    void unreadableTokenSendsNothing() {
        // The pending mark in the preferences is enough to hold the request back; the failure is
        // the token's own and nothing reaches the server.
        prefs->setValue(FarmTokenStore::pendingKey, true);
        const auto r = getDevices();
        QCOMPARE(farmtoken::errorCase(r.error()), FarmTokenError::changePending);
        QVERIFY(server->requests().isEmpty());
    }

    void failedStatuses_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::newRow("500 with error text")
            << FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("queue is locked")}})
            << QStringLiteral("queue is locked") << 500;
        // The body has no JSON error text to show, so the message falls back to "HTTP " and the
        // status.
        QTest::newRow("502 with HTML") << FakeHttpReply::raw(502, "<html><body>Bad Gateway</body></html>", "text/html")
                                       << QStringLiteral("HTTP 502") << 502;
        // An "error" that is not a string is passed over: the message is "HTTP 404", not "17".
        QTest::newRow("404 with numeric error") << FakeHttpReply::json(404, QJsonObject{{QStringLiteral("error"), 17}})
                                                << QStringLiteral("HTTP 404") << 404;
        QTest::newRow("400 with empty body") << FakeHttpReply::raw(400, {}) << QStringLiteral("HTTP 400") << 400;
        // A redirect is a failure and is never followed.
        FakeHttpReply redirect = FakeHttpReply::json(302, QJsonObject{{QStringLiteral("devices"), QJsonArray{}}});
        // The redirect's body is itself a good fleet, so only the status can make this row fail.
        redirect.headers.append({QByteArrayLiteral("Location"), QByteArrayLiteral("/elsewhere")});
        QTest::newRow("302 is not followed") << redirect << QStringLiteral("HTTP 302") << 302;
    }
    void failedStatuses() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, message);
        QFETCH(int, code);
        server->setDefault(QStringLiteral("/devices"), reply);
        // The redirect's target would answer well. Had it been followed, the result would be a
        // success and the server would have seen two requests.
        server->setDefault(QStringLiteral("/elsewhere"), emptyFleet());
        const auto r = getDevices();
        QVERIFY(!r.ok());
        QCOMPARE(r.error().domain, QStringLiteral("FarmAPI"));
        QCOMPARE(r.error().code, code);
        QCOMPARE(r.error().message, message);
        // One request: these statuses are not tried again, unlike a 401.
        QCOMPARE(server->requests().size(), 1);
    }

    void nullAndEmptyBodies() {
        // JSON null is an answer that says "nothing there": getOptional() succeeds without a
        // value, while get() has nothing to decode and fails.
        server->setDefault(QStringLiteral("/runs/4"), FakeHttpReply::json(200, QJsonValue::Null));
        const auto optional = await(client->getOptional<OkResponse>(QStringLiteral("runs/4")));
        QVERIFY2(optional.ok(), qPrintable(optional.message()));
        QVERIFY(!optional->has_value());
        QVERIFY(!await(client->get<OkResponse>(QStringLiteral("runs/4"))).ok());

        server->setDefault(QStringLiteral("/runs/5"), FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}));
        const auto present = await(client->getOptional<OkResponse>(QStringLiteral("runs/5")));
        QVERIFY(present.ok() && present->has_value() && (*present)->ok);

        // An empty body is not JSON at all, so it fails in both forms and is never taken for null.
        server->setDefault(QStringLiteral("/runs/6"), FakeHttpReply::raw(200, {}));
        QVERIFY(!await(client->getOptional<OkResponse>(QStringLiteral("runs/6"))).ok());
        QVERIFY(!await(client->get<OkResponse>(QStringLiteral("runs/6"))).ok());
    }

    void postAndGetHeaders() {
        putToken("tok");
        server->setDefault(QStringLiteral("/devices/k1/restart"), FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}));
        server->setDefault(QStringLiteral("/devices"), emptyFleet());

        QVERIFY(await(client->post<OkResponse>(QStringLiteral("devices/k1/restart"))).ok());
        const QJsonObject body{{QStringLiteral("dry_run"), true}};
        QVERIFY(await(client->post<OkResponse>(QStringLiteral("devices/k1/restart"), body)).ok());
        QVERIFY(getDevices().ok());

        const auto posts = server->requestsFor(QStringLiteral("/devices/k1/restart"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].method, QByteArray("POST"));
        // A post without a body argument still sends an empty JSON object.
        QCOMPARE(posts[0].body, QByteArray("{}"));
        QCOMPARE(posts[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(posts[1].body, QByteArray("{\"dry_run\":true}"));
        QCOMPARE(posts[1].header("Authorization"), QByteArray("Bearer tok"));

        const FakeHttpRequest get = server->requestsFor(QStringLiteral("/devices")).first();
        QCOMPARE(get.method, QByteArray("GET"));
        QVERIFY(!get.hasHeader("Content-Type"));
        QVERIFY(get.body.isEmpty());
        QCOMPARE(get.header("Authorization"), QByteArray("Bearer tok"));
    }

    void transportFailureIsAnError() {
        // The connection ends without a reply, so there is no status to report and the error must
        // not carry the domain that failedStatuses() expects for HTTP failures.
        server->setDefault(QStringLiteral("/devices"), FakeHttpReply::drop());
        const auto r = getDevices();
        QVERIFY(!r.ok());
        QVERIFY(!r.error().message.isEmpty());
        QVERIFY(r.error().domain != QStringLiteral("FarmAPI"));
    }

    // A reply cut short or stalled after its status line is a failed
    // transfer, whatever the status said: a decoded read fails with the
    // transport's words and a lease call sees no HTTP reply at all.
    void failedTransferIsNeverAnAnswer_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("message"); // empty: the platform's own text
        // 50 bytes promised; the first 12 are a whole JSON object on their own.
        const QByteArray body = QByteArray("{\"ok\":true}") + QByteArray(39, ' ');
        // The object is 11 bytes and 39 spaces bring it to 50. Cut at 12, the client holds the
        // object and one space, which would decode well if the missing 38 bytes were overlooked.
        const FakeHttpReply whole = FakeHttpReply::raw(200, body, "application/json");
        QTest::newRow("cut short") << FakeHttpReply::truncated(whole, 12) << QString();
        QTest::newRow("stalled in the body") << FakeHttpReply::stalled(whole, 12) << QStringLiteral("The request timed out.");
        QTest::newRow("stalled after the headers") << FakeHttpReply::stalled(whole, 0)
                                                   << QStringLiteral("The request timed out.");
        // The 409 has already arrived when the body stalls, yet the timeout is what counts and the
        // status is dropped.
        QTest::newRow("stalled error status") << FakeHttpReply::stalled(FakeHttpReply::raw(409, body), 12)
                                              << QStringLiteral("The request timed out.");
    }
    void failedTransferIsNeverAnAnswer() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, message);
        FarmClient::Ports ports;
        // A short limit keeps the stalled rows quick. It is handed over at construction, so this
        // test needs a client of its own.
        ports.transferTimeoutMs = 300;
        FarmClient farm(server->baseUrl(), ports);
        server->setDefault(QStringLiteral("/devices/k1/release"), reply);
        server->setDefault(QStringLiteral("/devices/k1/lease"), reply);

        const Result<OkResponse> posted = await(farm.post<OkResponse>(QStringLiteral("devices/k1/release")));
        QVERIFY(!posted.ok());
        QCOMPARE(posted.error().domain, QStringLiteral("Network"));
        if (message.isEmpty())
            QVERIFY(!posted.error().message.isEmpty());
        else
            QCOMPARE(posted.error().message, message);

        const LeaseAPIResult lease = await(farm.postLease(QStringLiteral("devices/k1/lease"), {}));
        // Status 0 stands for "no HTTP reply". It holds for the stalled 409 too, so a caller
        // cannot mistake a broken transfer for an answer about the lease.
        QCOMPARE(lease.status, 0);
        QVERIFY(lease.json.isEmpty());
    }

    // A lease call has no failure to hand back: the caller gets a status and an object. Each
    // setDefault() below replaces the one before it, as all steps but the last use the same server
    // and path.
    void postLeaseNeverFails() {
        server->setDefault(QStringLiteral("/devices/k1/lease"),
                           FakeHttpReply::json(409, QJsonObject{{QStringLiteral("holder"), QStringLiteral("other-mac")}}));
        const LeaseAPIResult held = await(client->postLease(QStringLiteral("devices/k1/lease"), LeaseJSON{{QStringLiteral("ttl"), 30}}));
        QCOMPARE(held.status, 409);
        QCOMPARE(held.json, (QJsonObject{{QStringLiteral("holder"), QStringLiteral("other-mac")}}));
        QCOMPARE(server->requests().last().body, QByteArray("{\"ttl\":30}"));
        QCOMPARE(server->requests().last().header("Content-Type"), QByteArray("application/json"));

        // Good JSON that is not an object keeps its status but leaves the object empty.
        server->setDefault(QStringLiteral("/devices/k1/lease"), FakeHttpReply::raw(200, "[1,2]"));
        const LeaseAPIResult notObject = await(client->postLease(QStringLiteral("devices/k1/lease"), {}));
        QCOMPARE(notObject.status, 200);
        QVERIFY(notObject.json.isEmpty());

        server->setDefault(QStringLiteral("/devices/k1/lease"), FakeHttpReply::json(401, QJsonObject{{QStringLiteral("a"), 1}}));
        const LeaseAPIResult refused = await(client->postLease(QStringLiteral("devices/k1/lease"), {}));
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.json.value(QStringLiteral("a")).toInt(), 1);

        // An answer not in HTTP has no status to hand on: as no reply at all.
        server->setDefault(QStringLiteral("/devices/k1/lease"),
                           FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"));
        const LeaseAPIResult notHttp = await(client->postLease(QStringLiteral("devices/k1/lease"), {}));
        QCOMPARE(notHttp.status, 0);
        QVERIFY(notHttp.json.isEmpty());

        // The address is taken while the server still listens; once it is closed, the new client
        // aims at a port where nobody answers.
        const QUrl closed = server->baseUrl();
        server->close();
        FarmClient gone(closed);
        const LeaseAPIResult none = await(gone.postLease(QStringLiteral("devices/k1/lease"), {}));
        QCOMPARE(none.status, 0);
        QVERIFY(none.json.isEmpty());
    }

    void tokenNeverReachesTheLog() {
        putToken("very-secret-token");
        // The 401 sends the client through its retry as well, so the lines logged on that way are
        // checked too.
        server->enqueue(QStringLiteral("/devices"), FakeHttpReply::json(401, QJsonObject{}));
        server->setDefault(QStringLiteral("/devices"), emptyFleet());
        // Debug lines are switched on for these categories, since lines that are filtered out
        // would never reach capture().
        QLoggingCategory::setFilterRules(QStringLiteral("io.quorvane.kestrelgrove.*=true\nqt.network.*=true"));
        captured.clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        const bool ok = getDevices().ok();
        // The old handler and rules go back before the first check, because a failing QVERIFY
        // returns at once and would leave capture() installed for the tests that follow.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(ok);
        // Without any captured line the loop below would pass while checking nothing.
        QVERIFY(!captured.isEmpty());
        for (const QString &line : std::as_const(captured)) {
            QVERIFY2(!line.contains(QLatin1String("very-secret-token")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("Authorization"), Qt::CaseInsensitive), qPrintable(line));
        }
    }
};


// The client and the fake server need an event loop but no display. The class is declared in a
// .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(FarmRequestsTest)
#include "FarmRequestsTest.moc"
