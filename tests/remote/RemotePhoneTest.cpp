/*
 * Drives RemotePhone from claiming a lease through heartbeats and gestures to giving the lease
 * back, with requests answered by a fake sender and heartbeat waits parked in a fake sleeper. Each
 * test builds its own Bench, which answers session and lease requests itself and passes other
 * paths to a portal function the test may replace. The test then awaits calls on the phone and
 * checks the recorded requests, the phone's state and the failures collected in lost. Where calls
 * must overlap, the test sets hold on the sender, starts a claim in a coroutine and lets the
 * answers go with open().
 */
#include "RemoteFakes.h"

#include "remote/RemoteLink.h"
#include "remote/RemotePhone.h"
#include "screens/HeldLeases.h"

#include "support/Await.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace tovrel;
using tovrel::test::FakeSender;
using tovrel::test::ParkingSleeper;
using tovrel::test::SentRequest;
using Case = RemoteFailure::Case;
using namespace std::chrono_literals;

// gestureAnswers has a column of this type, and QTest stores columns by their metatype.
Q_DECLARE_METATYPE(std::optional<RemoteFailure>)

namespace {

// A connected link to a Mac whose portal leases "phone-1" and answers each
// request through `portal`.
struct Bench {
    // Shared with the link, so a test can still change answer or hold after construction and read
    // everything the link has sent.
    std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
    // A heartbeat's wait parks here until a test calls wake(), so intervals are checked by the
    // duration asked for and not by the clock.
    ParkingSleeper sleeper;
    HeldLeases leases;
    std::shared_ptr<RemoteLink> link;
    QList<RemoteFailure> lost;
    // The values L-1 and 7 come back in the expected requests of later tests, and a ttl of 60
    // gives a heartbeat every 20 seconds.
    QByteArray leaseAnswer = R"({"lease_id":"L-1","epoch":7,"ttl":60})";
    // Receives whatever is neither a session nor a lease request: heartbeats, gestures and
    // releases. It accepts them unless a test puts in its own function.
    std::function<Result<RemoteAnswer>(const SentRequest &)> portal = [](const SentRequest &) {
        return Result<RemoteAnswer>(RemoteAnswer{200, "{}"});
    };

    Bench() {
        // Looks portal and leaseAnswer up through this at each request, so replacing them later
        // takes effect. For the same reason a Bench must stay where it was built.
        sender->answer = [this](const SentRequest &r) -> Result<RemoteAnswer> {
            const QString path = r.url.path();
            if (path.endsWith(QLatin1String("/api/operate/session")))
                return FakeSender::json(200, {{"host", "mac-a.example.com"}, {"sessionToken", "tok"}});
            // The answer doesn't depend on the phone in the path, so two phones of one Bench are
            // both granted L-1.
            if (path.endsWith(QLatin1String("/lease")))
                return RemoteAnswer{200, leaseAnswer};
            return portal(r);
        };
        link = RemoteLink::make(QUrl(QStringLiteral("https://api.example.com/")), QStringLiteral("org"), QStringLiteral("mac"),
                                []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("user"); }, sender);
        // Waits for the session answer, so that a test starts with the host and token that later
        // requests are built from.
        test::await(link->connect());
    }

    // Gives a null pointer for a key that RemotePhone refuses. The failure callback writes to this
    // Bench, so the Bench has to outlive the phone; tests declare it first.
    std::shared_ptr<RemotePhone> phone(const QString &key = QStringLiteral("phone-1")) {
        return RemotePhone::make(key, link, [this](RemoteFailure f) { lost.append(f); }, sleeper, &leases);
    }
    // Claims with a click on the phone's own key, the only click a phone accepts. A refused claim
    // gives null, so a test that needs the lease can check the pointer.
    std::shared_ptr<RemotePhone> held() {
        auto p = phone();
        if (!test::await(p->claim(RemoteClick{p->key()})))
            return nullptr;
        return p;
    }
    QList<SentRequest> requests(const QString &ending) const { return sender->to(ending); }
};

} // namespace

class RemotePhoneTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The key becomes part of the request path. Letters, digits, dots, underscores and dashes
    // pass; a space, a leading dash and a length of 129 characters (one "a" and 128 "b") don't.
    void keys() {
        Bench bench;
        QVERIFY(bench.phone(QStringLiteral("a.b_c-1")));
        QVERIFY(!bench.phone(QStringLiteral("a b")));
        QVERIFY(!bench.phone("a" + QString(128, QLatin1Char('b'))));
        QVERIFY(!bench.phone(QStringLiteral("-a")));
    }

    void claimRequest() {
        Bench bench;
        auto phone = bench.held();
        QVERIFY(phone);
        // value(0) gives a default request if none was sent, so the comparisons below fail with a
        // message instead of reading past the end of the list.
        const SentRequest lease = bench.requests(QStringLiteral("/lease")).value(0);
        QCOMPARE(lease.method, QByteArray("POST"));
        // The host is the one named in the session answer, not the address the link was made with.
        QCOMPARE(lease.url.toString(), QStringLiteral("https://mac-a.example.com/api/devices/phone-1/lease"));
        QCOMPARE(lease.body, QByteArray("{}"));
        QCOMPARE(lease.header("content-type"), QByteArray("application/json"));
        QCOMPARE(lease.header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(phone->grant(), std::optional(RemotePhone::Grant{QStringLiteral("L-1"), 7}));
        QVERIFY(!phone->claiming());
    }

    // Goes through three refusals: a click meant for another phone, a claim during a claim, and a
    // claim on a leased phone. None may send anything, so a single lease request is left at the
    // end.
    void claimRefusals() {
        Bench bench;
        auto phone = bench.phone();
        // Another phone's click takes nothing.
        QVERIFY(!test::await(phone->claim(RemoteClick{QStringLiteral("phone-2")})));
        QVERIFY(bench.requests(QStringLiteral("/lease")).isEmpty());
        // A second claim while one is in flight, and one while leased.
        bench.sender->hold = true;
        std::optional<bool> first;
        // The lambda needs a name that lives as long as the coroutine, because the coroutine
        // reaches phone and first through the lambda's captures.
        auto claiming = [&]() -> QCoro::Task<void> {
            QCoro::Task<bool> asking = phone->claim(RemoteClick{QStringLiteral("phone-1")});
            first = co_await asking;
        };
        // A QCoro task runs at once up to its first suspension. The held answer suspends it, so
        // the claim is already in flight on the next line.
        auto run = claiming();
        QVERIFY(phone->claiming());
        QVERIFY(!test::await(phone->claim(RemoteClick{QStringLiteral("phone-1")})));
        bench.sender->open();
        // The coroutine resumes from the event loop, which this macro keeps running until first is
        // set.
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), test::kPatienceMs);
        QVERIFY(*first);
        QVERIFY(!test::await(phone->claim(RemoteClick{QStringLiteral("phone-1")})));
        QCOMPARE(bench.requests(QStringLiteral("/lease")).size(), 1);
    }

    // The interval is a third of ttl but at least 5 seconds: 90 gives 30000 ms, while 9 would give
    // 3000 and is raised to 5000. Zero and negative values end at the same floor. Refused rows
    // carry 0 for epoch and interval, which the test doesn't read.
    void leaseAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<qint64>("epoch");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("ttl 60") << 200 << QByteArray(R"({"lease_id":"L","epoch":3,"ttl":60})") << true << qint64(3) << 20000;
        QTest::newRow("ttl 9") << 200 << QByteArray(R"({"lease_id":"L","epoch":3,"ttl":9})") << true << qint64(3) << 5000;
        QTest::newRow("ttl 90") << 200 << QByteArray(R"({"lease_id":"L","epoch":3,"ttl":90})") << true << qint64(3) << 30000;
        QTest::newRow("ttl 120") << 200 << QByteArray(R"({"lease_id":"L","epoch":3,"ttl":120})") << true << qint64(3) << 40000;
        QTest::newRow("ttl 0") << 200 << QByteArray(R"({"lease_id":"L","epoch":3,"ttl":0})") << true << qint64(3) << 5000;
        QTest::newRow("ttl negative") << 200 << QByteArray(R"({"lease_id":"L","epoch":3,"ttl":-4})") << true << qint64(3) << 5000;
        // The string isn't converted: 90 would give 30000 ms, but the row expects the 20000 that a
        // missing ttl gives, as if it were 60.
        QTest::newRow("ttl a string") << 200 << QByteArray(R"({"lease_id":"L","epoch":3,"ttl":"90"})") << true << qint64(3) << 20000;
        QTest::newRow("no ttl") << 200 << QByteArray(R"({"lease_id":"L","epoch":3})") << true << qint64(3) << 20000;
        // The fraction is cut off, not rounded: 4.75 becomes 4.
        QTest::newRow("epoch with a fraction") << 200 << QByteArray(R"({"lease_id":"L","epoch":4.75})") << true << qint64(4) << 20000;
        QTest::newRow("epoch 2^60") << 200 << QByteArray(R"({"lease_id":"L","epoch":1152921504606846976})") << true
                                    << qint64(1152921504606846976LL) << 20000;
        // 1e30 is far above the largest qint64, about 9.2e18. The whole grant is refused, since a
        // clamped epoch would be a number the portal never gave.
        QTest::newRow("epoch past 64 bits") << 200 << QByteArray(R"({"lease_id":"L","epoch":1e30})") << false << qint64(0) << 0;
        QTest::newRow("epoch a string") << 200 << QByteArray(R"({"lease_id":"L","epoch":"3"})") << false << qint64(0) << 0;
        QTest::newRow("no epoch") << 200 << QByteArray(R"({"lease_id":"L"})") << false << qint64(0) << 0;
        QTest::newRow("empty lease id") << 200 << QByteArray(R"({"lease_id":"","epoch":3})") << false << qint64(0) << 0;
        QTest::newRow("numeric lease id") << 200 << QByteArray(R"({"lease_id":5,"epoch":3})") << false << qint64(0) << 0;
        // The id travels in a header: nothing outside printable ASCII.
        QTest::newRow("lease id with line feed") << 200 << QByteArray(R"({"lease_id":"L\r\nX-Evil: 1","epoch":3})") << false
                                                 << qint64(0) << 0;
        QTest::newRow("lease id not ASCII") << 200 << QByteArray(R"({"lease_id":"Lé","epoch":3})") << false << qint64(0) << 0;
        // The body alone would be a valid grant, so this row shows that the status decides first.
        QTest::newRow("409") << 409 << QByteArray(R"({"lease_id":"L","epoch":3})") << false << qint64(0) << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("ok") << false << qint64(0) << 0;
    }
    void leaseAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, granted);
        QFETCH(qint64, epoch);
        QFETCH(int, intervalMs);
        Bench bench;
        // The init capture copies the Bench's own function before the assignment replaces it.
        // Calling bench.sender->answer inside the lambda instead would call the lambda itself
        // without end.
        bench.sender->answer = [&, answer = bench.sender->answer](const SentRequest &r) -> Result<RemoteAnswer> {
            return r.url.path().endsWith(QLatin1String("/lease")) ? RemoteAnswer{status, body} : answer(r);
        };
        auto phone = bench.phone();
        QCOMPARE(test::await(phone->claim(RemoteClick{QStringLiteral("phone-1")})), granted);
        QCOMPARE(phone->grant().has_value(), granted);
        // A refused claim is no lost lease, so the phone isn't retired in any row.
        QVERIFY(!phone->retired());
        if (!granted)
            return;
        QCOMPARE(phone->grant()->epoch, epoch);
        QCOMPARE(phone->heartbeat(), std::chrono::milliseconds(intervalMs));
        // The first heartbeat waits one interval.
        QTRY_COMPARE_WITH_TIMEOUT(bench.sleeper.parked, 1, test::kPatienceMs);
        // The heartbeat's wait is the latest one asked of the sleeper, hence back().
        QCOMPARE(bench.sleeper.requested.back(), std::chrono::milliseconds(intervalMs));
        QVERIFY(bench.requests(QStringLiteral("/heartbeat")).isEmpty());
    }

    // Follows one full turn of the heartbeat loop: wait, send, wait again.
    void heartbeats() {
        Bench bench;
        auto phone = bench.held();
        QTRY_COMPARE_WITH_TIMEOUT(bench.sleeper.parked, 1, test::kPatienceMs);
        bench.sleeper.wake();
        QTRY_COMPARE_WITH_TIMEOUT(bench.requests(QStringLiteral("/heartbeat")).size(), 1, test::kPatienceMs);
        // A heartbeat names the lease alone; it carries neither the epoch nor the command number
        // that gestures have.
        QCOMPARE(bench.requests(QStringLiteral("/heartbeat")).first().json(), (QJsonObject{{"lease_id", "L-1"}}));
        // The next beat waits one interval after this one ended.
        QTRY_COMPARE_WITH_TIMEOUT(bench.sleeper.parked, 1, test::kPatienceMs);
        QCOMPARE(bench.requests(QStringLiteral("/heartbeat")).size(), 1);
        QVERIFY(bench.lost.isEmpty());
    }

    // A heartbeat is judged more strictly than a gesture: a 500 or an unreachable portal costs the
    // lease here, while a gesture survives both. Only the reported case differs, leaseLost for an
    // HTTP answer and transport for none.
    void lostHeartbeat_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("status");
        QTest::addColumn<RemoteFailure>("reported");
        QTest::newRow("500") << true << 500 << RemoteFailure(Case::leaseLost);
        QTest::newRow("409") << true << 409 << RemoteFailure(Case::leaseLost);
        QTest::newRow("no network") << false << 0 << RemoteFailure(Case::transport);
    }
    void lostHeartbeat() {
        QFETCH(bool, reachable);
        QFETCH(int, status);
        QFETCH(RemoteFailure, reported);
        Bench bench;
        // May be set before held(), because the lease request is answered by the Bench and never
        // gets here.
        bench.portal = [&](const SentRequest &) -> Result<RemoteAnswer> {
            return reachable ? Result<RemoteAnswer>(RemoteAnswer{status, {}}) : FakeSender::transport();
        };
        auto phone = bench.held();
        // Sends a heartbeat directly, without waiting for the parked loop.
        QVERIFY(!test::await(phone->beatOnce()));
        QVERIFY(phone->retired());
        QCOMPARE(phone->grant(), std::nullopt);
        QCOMPARE(bench.lost, QList<RemoteFailure>{reported});
        // Told once only.
        QVERIFY(!test::await(phone->beatOnce()));
        QCOMPARE(bench.lost.size(), 1);
    }

    // Each body is made of the gesture's own fields plus the lease id, the epoch and a command
    // number, which is a string counting up from "1".
    void gestureBodies() {
        Bench bench;
        auto phone = bench.held();
        QVERIFY(test::await(phone->tap(0.25, 0.5)));
        QVERIFY(test::await(phone->swipe(0.5, 0.72, 0.5, 0.28)));
        QVERIFY(test::await(phone->type(QStringLiteral("  hi \u00e9"))));
        QVERIFY(test::await(phone->home()));
        // The last four requests are the gestures in call order: each was awaited before the next,
        // and the heartbeat loop is still parked.
        const QList<SentRequest> sent = bench.sender->sent.mid(bench.sender->sent.size() - 4);
        const QStringList paths{"/api/devices/phone-1/tap", "/api/devices/phone-1/swipe", "/api/devices/phone-1/type",
                                "/api/devices/phone-1/home"};
        // The swipe was called with its two points only, so the 250 ms come from the phone. The
        // typed text keeps its leading spaces and its accent.
        const QList<QJsonObject> bodies{
            {{"x", 0.25}, {"y", 0.5}},
            {{"x0", 0.5}, {"y0", 0.72}, {"x1", 0.5}, {"y1", 0.28}, {"ms", 250}},
            {{"text", QStringLiteral("  hi \u00e9")}},
            {},
        };
        // Index 2, for example, is the typed text, sent as command "3".
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(sent[i].method, QByteArray("POST"));
            QCOMPARE(sent[i].url.path(), paths[i]);
            QJsonObject expected = bodies[i];
            expected.insert("lease_id", "L-1");
            expected.insert("epoch", 7);
            expected.insert("command_id", QString::number(i + 1));
            QCOMPARE(sent[i].json(), expected);
        }
        // Whole numbers go out without a fraction, points with one.
        QVERIFY(sent[1].body.contains("\"ms\":250,") || sent[1].body.contains("\"ms\":250}"));
        QVERIFY(sent[0].body.contains("\"epoch\":7,") || sent[0].body.contains("\"epoch\":7}"));
        QCOMPARE(phone->sequence(), 4);
    }

    // A gesture costs the lease in two cases: a 403, or a 409 whose error is the string lease_lost
    // or fenced. The other refusals listed here fail that one gesture and leave the phone leased,
    // with nothing reported.
    void gestureAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("retired");
        QTest::addColumn<std::optional<RemoteFailure>>("reported");
        const auto none = std::optional<RemoteFailure>();
        const auto leaseLost = std::optional(RemoteFailure(Case::leaseLost));
        QTest::newRow("200") << 200 << QByteArray() << true << false << none;
        QTest::newRow("409 without body") << 409 << QByteArray() << false << false << none;
        QTest::newRow("409 other reason") << 409 << QByteArray(R"({"error":"busy"})") << false << false << none;
        // The reason has to be a string directly under error; a code nested deeper doesn't count.
        QTest::newRow("409 reason not a string") << 409 << QByteArray(R"({"error":{"code":"fenced"}})") << false << false << none;
        QTest::newRow("409 lease_lost") << 409 << QByteArray(R"({"error":"lease_lost"})") << false << true << leaseLost;
        QTest::newRow("409 fenced") << 409 << QByteArray(R"({"error":"fenced"})") << false << true << leaseLost;
        QTest::newRow("403") << 403 << QByteArray() << false << true << leaseLost;
        // The word fenced has meaning only together with a 409.
        QTest::newRow("500 fenced") << 500 << QByteArray(R"({"error":"fenced"})") << false << false << none;
    }
    void gestureAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(bool, retired);
        QFETCH(std::optional<RemoteFailure>, reported);
        Bench bench;
        bench.portal = [&](const SentRequest &) -> Result<RemoteAnswer> { return RemoteAnswer{status, body}; };
        auto phone = bench.held();
        QCOMPARE(test::await(phone->tap(0.5, 0.5)), accepted);
        QCOMPARE(phone->retired(), retired);
        // None of these answers leads to a second attempt; only session_starting does, as the
        // tests below show.
        QCOMPARE(bench.requests(QStringLiteral("/tap")).size(), 1);
        QCOMPARE(bench.lost.isEmpty(), !reported);
        if (reported)
            QCOMPARE(bench.lost.first(), *reported);
    }

    // A 409 with session_starting means trying again after 400 ms. With two refusals, attempts one
    // and two fail and the third is accepted.
    void sessionStarting() {
        Bench bench;
        int refusals = 2;
        bench.portal = [&](const SentRequest &) -> Result<RemoteAnswer> {
            if (refusals-- > 0)
                return RemoteAnswer{409, R"({"error":"session_starting"})"};
            return RemoteAnswer{200, {}};
        };
        auto phone = bench.held();
        QVERIFY(test::await(phone->tap(0.1, 0.2)));
        const QList<SentRequest> taps = bench.requests(QStringLiteral("/tap"));
        QCOMPARE(taps.size(), 3);
        for (const SentRequest &t : taps)
            QCOMPARE(t.body, taps.first().body); // the same command, byte for byte
        QCOMPARE(taps.first().json().value("command_id").toString(), QStringLiteral("1"));
        // Three attempts have two pauses between them. They are counted by length because the
        // heartbeat loop asks the same sleeper for its own, longer wait.
        QCOMPARE(std::count(bench.sleeper.requested.begin(), bench.sleeper.requested.end(), 400ms), 2);
    }

    // One gesture is tried 15 times at most. Giving up fails the gesture but neither retires the
    // phone nor reports a failure.
    void sessionStartingGivesUp() {
        Bench bench;
        bench.portal = [](const SentRequest &) -> Result<RemoteAnswer> {
            return RemoteAnswer{409, R"({"error":"session_starting"})"};
        };
        auto phone = bench.held();
        QVERIFY(!test::await(phone->home()));
        QCOMPARE(bench.requests(QStringLiteral("/home")).size(), 15);
        QVERIFY(!phone->retired());
        QVERIFY(phone->grant());
        QVERIFY(bench.lost.isEmpty());
        // The next gesture is a new command.
        test::await(phone->home());
        // The abandoned command has used up number 1, so a late copy of it can't be taken for the
        // new gesture.
        QCOMPARE(bench.requests(QStringLiteral("/home")).last().json().value("command_id").toString(), QStringLiteral("2"));
    }

    // A 401 also retires the phone, but is reported as unauthorized, where a 403 is reported as
    // leaseLost.
    void unauthorizedGesture() {
        Bench bench;
        bench.portal = [](const SentRequest &) -> Result<RemoteAnswer> { return RemoteAnswer{401, {}}; };
        auto phone = bench.held();
        QVERIFY(!test::await(phone->tap(0.5, 0.5)));
        QVERIFY(phone->retired());
        QCOMPARE(bench.lost, QList<RemoteFailure>{RemoteFailure(Case::unauthorized)});
    }

    // A gesture that gets no answer leaves the lease alone. The same failure on a heartbeat ends
    // it, as lostHeartbeat shows.
    void transportKeepsLease() {
        Bench bench;
        bench.portal = [](const SentRequest &) { return FakeSender::transport(); };
        auto phone = bench.held();
        QVERIFY(!test::await(phone->tap(0.5, 0.5)));
        QVERIFY(!phone->retired());
        QVERIFY(bench.lost.isEmpty());
    }

    // Giving the lease back retires the phone without a call to the failure callback, since
    // nothing was lost. Afterwards gestures, heartbeats and stream requests are refused before
    // anything is sent.
    void release() {
        Bench bench;
        auto phone = bench.held();
        QVERIFY(phone->streamRequest());
        test::await(phone->release());
        QCOMPARE(bench.requests(QStringLiteral("/release")).size(), 1);
        QCOMPARE(bench.requests(QStringLiteral("/release")).first().json(), (QJsonObject{{"lease_id", "L-1"}}));
        QVERIFY(phone->retired());
        QVERIFY(bench.lost.isEmpty());
        QCOMPARE(phone->streamRequest(), std::nullopt);
        const qsizetype before = bench.sender->sent.size();
        QVERIFY(!test::await(phone->tap(0.5, 0.5)));
        QVERIFY(!test::await(phone->beatOnce()));
        QCOMPARE(bench.sender->sent.size(), before);
        // A gesture refused for want of a lease doesn't use up a command number.
        QCOMPARE(phone->sequence(), 0);
        // The heartbeat ends with the lease.
        bench.sleeper.wake();
        QTest::qWait(10);
        QVERIFY(bench.requests(QStringLiteral("/heartbeat")).isEmpty());
    }

    // A lease granted to a phone that was released meanwhile goes back at
    // once rather than locking the phone until its time runs out.
    void lateGrantIsGivenBack() {
        Bench bench;
        auto phone = bench.phone();
        bench.sender->hold = true;
        std::optional<bool> granted;
        auto claiming = [&]() -> QCoro::Task<void> {
            QCoro::Task<bool> asking = phone->claim(RemoteClick{QStringLiteral("phone-1")});
            granted = co_await asking;
        };
        auto run = claiming();
        test::await(phone->release()); // before the answer: nothing to send
        QVERIFY(bench.requests(QStringLiteral("/release")).isEmpty());
        // The grant now reaches a retired phone. The claim sends the release itself and then
        // answers false, without ever showing a grant.
        bench.sender->open();
        QTRY_VERIFY_WITH_TIMEOUT(granted.has_value(), test::kPatienceMs);
        QVERIFY(!*granted);
        QCOMPARE(phone->grant(), std::nullopt);
        QCOMPARE(bench.requests(QStringLiteral("/release")).size(), 1);
        QCOMPARE(bench.requests(QStringLiteral("/release")).first().json(), (QJsonObject{{"lease_id", "L-1"}}));
    }

    // Quitting gives the held lease back, and a lease still being claimed
    // as soon as it is granted; quitting waits for every answer.
    void givenBackWhenQuitting() {
        Bench bench;
        auto phone = bench.held();
        // Connected before anything is given back, so an early signal would be counted too.
        QSignalSpy settled(&bench.leases, &HeldLeases::settled);
        auto claimed = bench.phone(QStringLiteral("phone-2"));
        // Set only after the first phone has its lease; from here answers wait until open().
        bench.sender->hold = true;
        std::optional<bool> granted;
        auto claiming = [&]() -> QCoro::Task<void> {
            QCoro::Task<bool> asking = claimed->claim(RemoteClick{QStringLiteral("phone-2")});
            granted = co_await asking;
        };
        auto run = claiming();
        QCOMPARE(bench.leases.answersDue(), 1);

        bench.leases.giveAllBack();
        QVERIFY(phone->retired());
        QVERIFY(claimed->retired());
        // Only the leased phone can send a release now; phone-2 has no lease id yet.
        QCOMPARE(bench.requests(QStringLiteral("/release")).size(), 1);
        QCOMPARE(bench.requests(QStringLiteral("/release")).first().url.path(),
                 QStringLiteral("/api/devices/phone-1/release"));
        // Still due are the answer to phone-2's claim and the answer to phone-1's release.
        QCOMPARE(bench.leases.answersDue(), 2);

        // The grant arrives: it goes back, and that answer is still due.
        bench.sender->open();
        // Holding again keeps phone-2's release unanswered. The two answers due before are settled
        // and this one takes their place, so the count goes from 2 to 1.
        bench.sender->hold = true;
        QTRY_COMPARE_WITH_TIMEOUT(bench.requests(QStringLiteral("/release")).size(), 2, test::kPatienceMs);
        QCOMPARE(bench.requests(QStringLiteral("/release")).last().url.path(),
                 QStringLiteral("/api/devices/phone-2/release"));
        QCOMPARE(bench.requests(QStringLiteral("/release")).last().json(), (QJsonObject{{"lease_id", "L-1"}}));
        QTRY_COMPARE_WITH_TIMEOUT(bench.leases.answersDue(), 1, test::kPatienceMs);
        // While one answer is due, settled must stay silent, or quitting would cut off the last
        // release.
        QCOMPARE(settled.count(), 0);
        bench.sender->open();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, test::kPatienceMs);
        QVERIFY(granted.has_value() && !*granted);
        QVERIFY(bench.lost.isEmpty());
    }

    // The phone only builds this request and leaves sending to the caller. Host and token come
    // from the session, and the lease id goes in a header of its own.
    void streamRequest() {
        Bench bench;
        auto phone = bench.held();
        const std::optional<Transfer::Request> request = phone->streamRequest();
        QVERIFY(request);
        QCOMPARE(request->url.toString(), QStringLiteral("https://mac-a.example.com/stream/phone-1"));
        QCOMPARE(request->header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(request->header("X-Portal-Lease"), QByteArray("L-1"));
    }
};

// Needs no display, but does create a QCoreApplication, whose event loop the awaited coroutines
// and the QTRY macros rely on.
QTEST_GUILESS_MAIN(RemotePhoneTest)
#include "RemotePhoneTest.moc"
