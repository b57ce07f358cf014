// Quitting gives back every control lease, on the farm and on other Macs,
// and waits for the answers, two seconds at most, before the event loop
// ends; with nothing held it quits at once. The wait runs on a manual
// sleeper, so no test waits real seconds.
#include "app/QuitCoordinator.h"
#include "core/Clock.h"
#include "remote/RemoteFakes.h"
#include "remote/RemoteLink.h"
#include "remote/RemotePhone.h"
#include "screens/DeviceLease.h"
#include "screens/FakeLeaseAPI.h"
#include "screens/HeldLeases.h"
#include "support/Await.h"
#include "support/Patience.h"

#include <QTest>

using namespace tovrel;
using namespace std::chrono_literals;

namespace {

LeaseAPIResult farmAnswer(const QString &path) {
    if (path.endsWith(QLatin1String("/lease")))
        return {200, {{QStringLiteral("lease_id"), QStringLiteral("L-") + path.section(QLatin1Char('/'), 1, 1)},
                      {QStringLiteral("epoch"), 1}}};
    return {200, {}};
}

// Two phones held on the farm and one on another Mac, and the coordinator
// over them, whose quit is counted.
struct Console {
    FakeLeaseAPI farm;
    ManualSleeper beats; // the leases' heartbeats stay parked
    std::shared_ptr<test::FakeSender> mac = std::make_shared<test::FakeSender>();
    test::ParkingSleeper remoteBeats;
    ManualSleeper wait;
    HeldLeases leases;
    int quits = 0;
    QuitCoordinator coordinator{leases, wait, [this] { ++quits; }};
    std::unique_ptr<DeviceLease> first, second;
    std::shared_ptr<RemotePhone> remote;

    Console() {
        beats.hold = true;
        wait.hold = true;
        farm.reply = farmAnswer;
        mac->answer = [](const test::SentRequest &r) -> Result<RemoteAnswer> {
            if (r.url.path().endsWith(QLatin1String("/api/operate/session")))
                return test::FakeSender::json(200, {{"host", "mac-a.example.com"}, {"sessionToken", "tok"}});
            if (r.url.path().endsWith(QLatin1String("/lease")))
                return RemoteAnswer{200, R"({"lease_id":"R-1","epoch":7,"ttl":60})"};
            return RemoteAnswer{200, "{}"};
        };
    }

    // The Mac's phone joins the leases first or last: quitting asks the
    // holders in the order they joined.
    enum class Order { remoteLast, remoteFirst };

    bool holdAll(Order order = Order::remoteLast) {
        auto link = RemoteLink::make(QUrl(QStringLiteral("https://api.example.com/")), QStringLiteral("org"),
                                     QStringLiteral("mac"),
                                     []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("u"); },
                                     mac);
        test::await(link->connect());
        if (order == Order::remoteFirst)
            remote = RemotePhone::make(QStringLiteral("phone-1"), link, {}, remoteBeats, &leases);
        first = std::make_unique<DeviceLease>(&farm, QStringLiteral("one"), 1.0 / 3.0, nullptr, &beats, &leases);
        second = std::make_unique<DeviceLease>(&farm, QStringLiteral("two"), 1.0 / 3.0, nullptr, &beats, &leases);
        if (order == Order::remoteLast)
            remote = RemotePhone::make(QStringLiteral("phone-1"), link, {}, remoteBeats, &leases);
        return test::await(first->acquire()) && test::await(second->acquire()) &&
               test::await(remote->claim(RemoteClick{QStringLiteral("phone-1")}));
    }

    // The farm and the Mac keep their answers until told.
    void holdAnswers() {
        farm.hold = true;
        mac->hold = true;
    }
    int releasesSent() const {
        return farm.count(QStringLiteral("/release")) + int(mac->to(QStringLiteral("/release")).size());
    }
};

} // namespace

class QuitCoordinatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quitsOnceEveryReleaseIsAnswered() {
        Console c;
        QVERIFY(c.holdAll());
        c.holdAnswers();
        c.coordinator.quit();
        QCOMPARE(c.releasesSent(), 3);
        QCOMPARE(c.mac->to(QStringLiteral("/release")).first().json(), (QJsonObject{{"lease_id", "R-1"}}));
        QVERIFY(c.coordinator.quitting());
        QCOMPARE(c.quits, 0);

