/*
 * Builds the roam maps through the application's own wiring functions and checks that they fetch
 * and paint tiles from a fake tile server, whose URL template is put in the preferences. Each data
 * row supplies a factory that makes one widget and digs out its MapCanvas; a single test body then
 * shows it, pans it, waits for the tile traffic to finish and looks at the pixels. The servers,
 * transfers and farm client are shared by the rows, while the widget tree is built anew for each.
 */
#include "app/PhoneWindowWiring.h"
#include "app/RoamWiring.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "platform/CurlTransfers.h"
#include "platform/MapServices.h"
#include "platform/Preferences.h"
#include "roam/DeviceRoamPanel.h"
#include "roam/FleetRoamMapView.h"
#include "roam/MapCanvas.h"
#include "roam/MapTileLayer.h"
#include "roam/PhoneRoamPopoverButton.h"
#include "support/FakeHttpServer.h"
#include "support/FakeMapServices.h"
#include "support/Patience.h"

#include <QTest>

#include <functional>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// The fake server's tiles are blue where the graticule is grey.
bool showsTiles(const QImage &image) {
    // Samples every fourth pixel both ways and counts those whose blue exceeds red by more than
    // 20. A 400 by 400 image gives 10000 samples, so more than 50 means about half a percent of it
    // is enough.
    int blue = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            blue += qBlue(image.pixel(x, y)) > qRed(image.pixel(x, y)) + 20 ? 1 : 0;
    return blue > 50;
}

} // namespace

using MakeMap = std::function<MapCanvas *(FarmClient &, const Preferences &, Transfers &, QWidget *)>;
// Lets a data column carry the factory inside a QVariant; addColumn and QFETCH need the type
// registered.
Q_DECLARE_METATYPE(MakeMap)

// Every roam map the application builds draws the tiles of the map service
// the user set up (mapTileURLTemplate), not only the phone's roam panel.
class RoamWiringTest : public QObject {
    Q_OBJECT

    FakeHttpServer daemon;
    FakeTileServer tiles;
    CurlTransfers network{"test-transfers"};
    // Declared after the servers and the transfers because members are destroyed in reverse: the
    // widgets go first, then the client, then what they talk to.
    std::unique_ptr<FarmClient> farm;
    std::unique_ptr<QWidget> shown; // what the current row built

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY(daemon.listen() && tiles.listen());
        daemon.setDefault(QString(), FakeHttpReply::json(500, QJsonObject{}));
        farm = std::make_unique<FarmClient>(daemon.baseUrl());
        DeviceInfo phone;
        phone.key = QStringLiteral("phone-1");
        phone.name = QStringLiteral("iPhone 01");
        farm->setDevices({phone});
    }

    // Runs after a failed row too, so no window is carried over into the next one.
    void cleanup() { shown.reset(); }

    void everyMapDrawsTheTiles_data() {
        QTest::addColumn<MakeMap>("make");
        QTest::newRow("the phone's roam panel") << MakeMap([](FarmClient &f, const Preferences &p, Transfers &n, QWidget *parent) {
            // The wiring hands back a plain QWidget and the cast is unchecked, so these rows
            // depend on the concrete type that the wiring builds.
            QWidget *panel = PhoneWindowWiring::make(f, p, n).roamPanel(QStringLiteral("phone-1"), parent);
            return static_cast<DeviceRoamPanel *>(panel)->map();
        });
        QTest::newRow("the GPS popover's mini map") << MakeMap([](FarmClient &f, const Preferences &p, Transfers &n, QWidget *parent) {
            QWidget *button = PhoneWindowWiring::make(f, p, n).roamButton(f.devices().first(), parent);
            auto *gps = static_cast<PhoneRoamPopoverButton *>(button);
            gps->setPopoverVisible(true);
            gps->popover()->hide(); // shown once its button's window is
            return gps->popover()->map();
        });
        QTest::newRow("the fleet roam map") << MakeMap([](FarmClient &f, const Preferences &p, Transfers &n, QWidget *parent) {
            QWidget *view = RoamWiring::fleetRoamMap(f, p, n)({}, parent);
            return static_cast<FleetRoamMapView *>(view)->map();
        });
    }

    void everyMapDrawsTheTiles() {
        QFETCH(MakeMap, make);
        Preferences preferences;
        preferences.setValue(QLatin1String(MapServices::tileTemplateKey), tiles.urlTemplate());
        shown = std::make_unique<QWidget>();
        shown->resize(1000, 1100);
        MapCanvas *map = make(*farm, preferences, network, shown.get());
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get(), kPatienceMs));
        map->window()->show(); // the popover is a window of its own
        QVERIFY(QTest::qWaitForWindowExposed(map->window(), kPatienceMs));
        QVERIFY(map->tileLayer());
        // Requests made while the windows came up are forgotten, so the next wait needs one that
        // arrives from here on.
        tiles.clearRequests();
        map->panBy(QPointF(1, 0)); // a new frame, wherever the map was
        QTRY_VERIFY_WITH_TIMEOUT(!tiles.requests().isEmpty(), kPatienceMs);
        // Checked only after a request was seen, since the count is also 0 before anything was
        // asked for.
        QTRY_COMPARE_WITH_TIMEOUT(map->tileLayer()->inFlight(), 0, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(showsTiles(map->grab().toImage()), kPatienceMs);
    }
};

QTEST_MAIN(RoamWiringTest)
#include "RoamWiringTest.moc"
