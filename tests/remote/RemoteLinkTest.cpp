/*
 * Drives RemoteLink against senders that live in the process and checks both what a call returns
 * and which requests it caused. Most of the connection tests build a FakePortals, connect a link
 * through it, then call the Mac and read the recorded requests back from the sender. Replacing the
 * sender's `answer` before connect() shapes the session exchange; replacing it afterwards shapes
 * what the Mac says. The directory reads need no link: they are static calls handed a bare
 * FakeSender. Slots ending in `_data` fill the rows that the slot of the same name fetches, one
 * run for each row.
 */
#include "RemoteFakes.h"

#include "remote/RemoteCopy.h"
#include "remote/RemoteLink.h"

#include "support/Await.h"
#include "support/Patience.h"

#include <QJsonObject>
#include <QTest>

using namespace tovrel;
using tovrel::test::FakePortals;
using tovrel::test::FakeSender;
using tovrel::test::SentRequest;
using Case = RemoteFailure::Case;

// Lets the optional failure be carried as a test-data column, where an empty optional stands for a
// row that is expected to succeed.
Q_DECLARE_METATYPE(std::optional<RemoteFailure>)

namespace {

// Lower case and with letters among its digits, so macRead can pass it in upper case and see a
// difference in the URL.
const QString kOrg = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");

// Stays an optional so that an error of another origin makes a QCOMPARE fail with nullopt instead
// of being read as some failure case.
std::optional<RemoteFailure> failureOf(const Error &error) {
    return RemoteFailure::from(error);
}

} // namespace

