/*
 * Runs the main window, the sign-in card, a phone window and the wall against a farm simulator
 * process, and saves a picture of each. One simulator serves all the tests: initTestCase starts it
 * and makes the screenshot folder, so both exist before the first test slot runs. Each test then
 * builds its own client or shell on the simulator's address, waits with a time limit until the
 * state it wants is reached, and only then grabs the window. A picture that cannot be written
 * fails the test.
 */
#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PublishWiring.h"
#include "app/Scenes.h"
#include "app/Sidebar.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "support/AppShell.h"
#include "support/PlainPhoneViews.h"
#include "support/Screens.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/AuthClient.h"
#include "publishing/PublishClient.h"
#include "publishing/SignInCardModel.h"
#include "publishing/SignInView.h"
#include "design/Chrome.h"
#include "screens/InteractiveMJPEGView.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGView.h"
#include "screens/PhoneWindow.h"
#include "screens/WallTile.h"
#include "screens/WallView.h"
#include "support/Patience.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QImage>
#include <QTest>

using namespace tovrel;

using Shell = test::AppShell;

// The shell against the running farm simulator on a real display (Xvfb):
// screenshots of every section go under the build tree for a look by eye.
class AppSmokeTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess sim;
    QString shots;

    // Returns the path of the written PNG, or an empty string when writing fails, which callers
    // check with isEmpty(). Pending events are handled first, so that layout and paint work
    // already queued is in the picture.
    QString save(QWidget *window, const QString &name) {
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage();
        const QString path = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!image.save(path))
            return {};
        return path;
    }


private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        // Later tests wait for exactly 8 devices, so the count here and the numbers there must
        // change together.
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("8"),
                                                         QStringLiteral("--no-churn")}));
        // TOVREL_BUILD_DIR has to be set: if it is empty, the path becomes /screenshots at the
        // root of the file system.
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        // QImage::save() does not create folders. mkpath() also succeeds when the folder is left
        // from an earlier run.
        QVERIFY(QDir().mkpath(shots));
    }

    void signedOutCard() {
        Shell shell(sim.base());
        const AppContext c = shell.context();
        MainWindow window(c, PublishWiring::make(c, shell.desktop));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        // Until the restore settles, the window shows its progress view and not the card.
        QTRY_VERIFY_WITH_TIMEOUT(shell.publish->restoreSettled(), test::kPatienceMs);
        QCOMPARE(window.content()->currentContent(), window.content()->signInCard());
        const QString path = save(&window, QStringLiteral("signed-out"));
        QVERIFY2(!path.isEmpty(), "screenshot not saved");
        // Reads the file back, so the check covers what was written to disk.
        QVERIFY(test::isDark(QImage(path)));
        window.close();
    }

    // The card on its own in each of its states, as the window shows it.
    void signInCardStates() {
        qputenv("TOVREL_PORTAL_BASE", "https://portal.example");
        Shell shell(sim.base());
        // No main window runs its start-up here, so the test configures the client itself.
        shell.publish->configure(Shell::backendUrl, Shell::anonKey);
        SignInView card(*shell.publish, shell.desktop);
        Theme::tovrelChrome(&card);
        Theme::pills(&card);
        card.resize(1000, 720);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card, test::kPatienceMs));
        using Phase = SignInCardModel::Phase;

        QCOMPARE(card.model().phase(), Phase::idle);
        QVERIFY(!save(&card, QStringLiteral("signin-idle")).isEmpty());

        card.model().signIn();
        // The fake web session must be waiting before finish() can answer it.
        QTRY_VERIFY_WITH_TIMEOUT(shell.web.waiting(), test::kPatienceMs);
        QCOMPARE(card.model().phase(), Phase::waiting);
        QVERIFY(!save(&card, QStringLiteral("signin-waiting")).isEmpty());

        // The callback has a code, but its state is a fixed string and not the one this sign-in
        // sent, so the card must refuse it.
        shell.web.finish(QStringLiteral("tovrel://auth/callback?code=c&state=not-ours"));
        QTRY_COMPARE_WITH_TIMEOUT(card.model().phase(), Phase::error, test::kPatienceMs);
        QVERIFY(!save(&card, QStringLiteral("signin-error")).isEmpty());
        // The environment is shared by the whole process, including the tests that run after this
        // one.
        qunsetenv("TOVREL_PORTAL_BASE");
    }

    void signedInOnEverySection() {
        Shell shell(sim.base());
        // Stored before the window exists, so that the restore at start-up finds it.
        shell.storeFreshSession();
        const AppContext c = shell.context();
        MainWindow window(c, PublishWiring::make(c, shell.desktop));
        window.resize(1280, 820);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(shell.publish->state().isSignedIn(), test::kPatienceMs);
        QCOMPARE(window.content()->currentContent(), window.content()->appView());
        FarmClient &farm = *shell.farm;
        QTRY_VERIFY_WITH_TIMEOUT(farm.connected() && farm.devices().size() == 8, test::kPatienceMs);
        QCOMPARE(window.content()->sidebar()->farmStateText(), QStringLiteral("Farm online"));

        for (AppSection section : AppSections::allCases()) {
            shell.state.setSection(section);
            QCOMPARE(window.windowTitle(), AppSections::rawValue(section));
            // The section's title in lower case names the file: "Devices" gives main-devices.png.
            const QString path = save(&window, QStringLiteral("main-") + AppSections::rawValue(section).toLower());
            QVERIFY2(!path.isEmpty(), "screenshot not saved");
            QVERIFY(test::isDark(QImage(path)));
        }
        window.close();
    }

    // A phone window and the wall with live frames from the simulator.
    void phoneWindowAndWall() {
        FarmClient farm(sim.base());
        // Without a main window nothing else starts the polling.
        farm.startPolling(std::chrono::milliseconds(300));
        QTRY_VERIFY_WITH_TIMEOUT(farm.connected() && farm.devices().size() == 8, test::kPatienceMs);
        Scenes scenes(farm);
        scenes.setPhoneWindowViews(test::plainPhoneViews());
        const QString key = farm.devices().at(0).key;
        QWidget *phone = scenes.openPhone(key);
        QVERIFY(QTest::qWaitForWindowExposed(phone, test::kPatienceMs));
        auto *view = phone->findChild<PhoneWindow *>();
        QVERIFY(view && view->screen());
        // An exposed window may not have a frame yet; waiting for the live stream keeps an empty
        // screen out of the picture.
        QTRY_VERIFY_WITH_TIMEOUT(view->screen()->streamView()->stream()->isLive(), test::kPatienceMs);
        QCOMPARE(phone->windowTitle(), farm.devices().at(0).name);
        QVERIFY2(!save(phone, QStringLiteral("phone-window")).isEmpty(), "screenshot not saved");

        QWidget *wall = scenes.openWall();
        QVERIFY(QTest::qWaitForWindowExposed(wall, test::kPatienceMs));
        auto *wallView = wall->findChild<WallView *>();
        QVERIFY(wallView);
        QCOMPARE(wallView->tiles().size(), 8);
        // Hidden tiles are not waited for; the count above already covers all 8.
        for (WallTile *tile : wallView->tiles())
            if (tile->isVisible())
                QTRY_VERIFY_WITH_TIMEOUT(tile->streamView()->stream()->isLive(), test::kPatienceMs);
        QVERIFY2(!save(wall, QStringLiteral("wall")).isEmpty(), "screenshot not saved");
        wall->close();
        phone->close();
    }
};

QTEST_MAIN(AppSmokeTest)
#include "AppSmokeTest.moc"
