#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/Sidebar.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace tovrel;

// The shell against the running farm simulator on a real display (Xvfb):
// screenshots of every section go under the build tree for a look by eye.
class AppSmokeTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess sim;
    QString shots;

    QString save(QWidget *window, const QString &name) {
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage();
        const QString path = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!image.save(path))
            return {};
        return path;
    }

    static bool isDark(const QImage &image) {
        // Sample a grid; a dark window is mostly near-black.
        int dark = 0, total = 0;
        for (int y = 0; y < image.height(); y += 23)
            for (int x = 0; x < image.width(); x += 23, ++total)
                dark += qGray(image.pixel(x, y)) < 60 ? 1 : 0;
        return total > 0 && dark * 10 > total * 7;
    }

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("8"),
                                                         QStringLiteral("--no-churn")}));
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
    }

    void signedInOnEverySection() {
        FarmClient farm(sim.base());
        AppState state;
        Preferences prefs;
        AppContext c;
        c.farm = &farm;
        c.appState = &state;
        c.preferences = &prefs;
        MainWindowWiring wiring;
        wiring.session = [] { return ContentModel::Session{ContentModel::Session::SignedIn, "operator@example.com", true}; };
        wiring.ports.requestNotifications = [] {};
        wiring.ports.startFarmPoll = [&] { farm.startPolling(std::chrono::milliseconds(1500)); };
        wiring.ports.migrateLegacySettings = [](const QString &) {};
        wiring.ports.configure = [](const QString &, const QString &) {};
        wiring.ports.configureAPI = [](const QString &) {};
        wiring.ports.restoreSession = []() -> QCoro::Task<void> { co_return; };
        MainWindow window(c, wiring);
        window.resize(1280, 820);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(farm.connected() && farm.devices().size() == 8, 10000);
        QCOMPARE(window.content()->sidebar()->farmStateText(), QStringLiteral("Farm online"));

        for (AppSection section : AppSections::allCases()) {
            state.setSection(section);
            QCOMPARE(window.windowTitle(), AppSections::rawValue(section));
            const QString path = save(&window, QStringLiteral("main-") + AppSections::rawValue(section).toLower());
            QVERIFY2(!path.isEmpty(), "screenshot not saved");
            QVERIFY(isDark(QImage(path)));
        }
        window.close();
    }
};

QTEST_MAIN(AppSmokeTest)
#include "AppSmokeTest.moc"