// The tests that send build a world or a sender of their own, so counters start at zero and the
// first token is "tok-1". FakePortals is declared before the link made from it: the link's token
// callback points into the world, so the link must be the first of the two to go.
class RemoteLinkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A refusal is built from an HTTP status, the others from a bare case. Status 0 gets a
    // sentence of its own, so "HTTP 0" is not shown. The string literals reach the QString column
    // as UTF-8, which keeps the dashes intact.
    void failureSentences_data() {
        QTest::addColumn<RemoteFailure>("failure");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("refused") << RemoteFailure::refused(418) << "The request was refused (HTTP 418).";
        QTest::newRow("not HTTP") << RemoteFailure::refused(0) << "The reply was not an HTTP answer.";
        QTest::newRow("notSignedIn") << RemoteFailure(Case::notSignedIn)
                                     << "Your Tovrel session was not accepted — sign in again, then Connect.";
        QTest::newRow("insecureAPI") << RemoteFailure(Case::insecureAPI)
                                     << "The Tovrel API address is not https, so no session is sent to it.";
        QTest::newRow("notFound") << RemoteFailure(Case::notFound) << "That Mac is not in an org you belong to.";
        QTest::newRow("notGranted") << RemoteFailure(Case::notGranted) << "That Mac's owner has not given you access yet.";
        QTest::newRow("portalUnreachable") << RemoteFailure(Case::portalUnreachable) << "That Mac cannot be reached right now.";
        QTest::newRow("noAnswer") << RemoteFailure(Case::noAnswer) << "That Mac did not answer.";
        QTest::newRow("badHost") << RemoteFailure(Case::badHost)
                                 << "The control plane's answer for that Mac could not be used.";
        QTest::newRow("badAnswer") << RemoteFailure(Case::badAnswer) << "The control plane's answer could not be read.";
        QTest::newRow("notConnected") << RemoteFailure(Case::notConnected) << "Not connected to a Mac — Connect first.";
        QTest::newRow("unauthorized") << RemoteFailure(Case::unauthorized)
                                      << "That Mac no longer accepts this session — Connect again.";
        QTest::newRow("transport") << RemoteFailure(Case::transport) << "Could not reach the network.";
        QTest::newRow("leaseLost") << RemoteFailure(Case::leaseLost)
                                   << "Control of that phone ended — click it to take control again.";
        QTest::newRow("unreadable") << RemoteFailure(Case::unreadable)
                                    << "That Mac answered, but its answer could not be read.";
    }
    // The same sentence has to come out by both routes: straight from the failure, and from
    // RemoteCopy after the failure was turned into a plain Error.
    void failureSentences() {
        QFETCH(RemoteFailure, failure);
        QFETCH(QString, sentence);
        QCOMPARE(failure.description(), sentence);
        QCOMPARE(RemoteCopy::failure(failure.toError()), sentence);
        // The case survives the trip through an Error.
        QCOMPARE(RemoteFailure::from(failure.toError()), std::optional(failure));
    }

    // Covers errors that did not start as a RemoteFailure: their own message is passed on
    // unchanged, and from() answers nullopt for them.
    void copyOfOtherErrors() {
        QCOMPARE(RemoteCopy::failure(Error(QStringLiteral("The portal answered something."), QStringLiteral("X"))),
                 QStringLiteral("The portal answered something."));
        // An Error built with no message still yields words to show, the same ones as
        // Case::transport.
        QCOMPARE(RemoteCopy::failure(Error()), QStringLiteral("Could not reach the network."));
        // Having a numeric code is not enough to be taken for a RemoteFailure; this error carries
        // -3 under another name and stays foreign.
        QCOMPARE(RemoteFailure::from(Error(QStringLiteral("x"), QStringLiteral("OrgRegistration"), -3)), std::nullopt);
    }

    // The rows pin the edges of the accepted form: two labels or more, lower-case letters, digits
    // and inner hyphens, 1 to 63 characters a label, 253 in all, and a last label that is not a
    // number.
    void hostChecks_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        const QString label63(63, QLatin1Char('a'));
        QTest::newRow("two labels") << "mac.example" << true;
        QTest::newRow("digits and hyphens") << "mac-1.farm-2.example.com" << true;
        QTest::newRow("63-character label") << label63 + ".example" << true;
        QTest::newRow("64-character label") << label63 + "a.example" << false;
        QTest::newRow("upper case") << "Mac.example.com" << false;
        QTest::newRow("single label") << "localhost" << false;
        // Has four well-formed labels, so it is not refused for lack of dots; like
        // "mac.example.42" it ends in a number.
        QTest::newRow("address") << "127.0.0.1" << false;
        QTest::newRow("numeric last label") << "mac.example.42" << false;
        QTest::newRow("hyphen first") << "-mac.example" << false;
        QTest::newRow("hyphen last") << "mac-.example" << false;
        // A regular expression that ends in `$` would accept this, because `$` also matches just
        // before a final line feed. The check has to cover the whole string.
        QTest::newRow("trailing line feed") << "mac.example\n" << false;
        QTest::newRow("port") << "mac.example:443" << false;
        QTest::newRow("empty label") << "mac..example" << false;
        // 4 labels of 63 and the last of "com": 4 * 64 + 3 = 259 bytes.
        QTest::newRow("259 bytes") << QString(label63 + ".").repeated(4) + "com" << false;
        // 3 labels of 63 and one of 57, each with its dot, then "com": 253.
        QTest::newRow("253 bytes") << QString(label63 + ".").repeated(3) + QString(57, QLatin1Char('b')) + ".com" << true;
        // One over the limit: 3 * 64 + 58 + 4 = 254. No label is longer than 63, so the total
        // length alone must refuse it.
        QTest::newRow("254 bytes") << QString(label63 + ".").repeated(3) + QString(58, QLatin1Char('b')) + ".com" << false;
    }
    // The check is static and needs no link. sessionAnswers shows the other end of it: an
    // upper-case host or one with a line feed makes connect() fail with badHost.
    void hostChecks() {
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        QCOMPARE(RemoteLink::isPortalHostname(host), accepted);
    }

    // Each text is judged by both rules, so the rows show where they part. A key may hold "-", "_"
    // and "." but not begin with "-" or "."; a token may begin with them, and may be longer.
    void keyAndTokenPatterns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("token");
        QTest::newRow("plain") << "iPhone_12.a-b" << true << true;
        QTest::newRow("hyphen first") << "-phone" << false << true;
        QTest::newRow("dot first") << ".phone" << false << true;
        // 1 + 127 = 128 characters is the longest key. The next row, 1 + 128 = 129, is too long
        // for a key and still well inside the limit for a token.
        QTest::newRow("128 characters") << "a" + QString(127, QLatin1Char('b')) << true << true;
        QTest::newRow("129 characters") << "a" + QString(128, QLatin1Char('b')) << false << true;
        QTest::newRow("space") << "a b" << false << false;
        QTest::newRow("trailing line feed") << "abc\n" << false << false;
        // "~" is the last printable ASCII character and 512 the longest token, so this row sits on
        // both edges at once. One more character, in the next row, is refused.
        QTest::newRow("512 printable") << QString(512, QLatin1Char('~')) << false << true;
        QTest::newRow("513 printable") << QString(513, QLatin1Char('x')) << false << false;
        QTest::newRow("non-ASCII") << QStringLiteral("abcé") << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void keyAndTokenPatterns() {
        QFETCH(QString, text);
        QFETCH(bool, key);
        QFETCH(bool, token);
        QCOMPARE(RemoteLink::isDeviceKey(text), key);
        QCOMPARE(RemoteLink::isSessionToken(text), token);
    }

    // The cookie column matters for the accepted bases only; the refused ones leave it empty
    // because no request goes out. The name varies: the public https host gets the `__Host-`
    // prefix, while the loopback rows use the bare name, even the one over https.
    void secureAPI_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QByteArray>("cookie");
        QTest::newRow("https") << "https://api.example.com/" << true << QByteArray("__Host-kg_session=user-token");
        QTest::newRow("https loopback") << "https://127.0.0.1:4443/" << true << QByteArray("kg_session=user-token");
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/" << true << QByteArray("kg_session=user-token");
        QTest::newRow("http localhost") << "http://localhost/" << true << QByteArray("kg_session=user-token");
        QTest::newRow("http elsewhere") << "http://api.example.com/" << false << QByteArray();
        // Without a scheme QUrl takes the whole text as a path, so there is neither a scheme nor a
        // host to accept.
        QTest::newRow("no scheme") << "api.example.com" << false << QByteArray();
        QTest::newRow("ftp") << "ftp://api.example.com/" << false << QByteArray();
    }
    // Asks the static check first and then connects with the same base, so that the check and what
    // connect() really does cannot drift apart.
    void secureAPI() {
        QFETCH(QString, base);
        QFETCH(bool, secure);
        QFETCH(QByteArray, cookie);
        QCOMPARE(RemoteLink::secureAPI(QUrl(base)), secure);
        FakePortals world;
        auto link = world.link(base);
        const Status connected = test::await(link->connect());
        if (!secure) {
            QCOMPARE(failureOf(connected.error()), std::optional(RemoteFailure(Case::insecureAPI)));
            // The base has to be judged before the user's token is fetched, not merely before it
            // is sent: the callback that counts in `tokenAsks` must not have run.
            QCOMPARE(world.tokenAsks, 0);
            QVERIFY(world.sender->sent.isEmpty());
            return;
        }
        QVERIFY(connected.ok());
        // A connect costs exactly one request, the session exchange; the Mac itself is not
        // contacted yet.
        QCOMPARE(world.sender->sent.size(), 1);
        QCOMPARE(world.sender->sent[0].header("cookie"), cookie);
    }

    // Checks the session exchange in full. The base has a path and no slash at its end, the form
    // in which plain relative URL resolution would drop "portal" instead of adding to it.
    void sessionRequest() {
        FakePortals world;
        auto link = world.link(QStringLiteral("https://api.example.com/portal"));
        QVERIFY(test::await(link->connect()).ok());
        const SentRequest &r = world.sender->sent.at(0);
        QCOMPARE(r.method, QByteArray("POST"));
        // The base keeps its path.
        QCOMPARE(r.url.toString(), QStringLiteral("https://api.example.com/portal/api/operate/session"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        // Compares the whole object, so an additional member in the request body would fail here
        // as well as a missing one.
        QCOMPARE(r.json(), (QJsonObject{{"orgId", world.orgId}, {"machineId", world.machineId}}));
        QCOMPARE(link->host(), std::optional(world.host));
        // The fake counts its sessions from 1, so the first exchange gives "tok-1".
        QCOMPARE(link->farmToken(), std::optional(QStringLiteral("tok-1")));
    }

    // An absent token and an empty one must end alike; otherwise the empty one would go out as a
    // cookie with no value.
    void signedOut_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("none") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
    }
    void signedOut() {
        QFETCH(std::optional<QString>, token);
        FakePortals world;
        // The token callback reads `userToken` when it is asked, so setting it here, before
        // connect(), is early enough.
        world.userToken = token;
        auto link = world.link();
        const Status connected = test::await(link->connect());
        QCOMPARE(failureOf(connected.error()), std::optional(RemoteFailure(Case::notSignedIn)));
        QVERIFY(world.sender->sent.isEmpty());
    }

    // Maps each answer of the control plane to the failure that connect() reports. Five statuses
    // have a case of their own, and the other refusals shown keep their number through refused().
    // A 200 is then judged by its body, the host before the token.
    void sessionAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<RemoteFailure>>("failure");
        const auto ok = std::optional<RemoteFailure>();
        auto fail = [](Case c) { return std::optional(RemoteFailure(c)); };
        QTest::newRow("good") << 200 << QByteArray(R"({"host":"mac.example.com","sessionToken":"t0k"})") << ok;
        QTest::newRow("extra members") << 200 << QByteArray(R"({"host":"mac.example.com","sessionToken":"t","x":1})") << ok;
        QTest::newRow("401") << 401 << QByteArray() << fail(Case::notSignedIn);
        QTest::newRow("403") << 403 << QByteArray() << fail(Case::notGranted);
        QTest::newRow("404") << 404 << QByteArray() << fail(Case::notFound);
        QTest::newRow("409") << 409 << QByteArray() << fail(Case::portalUnreachable);
        QTest::newRow("502") << 502 << QByteArray() << fail(Case::noAnswer);
        QTest::newRow("500") << 500 << QByteArray() << std::optional(RemoteFailure::refused(500));
        // A redirect counts as a refusal like any other status without a case of its own.
        QTest::newRow("302") << 302 << QByteArray() << std::optional(RemoteFailure::refused(302));
        QTest::newRow("not HTTP") << 0 << QByteArray() << std::optional(RemoteFailure::refused(0));
        QTest::newRow("not JSON") << 200 << QByteArray("host=mac.example.com") << fail(Case::badHost);
        // Lacks both members and is reported as badHost, which shows the order: the token is
        // looked at once the host has passed. The badAnswer rows below therefore all carry a good
        // host.
        QTest::newRow("empty object") << 200 << QByteArray("{}") << fail(Case::badHost);
        QTest::newRow("array") << 200 << QByteArray(R"([{"host":"mac.example.com"}])") << fail(Case::badHost);
        QTest::newRow("host a number") << 200 << QByteArray(R"({"host":7,"sessionToken":"t"})") << fail(Case::badHost);
        QTest::newRow("upper-case host") << 200 << QByteArray(R"({"host":"Mac.example.com","sessionToken":"t"})")
                                         << fail(Case::badHost);
        QTest::newRow("host with line feed")
            << 200 << QByteArray(R"({"host":"mac.example.com\n","sessionToken":"t"})") << fail(Case::badHost);
        QTest::newRow("host with path") << 200 << QByteArray(R"({"host":"mac.example.com/x","sessionToken":"t"})")
                                        << fail(Case::badHost);
        QTest::newRow("no token") << 200 << QByteArray(R"({"host":"mac.example.com"})") << fail(Case::badAnswer);
        QTest::newRow("token a number") << 200 << QByteArray(R"({"host":"mac.example.com","sessionToken":5})")
                                        << fail(Case::badAnswer);
        QTest::newRow("token with space") << 200 << QByteArray(R"({"host":"mac.example.com","sessionToken":"a b"})")
                                          << fail(Case::badAnswer);
        QTest::newRow("token with line feed")
            << 200 << QByteArray(R"({"host":"mac.example.com","sessionToken":"ab\n"})") << fail(Case::badAnswer);
        // One character over the 512 that isSessionToken allows. The body is pieced together
        // because the raw strings cannot repeat a character.
        QTest::newRow("token of 513") << 200
                                      << QByteArray(R"({"host":"mac.example.com","sessionToken":")") +
                                             QByteArray(513, 'x') + QByteArray(R"("})")
                                      << fail(Case::badAnswer);
    }
    // The row's answer replaces the default before connect(), so the exchange itself receives it.
    // After a failure the link must hold neither host nor token, even where the answer contained a
    // usable host, as in the "no token" row.
    void sessionAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<RemoteFailure>, failure);
        FakePortals world;
        world.sender->answer = [&](const SentRequest &) -> Result<RemoteAnswer> { return RemoteAnswer{status, body}; };
        auto link = world.link();
        const Status connected = test::await(link->connect());
        QCOMPARE(connected.ok(), !failure);
        if (failure) {
            QCOMPARE(failureOf(connected.error()), failure);
            QCOMPARE(link->host(), std::nullopt);
            QCOMPARE(link->farmToken(), std::nullopt);
        }
    }

    // A request that gets no answer at all is told apart from one that is refused with a status.
    void transportFailure() {
        FakePortals world;
        world.sender->answer = [](const SentRequest &) { return FakeSender::transport(); };
        auto link = world.link();
        QCOMPARE(failureOf(test::await(link->connect()).error()), std::optional(RemoteFailure(Case::transport)));
        // The sender would still fail with transport here. Getting notConnected instead shows that
        // phones() stops at the missing session before it reaches the sender.
        const auto listed = test::await(link->phones());
        QCOMPARE(failureOf(listed.error()), std::optional(RemoteFailure(Case::notConnected)));
    }

    // Requests to the Mac go to the host named in the session answer, over https, and identify
    // themselves by the session token.
    void portalRequests() {
        FakePortals world;
        auto link = world.link();
        QVERIFY(test::await(link->connect()).ok());
        const auto listed = test::await(link->phones());
        QVERIFY(listed.ok());
        const SentRequest &r = world.sender->sent.last();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.url.toString(), QStringLiteral("https://mac-a.example.com/api/devices"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-1"));
        // A GET has no body, so it must not announce a type for one.
        QVERIFY(r.header("content-type").isEmpty());
        // The cookie holds the user's own Tovrel session and belongs to the control plane; the Mac
        // gets the bearer token and nothing else to identify the user.
        QVERIFY(r.header("cookie").isEmpty());
    }

    // The Mac's phone list as phones() reads it: rows kept in order, rows
    // without a usable key skipped; a body that is not an object with a
    // list of objects under "devices" is an answer that could not be read
    // (`badAnswer`).
    void phoneRows_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<RemoteLink::Phone>>("phones");
        QTest::addColumn<bool>("bad");
        // Six rows go in and three come out. "b" is complete; "a" has no name and shows its key,
        // with an empty status; "-x" and the key of 129 characters are not valid keys, and one row
        // has none. For "c" the name is a number and the status a boolean, so both count as
        // missing.
        QTest::newRow("rows in order, defaults")
            << QByteArray(R"({"devices":[{"key":"b","name":"Bee","status":"ready"},{"key":"a"},)"
                          R"({"key":"-x","name":"skipped"},{"key":")" + QByteArray(129, 'k') + R"("},)"
                          R"({"name":"no key"},{"key":"c","name":7,"status":false}]})")
            << QList<RemoteLink::Phone>{{"b", "Bee", "ready"}, {"a", "a", ""}, {"c", "c", ""}} << false;
        // Zero-width spaces, an empty text and mere white space all fall back to the key, so a
        // phone is not listed with a blank name. These are ordinary string literals: the doubled
        // backslashes leave the escapes for the JSON parser to resolve.
        QTest::newRow("names that show as nothing")
            << QByteArray("{\"devices\":[{\"key\":\"a\",\"name\":\"\\u200b\\u200b\\u200b\"},{\"key\":\"b\",\"name\":\"\"},"
                          "{\"key\":\"c\",\"name\":\" \\n\"}]}")
            << QList<RemoteLink::Phone>{{"a", "a", ""}, {"b", "b", ""}, {"c", "c", ""}} << false;
        // A list without phones is a proper answer and must not be confused with the unreadable
        // bodies below.
        QTest::newRow("empty list") << QByteArray(R"({"devices":[]})") << QList<RemoteLink::Phone>{} << false;
        // Here the shape itself is wrong. Note the last entry: one element that is not an object
        // spoils the whole list, whereas an object without a usable key costs just its own row.
        const QList<std::pair<const char *, QByteArray>> unreadable = {
            {"JSON cut short", R"({"devices":[{"key":"a"},)"},
            {"not JSON", "<html>"},
            {"not an object", R"([{"key":"a"}])"},
            {"an empty object", "{}"},
            {"no devices", R"({"phones":[{"key":"a"}]})"},
            {"devices not a list", R"({"devices":{"key":"a"}})"},
            {"an element not an object", R"({"devices":[{"key":"a"},"b"]})"},
        };
        for (const auto &[name, body] : unreadable)
            QTest::newRow(name) << body << QList<RemoteLink::Phone>{} << true;
    }
    void phoneRows() {
        QFETCH(QByteArray, body);
        QFETCH(QList<RemoteLink::Phone>, phones);
        QFETCH(bool, bad);
        FakePortals world;
        auto link = world.link();
        QVERIFY(test::await(link->connect()).ok());
        // Copied after connect() and before the replacement. The new function falls back on this
        // copy; going through `sender->answer` instead would make it call itself without end.
        auto answer = world.sender->answer;
        world.sender->answer = [answer, body](const SentRequest &r) -> Result<RemoteAnswer> {
            // Swaps the phone list alone; other paths keep the answers of the default portals.
            return r.url.path() == QLatin1String("/api/devices") ? RemoteAnswer{200, body} : answer(r);
        };
        const auto listed = test::await(link->phones());
        QCOMPARE(listed.ok(), !bad);
        if (bad)
            QCOMPARE(failureOf(listed.error()), std::optional(RemoteFailure(Case::badAnswer)));
        else
            QCOMPARE(*listed, phones);
    }

    // A status from the Mac keeps its number. The cases that connect() derives from certain
    // statuses belong to the session exchange.
    void phoneListRefused() {
        FakePortals world;
        auto link = world.link();
        QVERIFY(test::await(link->connect()).ok());
        auto answer = world.sender->answer;
        world.sender->answer = [answer](const SentRequest &r) -> Result<RemoteAnswer> {
            return r.url.path() == QLatin1String("/api/devices") ? RemoteAnswer{503, {}} : answer(r);
        };
        QCOMPARE(failureOf(test::await(link->phones()).error()), std::optional(RemoteFailure::refused(503)));
    }

    // Requests refused together share one re-exchange and are all repeated.
    void oneReexchangeForConcurrentRefusals() {
        FakePortals world;
        auto link = world.link();
        QVERIFY(test::await(link->connect()).ok());
        // The Mac forgets tok-1: it now wants tok-2, which the control plane
        // hands out next.
        world.sessions = 1;
        auto answer = world.sender->answer;
        // Decides by the token text and not by the session counter: "tok-1" is refused on each Mac
        // path, a later token gets an empty object, and session requests still go to the portals'
        // own answer.
        world.sender->answer = [answer](const SentRequest &r) -> Result<RemoteAnswer> {
            if (!r.url.path().endsWith(QLatin1String("/api/operate/session")) &&
                r.header("authorization") == "Bearer tok-1")
                return RemoteAnswer{401, {}};
            if (!r.url.path().endsWith(QLatin1String("/api/operate/session")))
                return RemoteAnswer{200, "{}"};
            return answer(r);
        };
        // Set after connect(), which would otherwise wait at the gate itself. From here on
        // requests are recorded and then parked, so both calls can be sent with "tok-1" before
        // either hears of a refusal.
        world.sender->hold = true;
        // Empty until the matching call returns, which is what the wait further down looks at.
        std::optional<Result<RemoteAnswer>> a, b;
        // The lambda is a coroutine and reaches its captures through the lambda object, so that
        // object must stay alive until the coroutine ends. Keeping it in a named local does this;
        // calling a temporary lambda would not.
        auto first = [&]() -> QCoro::Task<void> {
            QCoro::Task<Result<RemoteAnswer>> calling = link->call("POST", "/api/devices/p/tap", QByteArray("{}"));
            a = co_await calling;
        };
        auto second = [&]() -> QCoro::Task<void> {
            QCoro::Task<Result<RemoteAnswer>> calling = link->call("POST", "/api/devices/p/home", QByteArray("{}"));
            b = co_await calling;
        };
        // A QCoro task starts running when it is created, so by the end of the next line both
        // calls are under way, with no event loop turn needed to launch them.
        auto runA = first();
        auto runB = second();
        // Opening the gate earlier could let the first call renew the token before the second is
        // sent, and the refusals would no longer overlap.
        QTRY_COMPARE_WITH_TIMEOUT(world.sender->waiting, 2, test::kPatienceMs);
        // Also clears `hold`, so the re-exchange and the repeated requests pass straight through
        // and need no second opening.
        world.sender->open();
        QTRY_VERIFY_WITH_TIMEOUT(a && b, test::kPatienceMs);
        QVERIFY(a->ok() && b->ok());
        QCOMPARE((*a)->status, 200);
        QCOMPARE((*b)->status, 200);
        QCOMPARE(world.sender->to(QStringLiteral("/api/operate/session")).size(), 2); // connect + one re-exchange
        // Once with "tok-1", refused, and once more with "tok-2". With the two session requests
        // that makes 2 + 2 + 2 = 6 requests in all.
        QCOMPARE(world.sender->to(QStringLiteral("/tap")).size(), 2);
        QCOMPARE(world.sender->to(QStringLiteral("/home")).size(), 2);
        QCOMPARE(world.sender->to(QStringLiteral("/tap")).last().header("authorization"), QByteArray("Bearer tok-2"));
        QCOMPARE(world.sender->to(QStringLiteral("/home")).last().header("authorization"), QByteArray("Bearer tok-2"));
        QVERIFY(link->reexchanged());
    }

    // Keeps a Mac that refuses every token from causing an endless round of exchanges. `sessions`
    // counts them: 1 after connect, 2 after the first phones(), still 2 after the second, 3 after
    // the new connect and 4 after the last phones().
    void oneReexchangePerConnect() {
        FakePortals world;
        auto link = world.link();
        QVERIFY(test::await(link->connect()).ok());
        // Every token is refused from now on.
        world.sender->answer = [&world](const SentRequest &r) -> Result<RemoteAnswer> {
            // The exchange goes on succeeding with fresh tokens; it is the Mac that refuses them.
            // This way the failures come from the spent allowance and not from a broken exchange.
            if (r.url.path().endsWith(QLatin1String("/api/operate/session"))) {
                ++world.sessions;
                return FakeSender::json(200, {{"host", world.host}, {"sessionToken", "tok-" + QString::number(world.sessions)}});
            }
            return RemoteAnswer{401, {}};
        };
        // Refused after its re-exchange too.
        QCOMPARE(failureOf(test::await(link->phones()).error()), std::optional(RemoteFailure(Case::unauthorized)));
        QCOMPARE(world.sessions, 2);
        // The one re-exchange of this connect is spent: no new session.
        QCOMPARE(failureOf(test::await(link->phones()).error()), std::optional(RemoteFailure(Case::unauthorized)));
        QCOMPARE(world.sessions, 2);
        // A new connect renews the allowance.
        QVERIFY(test::await(link->connect()).ok());
        QCOMPARE(world.sessions, 3);
        QCOMPARE(failureOf(test::await(link->phones()).error()), std::optional(RemoteFailure(Case::unauthorized)));
        QCOMPARE(world.sessions, 4);
    }

    // When the re-exchange itself fails, its own failure is what the caller gets, not
    // unauthorized, and the link gives up the session it had.
    void failedReexchangeDisconnects() {
        FakePortals world;
        auto link = world.link();
        QVERIFY(test::await(link->connect()).ok());
        world.userToken.reset(); // signed out meanwhile
        // The fake Mac accepts the token with the current count, now "tok-5", so the link's
        // "tok-1" draws a 401 and sets off the re-exchange. That one then finds no user token.
        world.sessions = 5;      // the Mac refuses tok-1
        QCOMPARE(failureOf(test::await(link->phones()).error()), std::optional(RemoteFailure(Case::notSignedIn)));
        QCOMPARE(link->host(), std::nullopt);
        QCOMPARE(link->farmToken(), std::nullopt);
        // With host and token gone, the next call ends at the missing session and does not try
        // another exchange.
        QCOMPARE(failureOf(test::await(link->phones()).error()), std::optional(RemoteFailure(Case::notConnected)));
    }

    // The directory reads.
    void orgRead() {
        // Two reads are joined here: the memberships come first, since their ids make up the
        // filter of the second read, which fetches the names.
        auto sender = std::make_shared<FakeSender>();
        sender->answer = [](const SentRequest &r) -> Result<RemoteAnswer> {
            if (r.url.path().endsWith(QLatin1String("/org_members")))
                return RemoteAnswer{200, R"([{"org_id":"5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b","role":"owner"},)"
                                         R"({"org_id":"9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a","role":"operator"}])"};
            // Names the first org twice and the second not at all. The first name, "Harbor", is
            // the one kept, and the second org comes back with nullopt for its name, still in the
            // order of the memberships.
            return RemoteAnswer{200, R"([{"id":"5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b","name":"Harbor"},)"
                                     R"({"id":"5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b","name":"Second"}])"};
        };
        const auto orgs = test::await(
            RemoteLink::fetchOrgs(QStringLiteral("https://db.example.com/base"), QStringLiteral("anon"), QStringLiteral("bear"), sender));
        QVERIFY(orgs.ok());
        QCOMPARE(*orgs, (QList<OrgRegistration::Membership>{
                            {kOrg, QStringLiteral("Harbor"), QStringLiteral("owner")},
                            {QStringLiteral("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a"), std::nullopt, QStringLiteral("operator")}}));
        QCOMPARE(sender->sent.size(), 2);
        QCOMPARE(sender->sent[0].url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://db.example.com/base/rest/v1/org_members?select=org_id,role"));
        // Both ids go into one request, joined by a comma in the order they were read. The base
        // keeps its "/base" path in both URLs.
        QCOMPARE(sender->sent[1].url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://db.example.com/base/rest/v1/orgs?select=id,name&id=in.(") + kOrg +
                     QStringLiteral(",9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a)"));
        for (const SentRequest &r : sender->sent) {
            QCOMPARE(r.method, QByteArray("GET"));
            QCOMPARE(r.header("apikey"), QByteArray("anon"));
            QCOMPARE(r.header("authorization"), QByteArray("Bearer bear"));
        }
    }

    // `requests` and `orgs` are the counts expected of the sender and of the result. Rows with 0
    // requests must be refused on the base address alone, whatever the sender would have answered.
    void orgReadEdges_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("membersStatus");
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<int>("namesStatus");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("orgs");
        QTest::addColumn<std::optional<RemoteFailure>>("failure");
        const QByteArray one = R"([{"org_id":"5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b","role":"owner"}])";
        const auto none = std::optional<RemoteFailure>();
        // Names are a nicety: their refusal with 500 leaves the membership in the result, just
        // without a name.
        QTest::newRow("names refused") << "https://db.example.com" << 200 << one << 500 << 2 << 1 << none;
        // With no ids to ask about, the second request is left out.
        QTest::newRow("no memberships") << "https://db.example.com" << 200 << QByteArray("[]") << 200 << 1 << 0 << none;
        QTest::newRow("members refused") << "https://db.example.com" << 401 << QByteArray() << 200 << 1 << 0
                                         << std::optional(RemoteFailure::refused(401));
        QTest::newRow("not HTTP") << "https://db.example.com" << 0 << QByteArray() << 200 << 1 << 0
                                  << std::optional(RemoteFailure::refused(0));
        // Stricter than secureAPI(), which accepts plain http on loopback; here the base must be
        // https wherever it points.
        QTest::newRow("http loopback") << "http://127.0.0.1:54321" << 200 << one << 200 << 0 << 0
                                       << std::optional(RemoteFailure(Case::badAnswer));
        // QUrl lowers the scheme as it parses, so a check made on the parsed URL would let this
        // through. The text as given has to begin in lower case.
        QTest::newRow("upper-case scheme") << "HTTPS://db.example.com" << 200 << one << 200 << 0 << 0
                                           << std::optional(RemoteFailure(Case::badAnswer));
        QTest::newRow("not a URL") << "https://db example" << 200 << one << 200 << 0 << 0
                                   << std::optional(RemoteFailure(Case::badAnswer));
    }
    void orgReadEdges() {
        QFETCH(QString, base);
        QFETCH(int, membersStatus);
        QFETCH(QByteArray, members);
        QFETCH(int, namesStatus);
        QFETCH(int, requests);
        QFETCH(int, orgs);
        QFETCH(std::optional<RemoteFailure>, failure);
        auto sender = std::make_shared<FakeSender>();
        sender->answer = [&](const SentRequest &r) -> Result<RemoteAnswer> {
            if (r.url.path().endsWith(QLatin1String("/org_members")))
                return RemoteAnswer{membersStatus, members};
            return RemoteAnswer{namesStatus, R"([{"id":"5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b","name":"Harbor"}])"};
        };
        const auto read = test::await(RemoteLink::fetchOrgs(base, QStringLiteral("anon"), QStringLiteral("bear"), sender));
        // Compared before the result is looked at, so that the failing rows have their request
        // count checked too.
        QCOMPARE(sender->sent.size(), requests);
        QCOMPARE(read.ok(), !failure);
        if (failure) {
            QCOMPARE(failureOf(read.error()), failure);
            return;
        }
        QCOMPARE(read->size(), orgs);
        // The one row that yields an org is the one whose names were refused, hence no name. The
        // guard also keeps first() off an empty list.
        if (orgs)
            QCOMPARE(read->first().orgName, std::nullopt);
    }

    // The base ends in a slash here, and the expected URL shows that it is not doubled.
    void macRead() {
        auto sender = std::make_shared<FakeSender>();
        sender->answer = [](const SentRequest &) -> Result<RemoteAnswer> {
            // The row has no creation time and an `org_id` that is no UUID, and it is still read:
            // neither is required for a Mac to be listed.
            return RemoteAnswer{200, R"([{"id":"0d5b7c3a-1e2f-4a6b-8c9d-0e1f2a3b4c5d","org_id":"x","name":"Studio"}])"};
        };
        const auto macs = test::await(RemoteLink::fetchMacs(QStringLiteral("https://db.example.com/"), QStringLiteral("anon"),
                                                            QStringLiteral("bear"), kOrg.toUpper(), sender));
        QVERIFY(macs.ok());
        QCOMPARE(macs->size(), 1);
        QCOMPARE(macs->first().name, QStringLiteral("Studio"));
        QCOMPARE(sender->sent.size(), 1);
        // The id goes out in lower case.
        QCOMPARE(sender->sent[0].url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://db.example.com/rest/v1/machines?select=id,org_id,name,created_at&org_id=eq.") +
                     kOrg + QStringLiteral("&order=name.asc"));
        QCOMPARE(sender->sent[0].header("apikey"), QByteArray("anon"));
    }

    // `remoteFailure` tells whether the error must convert back to a RemoteFailure; false marks an
    // error that arose in the row parser.
    void macReadRefusals_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("orgId");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("remoteFailure");
        // Placed in the URL as it stands, the "&select=*" would become a query item of its own.
        // The id is checked for its form first, so no request is made.
        QTest::newRow("org id not a UUID") << "https://db.example.com" << "org-1&select=*" << 200 << QByteArray("[]") << 0 << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:5000" << kOrg << 200 << QByteArray("[]") << 0 << true;
        QTest::newRow("refused") << "https://db.example.com" << kOrg << 403 << QByteArray() << 1 << true;
        // The row parser's own failure comes back as it is.
        QTest::newRow("bad rows") << "https://db.example.com" << kOrg << 200 << QByteArray(R"([{"name":"x"}])") << 1 << false;
    }
    void macReadRefusals() {
        QFETCH(QString, base);
        QFETCH(QString, orgId);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QFETCH(bool, remoteFailure);
        auto sender = std::make_shared<FakeSender>();
        sender->answer = [&](const SentRequest &) -> Result<RemoteAnswer> { return RemoteAnswer{status, body}; };
        const auto read = test::await(RemoteLink::fetchMacs(base, QStringLiteral("anon"), QStringLiteral("bear"), orgId, sender));
        QVERIFY(!read.ok());
        QCOMPARE(sender->sent.size(), requests);
        // Compares only whether there is a RemoteFailure, not which case it is.
        QCOMPARE(failureOf(read.error()).has_value(), remoteFailure);
        // Whatever the origin of the error, there must be a sentence to show the user.
        QVERIFY(!RemoteCopy::failure(read.error()).isEmpty());
    }
};

// Runs the slots under a QCoreApplication, which supplies the event loop that the awaits and timed
// waits need, without a display. The moc include has to follow because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(RemoteLinkTest)
#include "RemoteLinkTest.moc"
