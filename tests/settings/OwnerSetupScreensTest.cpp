// Screenshots of the portal's owner setup on a real (virtual) display: the
// Settings page with its section, and the fleet page with its callout.
#include "design/Chrome.h"
#include "design/Theme.h"
#include "devices/DevicesView.h"
#include "farm/FarmClient.h"
#include "machinelink/PortalSetupCallout.h"
#include "machinelink/PortalSetupSection.h"
#include "platform/CurlTransfers.h"
#include "platform/Desktop.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "settings/SettingsView.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/Patience.h"
#include "support/Screens.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;

class OwnerSetupScreensTest : public QObject {
    Q_OBJECT
    QTemporaryDir data;
    QString shots;
    QString root;

    void save(QWidget *widget, const QString &name) {
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QString path = shots + QStringLiteral("/") + name + QStringLiteral(".png");
        QVERIFY2(image.save(path), qPrintable(path));
        QVERIFY(test::isDark(image));
    }
    void present(QWidget &w, QSize size) {
        Theme::tovrelChrome(&w);
        Theme::pills(&w);
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, test::kPatienceMs));
    }

private Q_SLOTS:
    void initTestCase() {
        // This user's places, read once: a farm is installed, no owner yet.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (data.path() + "/config").toUtf8());
        root = data.path() + "/Kestrelgrove";
        test::put(root + "/farm/farmctl.py", "");
        Theme::registerBundledFonts();
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
    }

    void settingsSection() {
        CurlTransfers net{"test-transfers"};
        MemorySecretStore store;
        ScriptedWebAuthSession web;
        PublishClient publish(net, store, web);
        RecordingDesktop desktop;
        SettingsModel::Ports ports;
        ports.publish = &publish;
        ports.desktop = &desktop;
        SettingsView settings(ports);
        present(settings, QSize(900, 720));
        PortalSetupSection *section = settings.portalSetup();
        QVERIFY(section);
        QCOMPARE(settings.linkStatus(), QStringLiteral("Not checked yet: it runs when you sign in."));
        settings.findChild<QScrollArea *>()->ensureWidgetVisible(section, 0, 0);
        save(&settings, QStringLiteral("settings-portal-existing"));

        // The fresh mode after a run for a typed e-mail; the farm restart is
        // the only step not taken for real here.
        section->modeButton()->click();
        QTest::keyClicks(section->emailField(), QStringLiteral("ada@harbor.example"));
        test::await(section->model().writeFreshAndRestart(root, {QStringLiteral("https://proj.example.co"), QStringLiteral("k")},
                                                          section->emailField()->text(), std::nullopt, [] { return Status(); }));
        QCOMPARE(section->model().stage().kind, OwnerBootstrapStage::Kind::awaitingPortalSignUp);
        QVERIFY(section->layout().stageText.startsWith(QStringLiteral("Done.")));
        save(&settings, QStringLiteral("settings-portal-fresh-done"));
        QVERIFY(QFile::remove(root + "/.project/farm_operators.json"));
        QVERIFY(QFile::remove(root + "/.project/secrets.local.json"));
    }

    void fleetCallout() {
        // No farm answers here: the page shows its empty fleet under the callout.
        FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9")));
        DevicesView devices(farm);
        present(devices, QSize(1000, 600));
        QVERIFY(devices.callout());
        QVERIFY(devices.callout()->showsHint());
        save(&devices, QStringLiteral("devices-portal-callout"));

        // Once the owner is set up the page shows it no more.
        test::put(root + "/.project/farm_operators.json", "{}");
        DevicesView after(farm);
        QVERIFY(!after.callout());
    }
};

QTEST_MAIN(OwnerSetupScreensTest)
#include "OwnerSetupScreensTest.moc"
