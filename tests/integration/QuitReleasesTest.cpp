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

using namespace tovrel;

// Against the farm simulator: a phone held in its window is free for another
// console the moment the application has quit.
class QuitReleasesTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess sim;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("2"),
                                                         QStringLiteral("--no-churn")}));
    }

    void aHeldPhoneIsFreeOnceQuit() {
        auto farm = std::make_unique<FarmClient>(sim.base());
        farm->startPolling(std::chrono::milliseconds(200));
        QTRY_VERIFY_WITH_TIMEOUT(farm->connected() && farm->devices().size() == 2, 10000);
        const DeviceInfo phone = farm->devices().first();

        // The application's own quit path: its Quit event, watched as the
        // application watches it.
        HeldLeases leases;
        QuitCoordinator coordinator(leases, Sleeper::system(), &QCoreApplication::quit);
        QCoreApplication::instance()->installEventFilter(&coordinator);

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

        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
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
    }
};

QTEST_MAIN(QuitReleasesTest)
#include "QuitReleasesTest.moc"
