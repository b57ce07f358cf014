#include "integration/FarmsimProcess.h"

#include "app/QuitCoordinator.h"
#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "screens/DeviceLease.h"
#include "screens/HeldLeases.h"
#include "screens/InteractiveMJPEGView.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include <signal.h>
#include <unistd.h>

using namespace tovrel;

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
        QTRY_VERIFY_WITH_TIMEOUT(farm->connected() && farm->devices().size() == 2, 10000);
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
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTest::mouseClick(view->claimButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->model()->isHeld(), 5000);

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

    // A farm that answers nothing else while the quit runs (polls, logs and
    // heartbeats all stalled, more of them than Qt opens connections to one
    // host) still gets every release at once: nothing stands in front of
    // them.
    void releasesPassRequestsTheFarmHasNotAnswered() {
        test::FakeHttpServer farmServer;
        QVERIFY(farmServer.listen());
        farmServer.setHandler([](const test::FakeHttpRequest &r) -> std::optional<test::FakeHttpReply> {
            if (r.path.endsWith(QLatin1String("/lease")))
                return test::FakeHttpReply::json(
                    200, QJsonObject{{"lease_id", QStringLiteral("L") + r.path.section(QLatin1Char('/'), 2, 2)},
                                     {"epoch", 1},
                                     {"ttl", 60}});
            if (r.path.endsWith(QLatin1String("/lease/release")))
                return test::FakeHttpReply::json(200, QJsonObject{{"ok", true}});
            return test::FakeHttpReply::hold();
        });
        FarmClient farm(farmServer.baseUrl());
        ManualSleeper beats;
        beats.hold = true;
        HeldLeases leases;
        std::vector<std::unique_ptr<DeviceLease>> held;
        for (int i = 0; i < 6; ++i) {
            held.push_back(std::make_unique<DeviceLease>(&farm, QStringLiteral("phone-") + QString::number(i),
                                                         1.0 / 3.0, nullptr, &beats, &leases));
            QVERIFY(test::await(held.back()->acquire()));
        }

        farm.startPolling(std::chrono::milliseconds(200));
        for (int i = 0; i < 6; ++i)
            farm.fetchLogs(std::nullopt, 100);
        QTRY_COMPARE(farmServer.heldCount(), 6); // every connection taken, two requests queued

        ManualSleeper wait;
        wait.hold = true;
        int quits = 0;
        QuitCoordinator coordinator(leases, wait, [&quits] { ++quits; });
        coordinator.quit();
        const auto releases = [&farmServer] {
            int n = 0;
            for (const test::FakeHttpRequest &r : farmServer.requests())
                n += r.path.endsWith(QLatin1String("/lease/release"));
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(releases(), 6, int(QuitCoordinator::longestWait.count()));
        QTRY_COMPARE(quits, 1); // every release answered: the wait ends before its time
        farmServer.releaseHeld();
    }
};

QTEST_MAIN(QuitReleasesTest)
#include "QuitReleasesTest.moc"
