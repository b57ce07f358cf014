/*
 * Drives WDAControl against a local HTTP server and checks which requests leave it, with what
 * bodies, and what result the caller gets. Each test builds its own server and control, so no
 * session or request count carries over. A gesture first has the lease affirm, then opens a
 * session, reads the window size, posts the settings and at last posts the actions; later gestures
 * reuse the session until a failure or invalidate() drops it. Handlers answer by path, and
 * returning nullopt holds a request open so that a test can act while it is in flight.
 */
#include "Await.h"
#include "FakeWDAServer.h"

#include "platform/Transfer.h"
#include "screens/LeaseAffirming.h"
#include "screens/WDAControl.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace tovrel;

namespace {

// A lease whose verdict the test sets. affirm() finishes without suspending and reads `answer` at
// the time of the call, so a test can change the verdict between gestures; `asked` shows whether
// the control consulted the lease at all.
class FakeAuthority : public LeaseAffirming {
public:
    bool answer = true;
    int asked = 0;
    QCoro::Task<bool> affirm() override {
        ++asked;
        co_return answer;
    }
};

using Reply = FakeWDAServer::Reply;
// Written as method and path, the form paths() reports, so whole request sequences can be
// compared. The three below carry the id S1 and match only while the server hands out that session
// id.
const QString kSession = QStringLiteral("POST /session");
const QString kSize = QStringLiteral("GET /session/S1/window/size");
const QString kCoolOff = QStringLiteral("POST /session/S1/appium/settings");
const QString kActions = QStringLiteral("POST /session/S1/actions");

// Taps once, and says how it went into `out`, however long it takes.
QCoro::Task<void> tapInto(QPointer<WDAControl> control, std::shared_ptr<std::optional<bool>> out) {
    // Both parameters are taken by value and so live in the coroutine's frame: the shared result
    // stays valid even if the test function has returned before the tap ends.
    QCoro::Task<bool> tapping = control->tap(0.5, 0.5);
    const bool tapped = co_await std::move(tapping);
    out->emplace(tapped);
}

} // namespace

// Has to stand at global scope, outside the anonymous namespace; it lets the reply type travel
// through QTest's data table as a column.
Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

class WDAControlTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aTapGoesOutUnderTheLease() {
        FakeWDAServer wda;
        auto lease = std::make_shared<FakeAuthority>();
        WDAControl control(wda.port(), lease);
        QVERIFY(awaitTask(control.tap(0.5, 0.5)));
        // The order matters as much as the set: the size and settings paths need the session id,
        // and the actions body needs the size to turn fractions into points.
        QCOMPARE(wda.paths(), (QStringList{kSession, kSize, kCoolOff, kActions}));
        QCOMPARE(lease->asked, 1);
        QCOMPARE(wda.requests[0].body, QJsonObject({{"capabilities", QJsonObject{{"alwaysMatch", QJsonObject{}}}}}));
        QCOMPARE(wda.requests[2].body,
                 QJsonObject({{"settings", QJsonObject{{"animationCoolOffTimeout", 0.3}}}}));
        // The outer array lists input sources and the inner one that source's steps. Step 0 is the
        // move to the target: 0.5 of a 390 by 844 window gives x 195 and y 422.
        const QJsonArray actions = wda.requests[3].body.value("actions").toArray()[0].toObject()["actions"].toArray();
        QCOMPARE(actions[0].toObject()["x"].toInt(), 195);
        QCOMPARE(actions[0].toObject()["y"].toInt(), 422);
        // The session is kept for the next gesture.
        QVERIFY(awaitTask(control.tap(0.1, 0.1)));
        // One session for two taps, yet two affirms: the lease is asked again for every gesture,
        // even when nothing else has to be set up. The count matches the end of a path, so
        // /session/S1/actions does not add to it.
        QCOMPARE(wda.count("/session"), 1);
        QCOMPARE(lease->asked, 2);
    }

    void withoutAuthorityNothingIsSent() {
        FakeWDAServer wda;
        // A null lease means no authority rather than no check: the control reports itself fenced
        // out, and gestures, home and screenshot all end without a request.
        WDAControl control(wda.port(), nullptr);
        QVERIFY(!awaitTask(control.tap(0.5, 0.5)));
        QVERIFY(control.isFencedOut());
        awaitTask(control.home());
        QVERIFY(!awaitTask(control.screenshot()));
        QVERIFY(wda.requests.isEmpty());
    }

    void aRefusedAffirmRetiresTheControl() {
        FakeWDAServer wda;
        auto lease = std::make_shared<FakeAuthority>();
        lease->answer = false;
        WDAControl control(wda.port(), lease);
        QVERIFY(!awaitTask(control.tap(0.5, 0.5)));
        QVERIFY(control.isRetired());
        lease->answer = true; // whatever the lease does afterwards
        awaitTask(control.home());
        // Still 1 after home(): retirement is final, and a retired control gives up before it asks
        // the lease, so an answer that turns to true cannot revive it.
        QCOMPARE(lease->asked, 1);
        QVERIFY(wda.requests.isEmpty());
    }

    void concurrentGesturesShareOneSession() {
        FakeWDAServer wda;
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        bool a = false, b = false;
        // The closure must outlive both coroutines, because a lambda coroutine reaches its
        // captures through the closure object and does not copy them into its frame.
        auto run = [&](bool &out) -> QCoro::Task<void> { out = co_await control.tap(0.2, 0.2); };
        auto ta = run(a);
        auto tb = run(b);
        QTRY_VERIFY_WITH_TIMEOUT(a && b, test::kPatienceMs);
        // The second tap starts while the first is still setting up. It has to wait for that
        // session and size instead of requesting its own, so setup is counted once and actions
        // twice.
        QCOMPARE(wda.count("/session"), 1);
        QCOMPARE(wda.count("/window/size"), 1);
        QCOMPARE(wda.count("/actions"), 2);
    }

    void anInvalidSessionIsRetriedOnce() {
        FakeWDAServer wda;
        auto lease = std::make_shared<FakeAuthority>();
        // Numbers the sessions S1, S2 and so on, which makes a retry that kept using the old id
        // visible in the paths.
        int sessions = 0;
        wda.handler = [&](const FakeWDAServer::Request &r) -> std::optional<Reply> {
            if (r.path == "/session")
                return FakeWDAServer::json(200, {{"value", QJsonObject{{"sessionId", QString("S%1").arg(++sessions)}}}});
            if (r.path.endsWith("/actions"))
                return FakeWDAServer::json(404, {{"value", QJsonObject{{"error", "invalid session id"}}}});
            return FakeWDAServer::healthy(r);
        };
        WDAControl control(wda.port(), lease);
        // Has to be registered before the tap. QTest also fails the test if the message never
        // comes, so this line checks the log as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg,
                             "WDAControl: gesture not confirmed: The WebDriverAgent session is no longer valid.");
        QVERIFY(!awaitTask(control.tap(0.5, 0.5)));
        // The retry repeats the whole setup under S2, settings included, and stops there although
        // S2 is refused too. Without that limit, a server that rejects every session would keep
        // the control looping.
        QCOMPARE(wda.paths(), (QStringList{kSession, kSize, kCoolOff, kActions, kSession,
                                           "GET /session/S2/window/size", "POST /session/S2/appium/settings",
                                           "POST /session/S2/actions"}));
        // One affirm for each attempt: the lease may have been lost between the first try and the
        // retry.
        QCOMPARE(lease->asked, 2);
        QVERIFY(!control.sessionId());
    }

    void repliesThatCountAsFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The body alone would pass, since a null value is what an accepted action returns; only
        // the status makes this row a failure.
        QTest::newRow("500") << 500 << QByteArray(R"({"value":null})");
        QTest::newRow("value is an object") << 200 << QByteArray(R"({"value":{"x":1}})");
        QTest::newRow("error member") << 200 << QByteArray(R"({"value":null,"error":"x"})");
        QTest::newRow("error inside value") << 200 << QByteArray(R"({"value":{"error":"x"}})");
        QTest::newRow("no value") << 200 << QByteArray(R"({})");
        QTest::newRow("not json") << 200 << QByteArray("ok");
        // Same status as an expired session but another error name. Only "invalid session id"
        // earns a retry, so this row must end after one actions request.
        QTest::newRow("404 other error") << 404 << QByteArray(R"({"value":{"error":"no such element"}})");
    }
    void repliesThatCountAsFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeWDAServer wda;
        wda.handler = [&](const FakeWDAServer::Request &r) -> std::optional<Reply> {
            if (r.path.endsWith("/actions"))
                return Reply{status, body};
            return FakeWDAServer::healthy(r);
        };
        auto lease = std::make_shared<FakeAuthority>();
        WDAControl control(wda.port(), lease);
        QTest::ignoreMessage(QtWarningMsg, "WDAControl: gesture not confirmed: The server returned a bad response.");
        QVERIFY(!awaitTask(control.tap(0.5, 0.5)));
        QCOMPARE(wda.count("/actions"), 1); // no retry
        QVERIFY(!control.sessionId());      // forgotten: the next gesture makes a new one
        wda.handler = &FakeWDAServer::healthy;
        QVERIFY(awaitTask(control.tap(0.5, 0.5)));
        QCOMPARE(wda.count("/session"), 2);
    }

    // A reply cut short after its status line is a failed transfer, even
    // when what arrived reads as an accepted action.
    void aReplyCutShortIsNotAccepted() {
        FakeWDAServer wda;
        wda.handler = [&](const FakeWDAServer::Request &r) -> std::optional<Reply> {
            // The body is 50 bytes, 14 of JSON and 36 of padding, and is cut after 14. What
            // arrives is exactly {"value":null}, so judging by the parsed text alone would report
            // a tap that was never confirmed.
            if (r.path.endsWith("/actions"))
                return Reply{200, QByteArray(R"({"value":null})") + QByteArray(36, ' '), 14};
            return FakeWDAServer::healthy(r);
        };
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^WDAControl: gesture not confirmed: ")));
        QVERIFY(!awaitTask(control.tap(0.5, 0.5)));
        QCOMPARE(wda.count("/actions"), 1);
    }

    // WebDriverAgent answers in a few kilobytes, at once, in HTTP: a reply
    // that grows past what it can be, or keeps coming a byte at a time past
    // the time a request may take, is no confirmation, and is given up as it
    // passes; an answer not in HTTP is a bad response, named for what it is.
    void aReplyItCannotUseIsNoConfirmation_data() {
        QTest::addColumn<tovrel::test::FakeHttpReply>("reply");
        QTest::addColumn<QString>("said");
        using tovrel::test::FakeHttpReply;
        const QByteArray accepted = R"({"value":null})";
        // The expected text is built from the limit itself, 1 MiB. The first row's body is 14
        // bytes over it, the length of the accepted JSON in front of the padding.
        const QString tooLarge = Transfer::tooLargeText(1024 * 1024);
        QTest::newRow("announced past its size")
            << FakeHttpReply::raw(200, accepted + QByteArray(1024 * 1024, ' ')) << tooLarge;
        QTest::newRow("unannounced past its size") << FakeHttpReply::flood(200, QByteArray(64 * 1024, ' ')) << tooLarge;
        // The body is 414 bytes, so at one byte every 50 ms it takes over 20 seconds. Data never
        // pauses for long, so only a limit on the whole request can end it, not one on silence.
        QTest::newRow("dripped past its time")
            << FakeHttpReply::dripped(FakeHttpReply::raw(200, accepted + QByteArray(400, ' ')), 1,
                                      std::chrono::milliseconds(50))
            << Transfer::timedOutText;
        QTest::newRow("not HTTP") << FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n")
                                  << Transfer::notHttpText;
    }
    void aReplyItCannotUseIsNoConfirmation() {
        using tovrel::test::FakeHttpReply;
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, said);
        tovrel::test::FakeHttpServer wda;
        QVERIFY(wda.listen());
        // Setup is answered properly here so that the tap gets as far as the actions request, the
        // only one given the reply under test.
        wda.setDefault(QStringLiteral("/session"),
                       FakeHttpReply::json(200, QJsonObject{{"value", QJsonObject{{"sessionId", "S1"}}}}));
        wda.setDefault(QStringLiteral("/session/S1/window/size"),
                       FakeHttpReply::json(200, QJsonObject{{"value", QJsonObject{{"width", 390}, {"height", 844}}}}));
        wda.setDefault(QStringLiteral("/session/S1/appium/settings"),
                       FakeHttpReply::json(200, QJsonObject{{"value", QJsonObject{}}}));
        wda.setDefault(QStringLiteral("/session/S1/actions"), reply);
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("WDAControl: gesture not confirmed: ") + said));
        const auto tapped = std::make_shared<std::optional<bool>>();
        QCoro::Task<void> running = tapInto(&control, tapped);
        QTRY_VERIFY_WITH_TIMEOUT(tapped->has_value(), test::kPatienceMs);
        QVERIFY(!**tapped);
        QCOMPARE(wda.count(QStringLiteral("/session/S1/actions")), 1);
        // Shows that the transfer is dropped midway and not read to its end and then refused. The
        // bound is far above the 1 MiB limit because the server may have pushed out more than the
        // control read before it gave up.
        QVERIFY2(wda.streamedBytes() < 32 * 1024 * 1024, QByteArray::number(wda.streamedBytes()).constData());
    }

    void badSessionReplies_data() {
        QTest::addColumn<QByteArray>("body");
        // Put into a path unchecked, this id would give /session/../wda/homescreen/actions, which
        // leads out of the session; the next row's question mark would turn the rest of the path
        // into a query.
        QTest::newRow("unsafe id") << QByteArray(R"({"value":{"sessionId":"../wda/homescreen"}})");
        QTest::newRow("id with a query") << QByteArray(R"({"value":{"sessionId":"S1?x=1"}})");
        QTest::newRow("id not a string") << QByteArray(R"({"value":{"sessionId":7}})");
    }
    void badSessionReplies() {
        QFETCH(QByteArray, body);
        FakeWDAServer wda;
        wda.handler = [&](const FakeWDAServer::Request &r) -> std::optional<Reply> {
            if (r.path == "/session")
                return Reply{200, body};
            return FakeWDAServer::healthy(r);
        };
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        QTest::ignoreMessage(QtWarningMsg, "WDAControl: gesture not confirmed: The server returned a bad response.");
        QVERIFY(!awaitTask(control.tap(0.5, 0.5)));
        QCOMPARE(wda.paths(), QStringList{kSession}); // the id never reaches a path
    }

    // The id may also stand beside "value" rather than inside it; the control must read both
    // shapes.
    void aTopLevelSessionIdIsAccepted() {
        FakeWDAServer wda;
        wda.handler = [&](const FakeWDAServer::Request &r) -> std::optional<Reply> {
            if (r.path == "/session")
                return FakeWDAServer::json(200, {{"sessionId", "S1"}});
            return FakeWDAServer::healthy(r);
        };
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        QVERIFY(awaitTask(control.tap(0.5, 0.5)));
    }

    void swipesQueueLatestWins() {
        FakeWDAServer wda;
        bool holdActions = true;
        wda.handler = [&](const FakeWDAServer::Request &r) -> std::optional<Reply> {
            if (r.path.endsWith("/actions") && holdActions)
                return std::nullopt;
            return FakeWDAServer::healthy(r);
        };
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        auto first = control.swipe(0.1, 0.1, 0.1, 0.9, 300, {});
        // The first swipe has to be in flight before the others start, or there would be nothing
        // for them to queue behind.
        QTRY_COMPARE_WITH_TIMEOUT(wda.heldCount(), 1, test::kPatienceMs);
        auto second = control.swipe(0.2, 0.1, 0.2, 0.9, 300, {});
        auto third = control.swipe(0.3, 0.1, 0.3, 0.9, 300, {});
        // Cleared before the held reply is released, because that release lets the queued swipe go
        // out, and it must be answered at once.
        holdActions = false;
        wda.answerHeld(FakeWDAServer::json(200, {{"value", QJsonValue::Null}}));
        QVERIFY(awaitTask(std::move(first)));
        // Checked without waiting: the first swipe's task does not finish until the queued one has
        // been sent too.
        QCOMPARE(wda.count("/actions"), 2);
        QList<int> xs;
        for (const auto &r : wda.requests)
            if (r.path.endsWith("/actions"))
                xs << r.body["actions"].toArray()[0].toObject()["actions"].toArray()[0].toObject()["x"].toInt();
        // On a 390 wide window 0.1 gives 39 and 0.3 gives 117. The second swipe would have shown
        // as 78, but the third replaced it in the queue.
        QCOMPARE(xs, (QList<int>{39, 117})); // the first and the third
    }

    void swipeClamps_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("waypoints");
        QTest::addColumn<int>("sentMoves");
        QTest::addColumn<int>("totalMs");
        // 20 usable waypoints are cut to 14, which with the start and end make 16 moves. That is
        // 15 stretches, and 75 ms gives each of them 5.
        QTest::newRow("14 waypoints raise 10 ms to 75") << 10 << 20 << 16 << 75;
        QTest::newRow("no waypoints: at least 50") << 10 << 0 << 2 << 50;
        QTest::newRow("at most 2500") << 4000 << 0 << 2 << 2500;
    }
    void swipeClamps() {
        QFETCH(int, ms);
        QFETCH(int, waypoints);
        QFETCH(int, sentMoves);
        QFETCH(int, totalMs);
        FakeWDAServer wda;
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        // Placed at the front and present in every row, so the rows without waypoints also prove
        // the dropping: they must still send just 2 moves.
        QList<QPointF> points{QPointF(-0.1, 0.5), QPointF(0.5, 1.5)}; // off screen: dropped first
        for (int i = 0; i < waypoints; ++i)
            points << QPointF(0.5, 0.1 + i * 0.04);
        awaitTask(control.swipe(0.5, 0, 0.5, 1, ms, points));
        const QJsonArray items =
            wda.requests.last().body["actions"].toArray()[0].toObject()["actions"].toArray();
        int moves = 0, sum = 0;
        for (const QJsonValue &v : items)
            if (v["type"] == "pointerMove") {
                ++moves;
                // The clamp applies to the whole gesture, so the durations are added up; one
                // move's share would not show it.
                sum += v["duration"].toInt();
            }
        QCOMPARE(moves, sentMoves);
        QCOMPARE(sum, totalMs);
    }

    void scrollIsAShortSwipe_data() {
        QTest::addColumn<double>("dy");
        QTest::addColumn<QString>("items");
        // The swipe is centred on the screen. 120 becomes a span of 0.4, from 0.3 to 0.7 of 844,
        // which rounds to 253 and 591; a positive dy moves the finger down.
        QTest::newRow("down 120") << 120.0 << "m0:195,253 d m100:195,591 u";
        // Too small a scroll is widened to 0.15 and keeps its direction: 0.575 to 0.425 of the
        // height, or 485 to 359.
        QTest::newRow("up, at least 0.15") << -10.0 << "m0:195,485 d m100:195,359 u";
        QTest::newRow("at most 0.6") << 900.0 << "m0:195,169 d m100:195,675 u";
    }
    void scrollIsAShortSwipe() {
        QFETCH(double, dy);
        QFETCH(QString, items);
        FakeWDAServer wda;
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        QVERIFY(awaitTask(control.scroll(dy)));
        QStringList got;
        for (const QJsonValue &v : wda.requests.last().body["actions"].toArray()[0].toObject()["actions"].toArray()) {
            if (v["type"] == "pointerMove")
                got << QStringLiteral("m%1:%2,%3").arg(v["duration"].toInt()).arg(v["x"].toInt()).arg(v["y"].toInt());
            else
                got << (v["type"] == "pointerDown" ? "d" : "u");
        }
        QCOMPARE(got.join(' '), items);
    }

    void invalidateFencesARequestInFlight() {
        FakeWDAServer wda;
        bool hold = true;
        wda.handler = [&](const FakeWDAServer::Request &r) -> std::optional<Reply> {
            if (r.path.endsWith("/actions") && hold)
                return std::nullopt;
            return FakeWDAServer::healthy(r);
        };
        WDAControl control(wda.port(), std::make_shared<FakeAuthority>());
        std::optional<bool> tapped;
        auto run = [&]() -> QCoro::Task<void> { tapped = co_await control.tap(0.5, 0.5); };
        QTest::ignoreMessage(QtWarningMsg, "WDAControl: gesture not confirmed: The request was cancelled.");
        auto t = run();
        QTRY_COMPARE_WITH_TIMEOUT(wda.heldCount(), 1, test::kPatienceMs);
        // Called with the actions request still unanswered. The waiting tap must end as not
        // confirmed without the server's help, and the session is forgotten with it.
        control.invalidate();
        QTRY_VERIFY_WITH_TIMEOUT(tapped.has_value(), test::kPatienceMs);
        QVERIFY(!*tapped);
        QVERIFY(!control.sessionId());
        hold = false;
        wda.answerHeld(FakeWDAServer::json(200, {{"value", QJsonValue::Null}})); // too late: discarded
        // Unlike retire(), invalidate() leaves the control usable: the next tap succeeds, at the
        // cost of a second session.
        QVERIFY(awaitTask(control.tap(0.5, 0.5)));
        QCOMPARE(wda.count("/session"), 2);
    }

    void keysPinchHomeAndScreenshot() {
        FakeWDAServer wda;
        QByteArray shot = QByteArray("\x89PNG data").toBase64();
        // Captures `shot` by reference, so assigning to it further down changes what the next
        // screenshot request returns.
        wda.handler = [&](const FakeWDAServer::Request &r) -> std::optional<Reply> {
            if (r.path == "/screenshot")
                return FakeWDAServer::json(200, {{"value", QString::fromLatin1(shot)}});
            if (r.path == "/wda/homescreen")
                return Reply{500, "{}"};
            return FakeWDAServer::healthy(r);
        };
        auto lease = std::make_shared<FakeAuthority>();
        WDAControl control(wda.port(), lease);
        awaitTask(control.type(QString()));
        QCOMPARE(lease->asked, 0); // empty text: not even an affirm
        awaitTask(control.type(QStringLiteral("héllo")));
        QCOMPARE(wda.requests.last().path, QStringLiteral("/session/S1/wda/keys"));
        QCOMPARE(wda.requests.last().body, QJsonObject({{"value", QJsonArray{"héllo"}}, {"frequency", 240}}));
        awaitTask(control.pinch(0.02, 1));
        QCOMPARE(wda.requests.last().path, QStringLiteral("/session/S1/wda/pinch"));
        // The requested scale of 0.02 is raised to 0.1, while the velocity goes out unchanged.
        QCOMPARE(wda.requests.last().body, QJsonObject({{"scale", 0.1}, {"velocity", 1}}));
        awaitTask(control.home()); // a 500 here is silent: no log line expected
        QCOMPARE(wda.requests.last().path, QStringLiteral("/wda/homescreen"));
        QCOMPARE(awaitTask(control.screenshot()).value_or(QByteArray()), QByteArray("\x89PNG data"));
        // The space and the exclamation mark are outside the base64 alphabet. Qt's default
        // decoding skips such characters and would return junk bytes, so an empty result shows
        // that the control decodes strictly.
        shot = "not base64!";
        QVERIFY(!awaitTask(control.screenshot()));
        control.retire();
        QVERIFY(!awaitTask(control.screenshot()));
    }
};

// Supplies a main with a QCoreApplication, whose event loop the sockets need, and no GUI. The moc
// include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(WDAControlTest)
#include "WDAControlTest.moc"