        c.farm.answerHeld();
        QTRY_COMPARE_WITH_TIMEOUT(c.leases.answersDue(), 1, test::kPatienceMs);
        QCOMPARE(c.quits, 0); // the Mac has not answered yet
        c.coordinator.quit(); // asked again while waiting: nothing new
        QCOMPARE(c.releasesSent(), 3);

        c.mac->open();
        QTRY_COMPARE_WITH_TIMEOUT(c.quits, 1, test::kPatienceMs);
        QCOMPARE(c.wait.requested, (std::vector<std::chrono::milliseconds>{2000ms}));
        c.wait.release(); // the end of the wait comes too late to quit twice
        QTest::qWait(0);
        QCOMPARE(c.quits, 1);
    }

    // A farm that never answers delays quitting by the longest wait, no more.
    void aSilentFarmDelaysNoLongerThanTheLongestWait() {
        Console c;
        QVERIFY(c.holdAll());
        c.holdAnswers();
        c.coordinator.quit();
        QCOMPARE(c.wait.parked(), 1);
        QCOMPARE(c.wait.requested, (std::vector<std::chrono::milliseconds>{QuitCoordinator::longestWait}));
        QCOMPARE(QuitCoordinator::longestWait, 2000ms);
        QCOMPARE(c.quits, 0);
        c.wait.release();
        QTRY_COMPARE_WITH_TIMEOUT(c.quits, 1, test::kPatienceMs);
        c.farm.answerHeld(); // answers after the quit change nothing
        c.mac->open();
        QTRY_COMPARE_WITH_TIMEOUT(c.leases.answersDue(), 0, test::kPatienceMs);
        QCOMPARE(c.quits, 1);
    }

    // A release that is over before anything is sent (the Mac answers at
    // once, as a link whose session is gone does) must not end the wait:
    // the farm's releases, asked for after it, have not even left yet.
    void aReleaseOverAtOnceDoesNotEndTheWait() {
        Console c;
        QVERIFY(c.holdAll(Console::Order::remoteFirst));
        c.farm.hold = true;
        c.coordinator.quit();
        QCOMPARE(c.releasesSent(), 3);
        QCOMPARE(c.leases.answersDue(), 2);
        QCOMPARE(c.quits, 0);

        c.farm.answerHeld();
        QTRY_COMPARE_WITH_TIMEOUT(c.quits, 1, test::kPatienceMs);
        QCOMPARE(c.leases.answersDue(), 0);
    }

    void nothingHeldQuitsAtOnce() {
        Console c;
        c.coordinator.quit();
        QCOMPARE(c.quits, 1);
        QVERIFY(c.wait.requested.empty());
        QCOMPARE(c.releasesSent(), 0);
    }

    // The Quit event of every quit path (menus, tray, signal, the session's
    // end) is held back until the leases are back; then the quit's own
    // event passes.
    void theQuitEventWaitsForTheLeases() {
        Console c;
        QObject application;
        application.installEventFilter(&c.coordinator);
        QVERIFY(c.holdAll());
        c.holdAnswers();

        QEvent quit(QEvent::Quit);
        QVERIFY(QCoreApplication::sendEvent(&application, &quit));
        QVERIFY(!quit.isAccepted());
        QCOMPARE(c.releasesSent(), 3);
        QEvent again(QEvent::Quit);
        QVERIFY(QCoreApplication::sendEvent(&application, &again));
        QCOMPARE(c.quits, 0);

        c.farm.answerHeld();
        c.mac->open();
        QTRY_COMPARE_WITH_TIMEOUT(c.quits, 1, test::kPatienceMs);
        QEvent last(QEvent::Quit);
        QVERIFY(!QCoreApplication::sendEvent(&application, &last));
        QVERIFY(last.isAccepted());
        QCOMPARE(c.releasesSent(), 3);
    }
};

QTEST_GUILESS_MAIN(QuitCoordinatorTest)
#include "QuitCoordinatorTest.moc"
