// The fleet page's views offscreen, against a farm set by hand, fake streams
// and a scripted farm.
#include "devices/DevicesView.h"
#include "farm/FarmClient.h"
#include "machinelink/OwnerBootstrapModel.h"
#include "machinelink/PortalSetupCallout.h"
#include "support/Await.h"
#include "support/PlainPhoneViews.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// Nobody answers: the tests set the fleet by hand.
QUrl deadFarm() { return QUrl(QStringLiteral("http://127.0.0.1:9/")); }

DeviceInfo phone(const QString &key) {
    DeviceInfo d;
    d.key = key;
    d.name = QStringLiteral("Bench ") + key;
    d.model = QStringLiteral("iPhone 15");
    d.status = QStringLiteral("ready");
    d.wdaPort = 8100;
    d.mjpegPort = 9;
    return d;
}

} // namespace

class DeviceViewsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The owner set up elsewhere (the Settings section, the setup wizard)
    // while the fleet page is on screen: its callout goes at once.
    void calloutFollowsTheOwnerSetup() {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("farm")));
        const QString farmctl = root.filePath("farm/farmctl.py");
        QFile script(farmctl);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.close();
        FarmClient farm(deadFarm());
        farm.setDevices({phone(QStringLiteral("k"))});
        DevicesView::Ports ports;
        ports.detailViews = plainPhoneViews();
        ports.ownerSetupNeeded = [farmctl] { return PortalSetupCallout::ownerSetupNeeded(farmctl); };
        ports.ownerCallout = [farmctl](QWidget *parent) {
            return new PortalSetupCallout([farmctl] { return farmctl; }, parent);
        };
        DevicesView page(farm, ports);
        page.resize(1280, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.callout());

        // Another place's model binds the owner and restarts the farm.
        OwnerBootstrapModel settings;
        await(settings.bindExisting(QStringLiteral("owner@example.com"), std::nullopt, root.path(), [] { return Status{}; }));
        QVERIFY(OwnerBootstrap::isBootstrapped(root.path()));
        QVERIFY(!page.callout());
    }
};

QTEST_MAIN(DeviceViewsTest)
#include "DeviceViewsTest.moc"
