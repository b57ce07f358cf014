#include "integration/FarmsimProcess.h"

#include "app/QuitCoordinator.h"
#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "screens/DeviceLease.h"
#include "screens/HeldLeases.h"
#include "screens/InteractiveMJPEGView.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include <signal.h>
#include <unistd.h>

using namespace tovrel;

namespace {

// A farm that grants every lease and leaves every other request (polls,
// logs, heartbeats) unanswered; releases it answers when `answersReleases`.
test::FakeHttpServer::Handler grantingFarm(bool answersReleases) {
    return [answersReleases](const test::FakeHttpRequest &r) -> std::optional<test::FakeHttpReply> {
        if (r.path.endsWith(QLatin1String("/lease")))
            return test::FakeHttpReply::json(
                200, QJsonObject{{"lease_id", QStringLiteral("L") + r.path.section(QLatin1Char('/'), 2, 2)},
                                 {"epoch", 1},
                                 {"ttl", 60}});
        if (r.path.endsWith(QLatin1String("/lease/release")) && answersReleases)
            return test::FakeHttpReply::json(200, QJsonObject{{"ok", true}});
        return test::FakeHttpReply::hold();
    };
}

// A fake farm with `count` phones held through a client of it (their
// heartbeats parked), and a quit that counts its calls and waits on a
// sleeper that never wakes by itself.
struct HoldingFarm {
    test::FakeHttpServer server;
    std::unique_ptr<FarmClient> farm;
    ManualSleeper beats;
    HeldLeases leases;
    std::vector<std::unique_ptr<DeviceLease>> held;
    ManualSleeper wait;
    int quits = 0;
    std::unique_ptr<QuitCoordinator> coordinator;

    bool hold(int count, bool answersReleases) {
        if (!server.listen())
            return false;
        server.setHandler(grantingFarm(answersReleases));
        farm = std::make_unique<FarmClient>(server.baseUrl());
        beats.hold = true;
        wait.hold = true;
        for (int i = 0; i < count; ++i) {
            held.push_back(std::make_unique<DeviceLease>(farm.get(), QStringLiteral("phone-") + QString::number(i),
                                                         1.0 / 3.0, nullptr, &beats, &leases));
            if (!test::await(held.back()->acquire()))
                return false;
        }
        coordinator = std::make_unique<QuitCoordinator>(leases, wait, [this] { ++quits; });
        return true;
    }
};

int releasesSent(const test::FakeHttpServer &farm) {
    int n = 0;
    for (const test::FakeHttpRequest &r : farm.requests())
        n += r.path.endsWith(QLatin1String("/lease/release"));
    return n;
}

} // namespace

// A phone held in its window is free for another console the moment the
// application has quit, however it was asked to quit.
class QuitReleasesTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess sim;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("2"),
                                                         QStringLiteral("--no-churn")}));
    }

    // The menus' Quit, and the signals of a terminal or a session: Ctrl+C
    // (SIGINT) in the terminal that started the app, that terminal closed
    // (SIGHUP), `kill` or the session's end (SIGTERM). Against the farm
    // simulator.
    void aHeldPhoneIsFreeOnceQuit_data() {
        QTest::addColumn<int>("signal"); // 0: the Quit command
        QTest::newRow("Quit") << 0;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void aHeldPhoneIsFreeOnceQuit() {
        QFETCH(int, signal);
        auto farm = std::make_unique<FarmClient>(sim.base());
        farm->startPolling(std::chrono::milliseconds(200));
        QTRY_VERIFY_WITH_TIMEOUT(farm->connected() && farm->devices().size() == 2, test::kPatienceMs);
        const DeviceInfo phone = farm->devices().first();

        // The application's own quit path: its Quit event, watched as the
        // application watches it, and the signals it takes up.
        HeldLeases leases;
        QuitCoordinator coordinator(leases, Sleeper::system(), &QCoreApplication::quit);
        QCoreApplication::instance()->installEventFilter(&coordinator);
        coordinator.quitOnTermination();

        InteractiveScreenModel::Ports ports;
        ports.leaseApi = farm.get();
        ports.heldLeases = &leases;
        QPointer<InteractiveMJPEGView> view = new InteractiveMJPEGView(phone, ports);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->resize(420, 840);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view, test::kPatienceMs));
        QTest::mouseClick(view->claimButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->model()->isHeld(), test::kPatienceMs);

        if (signal == 0)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        else
            QTimer::singleShot(0, qApp, [signal] { ::kill(::getpid(), signal); });
        QCoreApplication::exec();

        // Nothing of the console runs any more: what did not leave before the
        // loop ended never will.
        QVERIFY(coordinator.quitting());
        QCOMPARE(leases.answersDue(), 0);
        delete view.data(); // closed by the quit already, unless it was not
        farm.reset();
        FarmClient other(sim.base());
        const QString take = QStringLiteral("devices/") + FarmClient::segment(phone.key) + QStringLiteral("/lease");
        const LeaseAPIResult claim = test::await(other.postLease(take, {}));
        QCOMPARE(claim.status, 200);
        // Free again for the next row.
        const LeaseJSON release{{QStringLiteral("lease_id"), claim.json.value(QStringLiteral("lease_id"))}};
        QCOMPARE(test::await(other.postRelease(take + QStringLiteral("/release"), release)).status, 200);
    }

    // A farm that answers nothing else while the quit runs (polls and logs
    // stalled) still gets every release at once: nothing stands in front of
    // them.
    void releasesPassRequestsTheFarmHasNotAnswered() {
        HoldingFarm f;
        QVERIFY(f.hold(6, true));
        f.farm->startPolling(std::chrono::milliseconds(200));
        for (int i = 0; i < 6; ++i)
            f.farm->fetchLogs(std::nullopt, 100);
        QTRY_VERIFY_WITH_TIMEOUT(f.server.heldCount() >= 2, test::kPatienceMs); // the polls at least, unanswered

        f.coordinator->quit();
        QTRY_COMPARE_WITH_TIMEOUT(releasesSent(f.server), 6, test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.quits, 1,
                                  test::kPatienceMs); // every release answered: the wait ends before its time
        f.server.releaseHeld();
    }

    // However many phones are held, each release leaves at once, though the
    // farm answers none: a release still waiting for another request to end
    // when quitting ends the event loop would never leave.
    void everyReleaseLeavesThoughTheFarmAnswersNone() {
        HoldingFarm f;
        QVERIFY(f.hold(9, false));
        f.coordinator->quit();
        QTRY_COMPARE_WITH_TIMEOUT(releasesSent(f.server), 9, test::kPatienceMs);
        QCOMPARE(f.server.heldCount(), 9);
        QCOMPARE(f.quits, 0); // no answer yet: the quit waits on, for its longest wait at most
        f.server.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(f.quits, 1, test::kPatienceMs);
    }
};

QTEST_MAIN(QuitReleasesTest)
#include "QuitReleasesTest.moc"
