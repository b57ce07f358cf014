#include "integration/FarmsimProcess.h"

#include "app/QuitCoordinator.h"
#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "screens/DeviceLease.h"
#include "screens/HeldLeases.h"
#include "screens/InteractiveMJPEGView.h"
#include "support/Await.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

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
};

QTEST_MAIN(QuitReleasesTest)
#include "QuitReleasesTest.moc"
