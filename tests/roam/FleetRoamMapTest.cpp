/*
 * Drives the fleet map view with set device lists and simulated clicks, then reads back its
 * markers, rows, texts and camera and the requests that reached a local HTTP server. One server
 * and one farm client serve the whole run, made once before the first test. A test hands its
 * phones to the client with setDevices, builds a view over that client, acts on it and checks the
 * result. Table-driven tests of shownPosition and rowPerState skip the view and call its static
 * functions directly. Recorded requests are cleared before each test, but canned replies and the
 * device list carry over, so a test sets its own phones and puts a changed reply back.
 */
#include "design/LiveDot.h"
#include "design/Theme.h"
#include "devices/DevicesView.h"
#include "farm/FarmClient.h"
#include "roam/FleetRoamMapView.h"
#include "roam/MapCanvas.h"
#include "roam/RoamStates.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QAction>
#include <QBackingStore>
#include <QPainter>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tovrel;

namespace {

// Latitude and longitude are separate optionals so that a test can build half a position, such as
// a latitude alone. A call without a speed gets 0, which a row shows as no speed at all.
RoamStatus roam(const QString &mode, bool active, bool paused, std::optional<double> lat, std::optional<double> lon,
                double speed = 0) {
    return test::roamState(mode, active, paused, lat, lon, speed);
}

// Sets just the key, the name and the roam state; the other fields keep their defaults. Without a
// status the phone has no roam state, which is a different case from a state whose mode is "off".
DeviceInfo phone(const QString &key, std::optional<RoamStatus> status = std::nullopt) {
    DeviceInfo d;
    d.key = key;
    d.name = QStringLiteral("Phone ") + key;
    d.roam = std::move(status);
    return d;
}

// The expected positions are written with six decimals, so rounding alone can put them off by 5e-7
// degrees. The limit is ten times that, roughly half a metre of latitude. A NaN on either side
// makes the comparison false, so it does not pass as near.
bool near(GeoPoint a, GeoPoint b) {
    return std::abs(a.lat - b.lat) < 5e-6 && std::abs(a.lon - b.lon) < 5e-6;
}

// Relies on Manhattan being first in the catalog, which startsInManhattan checks by id through a
// fresh view. The result is a reference, so the list from clusters() has to outlive the call.
const FleetRoamCluster &manhattan() {
    return FleetRoamCluster::clusters().at(0);
}

} // namespace

// Test tables keep their cells in QVariant, so addColumn and QFETCH need these types known to Qt's
// meta-type system. The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(std::optional<tovrel::RoamStatus>)
Q_DECLARE_METATYPE(tovrel::GeoPoint)

// The fleet roam map offscreen: where phones are drawn, what the legend,
// the rows and the scatter card read, and what clicks change.
class FleetRoamMapTest : public QObject {
    Q_OBJECT

    test::FakeHttpServer server;
    // Built in initTestCase, as it needs the address of a listening server. Being declared after
    // the server it is destroyed before it, so the client does not outlive what it talks to.
    std::unique_ptr<FarmClient> farm;

    // Two live phones (one paused), one off, one without a state.
    QList<DeviceInfo> mixedFleet() {
        // The order matters, since tests address these phones by index 0 to 3. Phone c claims to
        // be active, but its mode "off" makes it count as real GPS; it still has a position of its
        // own. Phone d has none, so its place comes from its index and the active cluster.
        return {phone(QStringLiteral("a"), roam(QStringLiteral("walk"), true, false, 40.73, -74.0, 4.8)),
                phone(QStringLiteral("b"), roam(QStringLiteral("walk"), true, true, 40.72, -74.01, 4.8)),
                phone(QStringLiteral("c"), roam(QStringLiteral("off"), true, false, 40.71, -74.02)),
                phone(QStringLiteral("d"))};
    }

    // The mixed fleet's map, on screen.
    std::unique_ptr<FleetRoamMapView> shownFleet() {
        // The phones are set before the view is built, so it opens with four rows. The window may
        // not be exposed yet on return: a caller that clicks or measures waits for that first.
        farm->setDevices(mixedFleet());
        auto view = std::make_unique<FleetRoamMapView>(*farm);
        view->resize(1100, 700);
        view->show();
        return view;
    }

    // The farm refuses what is posted to `path`, saying it is busy.
    void refuse(const QString &path) {
        // The reply stays in force for later tests too, because the server is shared. A test that
        // calls this sets the path back to a bare 500 at its end. The word "busy" is what later
        // shows up after the request's name, as in "roam pin: busy".
        server.setDefault(path, test::FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}}));
    }

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        // The server has to listen before baseUrl() is read for the client below. If it cannot,
        // QVERIFY leaves this function and Qt Test runs none of the tests, so none meets a null
        // client.
        QVERIFY(server.listen());
        server.setDefault(QString(), test::FakeHttpReply::json(500, QJsonObject{}));
        farm = std::make_unique<FarmClient>(server.baseUrl());
    }

    // Qt Test calls this before each test and before each row of a table, so request counts start
    // from zero. Replies and devices are left as the last test set them.
    void init() { server.clearRequests(); }

    // Phones without a usable position are spread around the cluster's centre, here 40.7233,
    // -74.003. Index 0 stands 0.0022 degrees north of it. Each further index turns about 66
    // degrees clockwise: index 1 is 0.0044 degrees out, index 2 is 0.0066, and index 4 is back at
    // 0.0022 with a turn of about 264 degrees.
    void shownPosition_data() {
        QTest::addColumn<std::optional<RoamStatus>>("status");
        QTest::addColumn<int>("index");
        QTest::addColumn<GeoPoint>("at");
        const std::optional<RoamStatus> none;
        QTest::newRow("ring 0") << none << 0 << GeoPoint{40.7255, -74.003};
        QTest::newRow("ring 1") << none << 1 << GeoPoint{40.725097, -73.998984};
        QTest::newRow("ring 2") << none << 2 << GeoPoint{40.718903, -73.998078};
        QTest::newRow("index 4, innermost again") << none << 4 << GeoPoint{40.723053, -74.005186};
        // Half a position counts as none: the latitude 51.0 is dropped and the phone gets the same
        // place as index 0 in the first row.
        QTest::newRow("latitude without longitude")
            << std::optional<RoamStatus>(roam(QStringLiteral("pin"), true, false, 51.0, std::nullopt)) << 0
            << GeoPoint{40.7255, -74.003};
        // The position decides, not the active flag. Index 3 would put the phone near Manhattan if
        // the reported place were ignored.
        QTest::newRow("inactive with a position")
            << std::optional<RoamStatus>(roam(QStringLiteral("pin"), false, false, 51.0, 0.5)) << 3
            << GeoPoint{51.0, 0.5};
    }

    void shownPosition() {
        QFETCH(std::optional<RoamStatus>, status);
        QFETCH(int, index);
        QFETCH(GeoPoint, at);
        const GeoPoint got = FleetRoamMapView::coordinateForDevice(phone(QStringLiteral("x"), status), index, manhattan());
        // On failure the message prints the position with six decimals, the precision of the
        // table, so the two can be compared digit by digit.
        QVERIFY2(near(got, at), qPrintable(QString::asprintf("%.6f, %.6f", got.lat, got.lon)));
    }

    // "live" wants an active state with a mode other than off; "pulsing" also wants it not paused.
    // An empty summary in a row means the summary is not checked, while an empty speed means that
    // no speed may be shown.
    void rowPerState_data() {
        QTest::addColumn<std::optional<RoamStatus>>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("pulsing");
        QTest::addColumn<QString>("speed");
        QTest::newRow("no state") << std::optional<RoamStatus>() << "Real GPS" << "HARDWARE" << false << false << "";
        // The mode outweighs the active flag: the row reads the same as one without any state,
        // though its reported position still shows as the coordinate.
        QTest::newRow("active, mode off")
            << std::optional<RoamStatus>(roam(QStringLiteral("off"), true, false, 40.7, -74.0)) << "Real GPS"
            << "HARDWARE" << false << false << "";
        QTest::newRow("pinned, speed 0")
            << std::optional<RoamStatus>(roam(QStringLiteral("pin"), true, false, 40.7, -74.0)) << "Pin · SoHo · NYC"
            << "PIN" << true << true << "";
        // Pausing stops the pulse and changes the summary, but the phone stays live and keeps its
        // mode pill and its speed.
        QTest::newRow("paused route")
            << std::optional<RoamStatus>(roam(QStringLiteral("walk"), true, true, 40.7, -74.0, 4.8))
            << "Paused · SoHo · NYC" << "WALK" << true << false << "4.8 km/h";
        QTest::newRow("joystick")
            << std::optional<RoamStatus>(roam(QStringLiteral("joystick"), true, false, 40.7, -74.0, 6))
            << "Joystick 6.0 km/h" << "JOYSTICK" << true << true << "6.0 km/h";
        // An unknown mode is passed through in capitals, also beyond ASCII (ü becomes Ü), and is
        // treated as live. Its summary is left open.
        QTest::newRow("a mode the farm made up")
            << std::optional<RoamStatus>(roam(QStringLiteral("drift ü"), true, false, 40.7, -74.0)) << ""
            << "DRIFT Ü" << true << true << "";
        // The farm's word, on one line and short: the pill is one line high.
        QTest::newRow("a mode of many lines")
            << std::optional<RoamStatus>(roam(QString(5000, QLatin1Char('\n')) + QStringLiteral("drift") + QString(5000, QLatin1Char('x')),
                                              true, false, 40.7, -74.0))
            << "" << QStringLiteral("DRIFT") + QString(19, QLatin1Char('X')) + QChar(0x2026) << true << true << "";
    }

    void rowPerState() {
        QFETCH(std::optional<RoamStatus>, status);
        QFETCH(QString, pill);
        QFETCH(bool, live);
        QFETCH(bool, pulsing);
        QFETCH(QString, speed);
        // The selected key passed in is "other" while the phone's key is "k", so the row must come
        // out unselected. Index 0 gives a phone without a position the place due north of the
        // centre.
        const FleetRoamMapView::Row row =
            FleetRoamMapView::row(phone(QStringLiteral("k"), status), 0, manhattan(), QStringLiteral("other"));
        QFETCH(QString, summary);
        if (!summary.isEmpty())
            QCOMPARE(row.summary, summary);
        // For the mode of many lines the 5,000 leading breaks are gone and the rest is cut: 5
        // letters of "DRIFT", 19 of X and the ellipsis make 25 characters.
        QCOMPARE(row.pill, pill);
        QCOMPARE(row.live, live);
        QCOMPARE(row.pulsing, pulsing);
        // value_or makes a missing speed equal to the table's empty string, so one column covers
        // both the rows with a speed and those without.
        QCOMPARE(row.speed.value_or(QString()), speed);
        QVERIFY(!row.selected);
        // The positions in this table are all 40.7, -74.0, printed with four decimals. The one row
        // without a state falls back to index 0, which is 40.7255, -74.0030.
        QCOMPARE(row.coordinate, status && status->lat && status->lon ? QStringLiteral("40.7000, -74.0000")
                                                                       : QStringLiteral("40.7255, -74.0030"));
    }

    void countsAndLegend() {
        farm->setDevices(mixedFleet());
        FleetRoamMapView view(*farm);
        // Phones a and b are roaming, the paused one included; c with mode "off" and d without a
        // state are on real GPS. The coordinates are the active cluster's centre, not an average
        // of the phones, so they stay the same below when the fleet is empty.
        QCOMPARE(view.legendText(), QStringLiteral("2 ROAMING · 2 REAL GPS · 40.7233° N, 74.0030° W"));
        QCOMPARE(view.phonesText(), QStringLiteral("4 PHONES"));
        QVERIFY(view.legendDot()->isPulsing());
        QCOMPARE(view.map()->markers().size(), 4);
        QVERIFY(view.map()->markers().at(0).pulse);
        QVERIFY(!view.map()->markers().at(1).pulse); // paused
        QVERIFY(!view.map()->markers().at(2).pulse); // off
        QCOMPARE(view.inspector()->model()->rowCount(), 4);

        // The same view has to follow the new list at once: nothing here waits or rebuilds it.
        // This also covers the way from a pulsing legend dot back to a still one.
        farm->setDevices({});
        QCOMPARE(view.legendText(), QStringLiteral("0 ROAMING · 0 REAL GPS · 40.7233° N, 74.0030° W"));
        QCOMPARE(view.phonesText(), QStringLiteral("0 PHONES"));
        QVERIFY(!view.legendDot()->isPulsing());
        QVERIFY(view.map()->markers().isEmpty());
        // The circle marks the scatter area and does not depend on there being phones to scatter.
        QCOMPARE(view.map()->circles().size(), 1);
        QCOMPARE(view.inspector()->model()->rowCount(), 0);
    }

    void startsInManhattan() {
        farm->setDevices(mixedFleet());
        FleetRoamMapView view(*farm);
        QCOMPARE(view.activeCluster().id, QStringLiteral("manhattan"));
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces. The camera's centre is the cluster's, with a span of 0.025 degrees both
        // ways.
        QCOMPARE(view.fleetCamera(), (MapRegion{GeoPoint{40.7233, -74.003}, 0.025, 0.025}));
        QCOMPARE(view.scatterPreset().id, QStringLiteral("soho"));
        QCOMPARE(view.scatterRadiusM(), 400.0);
        QVERIFY(!view.selectedPhoneKey());
        QCOMPARE(view.radiusText(), QStringLiteral("400m"));
        QCOMPARE(view.scatterButton()->text(), QStringLiteral("Scatter Fleet (400m)"));
        const MapCircle circle = view.map()->circles().first();
        // The scatter circle follows the chosen preset. SoHo's centre is the same point as the
        // Manhattan cluster's, so the camera and the circle start out concentric.
        QCOMPARE(circle.centre, (GeoPoint{40.7233, -74.003}));
        QCOMPARE(circle.radiusM, 400.0);
    }

    void londonCluster() {
        farm->setDevices(mixedFleet());
        FleetRoamMapView view(*farm);
        view.show();
        QTest::mouseClick(view.clusterPill(QStringLiteral("london")), Qt::LeftButton);
        const MapRegion london{GeoPoint{51.5107, -0.1473}, 0.025, 0.025};
        QCOMPARE(view.fleetCamera(), london);
        // The legend prints the size of a coordinate and a letter for its side: longitude -0.1473
        // reads 0.1473° W.
        QVERIFY(view.legendText().endsWith(QStringLiteral("51.5107° N, 0.1473° W")));
        // The phone without a position moved with the rings; the others stay.
        QVERIFY(near(view.map()->markers().at(3).at,
                     FleetRoamMapView::coordinateForDevice(mixedFleet().at(3), 3, view.activeCluster())));
        // A check that does not go through coordinateForDevice. The one above compares the view
        // with the same function it may use itself, so an error in both would go unseen there.
        QVERIFY(view.map()->markers().at(3).at.lat > 51);
        QCOMPARE(view.map()->markers().at(0).at, (GeoPoint{40.73, -74.0}));
        QCOMPARE(server.requests().size(), 0);

        view.map()->panBy(QPointF(120, 40));
        // Proves that the pan did move the camera; otherwise the last check would pass without the
        // second click doing anything.
        QVERIFY(view.fleetCamera() != london);
        QTest::mouseClick(view.clusterPill(QStringLiteral("london")), Qt::LeftButton);
        QCOMPARE(view.fleetCamera(), london); // the active pill again undoes the pan
    }

    void sliderEnds() {
        farm->setDevices({});
        FleetRoamMapView view(*farm);
        // Set through minimum() and maximum() so that the test fixes the metres at both ends and
        // not the slider's own range.
        view.radiusSlider()->setValue(view.radiusSlider()->minimum());
        QCOMPARE(view.radiusText(), QStringLiteral("100m"));
        QCOMPARE(view.scatterButton()->text(), QStringLiteral("Scatter Fleet (100m)"));
        view.radiusSlider()->setValue(view.radiusSlider()->maximum());
        QCOMPARE(view.radiusText(), QStringLiteral("2500m"));
        QCOMPARE(view.scatterButton()->text(), QStringLiteral("Scatter Fleet (2500m)"));
        // The slider counts steps, not metres: value 1 means 150 m, one step of 50 m above the 100
        // m at the lower end. The circle on the map has to change along with the stored radius.
        view.radiusSlider()->setValue(1);
        QCOMPARE(view.scatterRadiusM(), 150.0);
        QCOMPARE(view.map()->circles().first().radiusM, 150.0);
    }

    void chipClickSendsNothing() {
        farm->setDevices(mixedFleet());
        FleetRoamMapView view(*farm);
        QTest::mouseClick(view.presetChip(QStringLiteral("mayfair")), Qt::LeftButton);
        QCOMPARE(view.scatterPreset().id, QStringLiteral("mayfair"));
        // A preset brings the camera in to a span of 0.02 degrees, closer than a cluster's 0.025.
        // The active cluster stays Manhattan even though this preset lies in London, so phones
        // without a position are not moved by looking at a preset.
        QCOMPARE(view.fleetCamera(), (MapRegion{GeoPoint{51.5107, -0.1473}, 0.02, 0.02}));
        QCOMPARE(view.map()->circles().first().centre, (GeoPoint{51.5107, -0.1473}));
        QCOMPARE(view.activeCluster().id, QStringLiteral("manhattan"));
        // That nothing was sent can only be checked after giving a request time to arrive; running
        // the event loop for 50 ms does that.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }

    // Every click selects and inspects, also a second one on the same phone.
    void clicksSelectAndInspect() {
        farm->setDevices(mixedFleet());
        QStringList inspected;
        FleetRoamMapView view(*farm, [&](const QString &key) { inspected.append(key); });
        view.resize(1100, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // pointFor gives an optional, and reading it needs the marker to be in the camera's range.
        // Phone b at 40.72, -74.01 is: the start camera reaches 0.0125 degrees each way from
        // 40.7233, -74.003.
        const QPointF at = *view.map()->pointFor(view.map()->markers().at(1).at);
        const MapRegion before = view.fleetCamera();
        // The second click finds the phone already selected. A view that toggled the selection, or
        // reported changes alone, would inspect once and fail the comparison below.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(view.map(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QCOMPARE(inspected, (QStringList{QStringLiteral("b"), QStringLiteral("b")}));
        QCOMPARE(view.selectedPhoneKey(), QStringLiteral("b"));
        QCOMPARE(view.fleetCamera(), before); // a marker click does not move the camera

        const QRect row3 = view.inspector()->visualRect(view.inspector()->model()->index(3, 0));
        // Sixty pixels left of the middle lands on the row itself and not on one of its buttons,
        // whose clicks would send a request.
        QTest::mouseClick(view.inspector()->viewport(), Qt::LeftButton, Qt::NoModifier, row3.center() - QPoint(60, 0));
        QCOMPARE(inspected.last(), QStringLiteral("d"));
        QCOMPARE(view.selectedPhoneKey(), QStringLiteral("d"));
        // Phone d reports no position, so the camera has to go to the place made up for index 3,
        // the same one its marker stands at.
        const GeoPoint ring3 = FleetRoamMapView::coordinateForDevice(mixedFleet().at(3), 3, manhattan());
        // Unlike a marker click, a row click moves the camera: it centres on the phone with a span
        // of 0.012 degrees, about half of the cluster's 0.025.
        QCOMPARE(view.fleetCamera(), (MapRegion{ring3, 0.012, 0.012}));
        QCOMPARE(server.requests().size(), 0);

        FleetRoamMapView quiet(*farm); // no callback: still selects and moves
        quiet.clickRow(0);
        QCOMPARE(quiet.selectedPhoneKey(), QStringLiteral("a"));
        QCOMPARE(quiet.fleetCamera(), (MapRegion{GeoPoint{40.73, -74.0}, 0.012, 0.012}));
    }

    // A poll that reorders the fleet between press and release: the row's
    // button acts on the phone the row showed when pressed.
    void rowButtonsActOnThePressedPhone_data() {
        // The action is carried as an int so that the table needs no meta-type for the enum and -1
        // can stand for the row. The path is where phone a's request must arrive; the row case
        // expects no request.
        QTest::addColumn<int>("part"); // a RowAction, or -1 for the row itself
        QTest::addColumn<QString>("path");
        QTest::newRow("pin") << int(FleetRoamMapView::RowAction::pin) << QStringLiteral("/devices/a/roam/pin");
        QTest::newRow("walk") << int(FleetRoamMapView::RowAction::walk) << QStringLiteral("/devices/a/roam/route");
        QTest::newRow("off") << int(FleetRoamMapView::RowAction::off) << QStringLiteral("/devices/a/roam/restore");
        QTest::newRow("the row") << -1 << QString();
    }

    void rowButtonsActOnThePressedPhone() {
        QFETCH(int, part);
        QFETCH(QString, path);
        const DeviceInfo live = phone(QStringLiteral("a"), roam(QStringLiteral("walk"), true, false, 40.73, -74.0, 4.8));
        const DeviceInfo idle = phone(QStringLiteral("b"));
        farm->setDevices({live, idle});
        QStringList inspected;
        FleetRoamMapView view(*farm, [&](const QString &key) { inspected.append(key); });
        view.resize(1100, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QWidget *rows = view.inspector()->viewport();
        const QRect item = view.inspector()->visualRect(view.inspector()->model()->index(0, 0));
        // Worked out once, before the press, from row 0 while it still shows phone a. The release
        // uses the same point, so the pointer does not move between the two.
        const QPoint at = part < 0 ? item.center() - QPoint(60, 0)
                                   : view.rowActionRect(0, FleetRoamMapView::RowAction(part)).center();

        QTest::mousePress(rows, Qt::LeftButton, Qt::NoModifier, at);
        // The swap puts phone b in row 0 under the held button. Looking the phone up by row at the
        // release would act on b.
        farm->setDevices({idle, live});
        QTest::mouseRelease(rows, Qt::LeftButton, Qt::NoModifier, at);

        if (path.isEmpty()) {
            QCOMPARE(inspected, QStringList{QStringLiteral("a")});
            QCOMPARE(view.selectedPhoneKey(), QStringLiteral("a"));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(server.count(path), 1, test::kPatienceMs);
            // The wait above ends when a's request arrives; the total of one then shows that b was
            // not sent a request as well.
            QCOMPARE(server.requests().size(), 1);
        }
    }

    // A fleet-wide request the farm refuses says so where it was asked for:
    // under the header's buttons or in the scatter card, with the farm's
    // reason; the other place stays quiet, and the next request from the
    // same place clears it.
    void fleetRefusalsShowWhereAsked_data() {
        // The two places share a path and an error line, so the "header" column is what tells the
        // cases apart: it picks the button to click and the place where the text must appear.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("line");
        QTest::newRow("header scatter") << "/roam/scatter" << true << "roam scatter: busy";
        QTest::newRow("card scatter") << "/roam/scatter" << false << "roam scatter: busy";
        QTest::newRow("header snap home") << "/roam/snap-home" << true << "roam snap-home: busy";
        QTest::newRow("card snap home") << "/roam/snap-home" << false << "roam snap-home: busy";
    }

    void fleetRefusalsShowWhereAsked() {
        QFETCH(QString, path);
        QFETCH(bool, header);
        QFETCH(QString, line);
        const auto shown = shownFleet();
        FleetRoamMapView &view = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        refuse(path);
        const bool scatter = path.endsWith(QLatin1String("scatter"));
        QPushButton *button = header ? (scatter ? view.headerScatterButton() : view.headerSnapButton())
                                     : (scatter ? view.scatterButton() : view.snapHomeButton());
        using From = FleetRoamMapView::From;
        // The place that was asked and the other one. Checking both catches a refusal that is
        // shown in the wrong place or in both.
        const From here = header ? From::header : From::card;
        const From there = header ? From::card : From::header;
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view.refusalText(here), line, test::kPatienceMs);
        QCOMPARE(view.refusalText(there), QString());
        server.setDefault(path, test::FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}));
        QTest::mouseClick(button, Qt::LeftButton);
        // Waiting accepts either moment of clearing, when the new request is sent or when its
        // answer arrives.
        QTRY_COMPARE_WITH_TIMEOUT(view.refusalText(here), QString(), test::kPatienceMs);
        // Puts back the bare refusal, since the server's replies outlast this test.
        server.setDefault(path, test::FakeHttpReply::json(500, QJsonObject{}));
    }

    // A row's Pin, Walk or Off that the farm refuses says so in that row, in
    // danger ink where the coordinate stands, whole in its tooltip.
    void rowRefusalsShowInTheRow_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("pin") << int(FleetRoamMapView::RowAction::pin) << "/devices/a/roam/pin" << "roam pin: busy";
        QTest::newRow("walk") << int(FleetRoamMapView::RowAction::walk) << "/devices/a/roam/route" << "roam route: busy";
        QTest::newRow("off") << int(FleetRoamMapView::RowAction::off) << "/devices/a/roam/restore" << "roam restore: busy";
    }

    void rowRefusalsShowInTheRow() {
        QFETCH(int, action);
        QFETCH(QString, path);
        QFETCH(QString, line);
        const auto shown = shownFleet();
        FleetRoamMapView &view = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        refuse(path);
        // Row 0 is phone a, which matches the paths in the table. The rectangle is in the
        // coordinates of the list's viewport, so the click goes to the viewport and not to the
        // view.
        const QRect pill = view.rowActionRect(0, FleetRoamMapView::RowAction(action));
        QTest::mouseClick(view.inspector()->viewport(), Qt::LeftButton, Qt::NoModifier, pill.center());
        QTRY_COMPARE_WITH_TIMEOUT(view.rowRefusal(QStringLiteral("a")), std::optional<QString>(line),
                                  test::kPatienceMs);
        QVERIFY(!view.rowRefusal(QStringLiteral("b")));
        const QModelIndex first = view.inspector()->model()->index(0, 0);
        QVERIFY(view.inspector()->model()->data(first, Qt::ToolTipRole).toString().contains(line));
        // A row without a refusal gives an invalid value for its tooltip, not an empty string, so
        // the view has nothing to show on hover.
        QVERIFY(!view.inspector()->model()->data(view.inspector()->model()->index(1, 0), Qt::ToolTipRole).isValid());
        QCOMPARE(view.refusalText(FleetRoamMapView::From::card), QString());

        server.setDefault(path, test::FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}));
        // Calls the action directly rather than clicking: what counts here is that a request that
        // succeeds takes the old refusal away.
        view.rowAction(0, FleetRoamMapView::RowAction(action));
        QTRY_VERIFY_WITH_TIMEOUT(!view.rowRefusal(QStringLiteral("a")), test::kPatienceMs);
        server.setDefault(path, test::FakeHttpReply::json(500, QJsonObject{}));
    }

    // A row shows the answer of its newest request: a Walk refused after an
    // Off that went through is old news. Another row's requests leave it be.
    void aRowShowsItsNewestAnswer() {
        const auto shown = shownFleet();
        FleetRoamMapView &view = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        const QString route = QStringLiteral("/devices/a/roam/route");
        const QString restore = QStringLiteral("/devices/a/roam/restore");
        // The refusal of Walk is parked until releaseHeld(), which lets the later Off be answered
        // first. Without holding it the answers would come in the order asked and the case would
        // not arise.
        server.setDefault(route, test::FakeHttpReply::held(test::FakeHttpReply::json(
                                     500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}})));
        server.setDefault(restore, test::FakeHttpReply::json(200, QJsonObject{{QStringLiteral("active"), false}}));
        // Made before the first request so that it catches each error from here on. It is how the
        // test learns that the late refusal has reached the client.
        const test::ShownErrors errors(*farm);
        view.rowAction(0, FleetRoamMapView::RowAction::walk);
        // Makes sure that Walk has reached the server and is held before Off is sent, which fixes
        // the order of the two.
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, test::kPatienceMs);
        view.rowAction(1, FleetRoamMapView::RowAction::pin); // refused, in b's row
        view.rowAction(0, FleetRoamMapView::RowAction::off);
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor(restore).isEmpty(), test::kPatienceMs);
        // By now b's refusal is in place, so the checks after the release also show that a's late
        // answer leaves it alone.
        QTRY_VERIFY_WITH_TIMEOUT(view.rowRefusal(QStringLiteral("b")), test::kPatienceMs);
        server.releaseHeld();
        // The late refusal has to be in before row a is checked. Without this wait the row would
        // be empty simply because the answer had not come yet, and the check would prove nothing.
        QTRY_VERIFY2_WITH_TIMEOUT(errors.contains(QStringLiteral("roam route: busy")),
                                  qPrintable(errors.lines().join('\n')), test::kPatienceMs);
        QCOMPARE(view.rowRefusal(QStringLiteral("a")), std::optional<QString>());
        QVERIFY(view.rowRefusal(QStringLiteral("b")));
        server.setDefault(route, test::FakeHttpReply::json(500, QJsonObject{}));
        server.setDefault(restore, test::FakeHttpReply::json(500, QJsonObject{}));
    }

    // Every scatter preset's chip is whole in the card, at the page's width.
    void scatterChipsWhole() {
        const auto shown = shownFleet();
        FleetRoamMapView &view = *shown;
        view.resize(1280, 760);
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // Goes through the catalog itself, so a preset added later is checked too; the message
        // names the chip that is cut.
        for (const RoamPreset &preset : RoamPreset::catalog())
            QVERIFY2(test::wholeInSight(view.presetChip(preset.id), &view), qPrintable(preset.id));
    }

    // Phones on one spot are all named: the picked one's tag (its selected
    // look) stands over the dot, the other's beside it, neither over a dot.
    void pickedTagStaysInSight() {
        farm->setDevices({phone(QStringLiteral("a"), roam(QStringLiteral("pin"), true, false, 40.73, -74.0)),
                          phone(QStringLiteral("b"), roam(QStringLiteral("pin"), true, false, 40.73, -74.0))});
        FleetRoamMapView view(*farm);
        view.resize(1100, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // True when the marker's tag sits centred on its dot with its lower edge on the dot's top.
        // The 0.01 pixel of slack is for rounding in the floating-point rectangles.
        auto over = [&](int i) {
            const MapCanvas::MarkerPlace place = *view.map()->markerPlace(i);
            return place.chip && std::abs(place.chip->center().x() - place.body.center().x()) < 0.01 &&
                   std::abs(place.chip->bottom() - place.body.top()) < 0.01;
        };
        // Checks each tag against the other phone's dot, 1 - i being the other index. A tag that
        // was left out fails as well, so both phones have to be named.
        auto coverNoDot = [&] {
            for (int i = 0; i < 2; ++i) {
                const MapCanvas::MarkerPlace place = *view.map()->markerPlace(i);
                if (!place.chip || place.chip->intersects(view.map()->markerPlace(1 - i)->body))
                    return false;
            }
            return true;
        };
        // With nothing picked the last marker holds the place over the dot and the first one's tag
        // steps aside. Picking row 0 below has to swap them.
        QVERIFY(over(1) && !over(0));
        QVERIFY(coverNoDot());
        view.clickRow(0);
        QVERIFY(over(0) && !over(1));
        QVERIFY(coverNoDot());
        // Markers are identified by their index as text. On the shared spot a hit goes to the
        // picked phone, and the other one can still be reached by its tag.
        QCOMPARE(view.map()->markerAt(view.map()->markerPlace(0)->body.center()), QStringLiteral("0"));
        QCOMPARE(view.map()->markerAt(view.map()->markerPlace(1)->chip->center()), QStringLiteral("1"));
    }

    void oneKeyTwice() {
        farm->setDevices({phone(QStringLiteral("same")), phone(QStringLiteral("same")), phone(QStringLiteral("x"))});
        QStringList inspected;
        FleetRoamMapView view(*farm, [&](const QString &key) { inspected.append(key); });
        QCOMPARE(view.map()->markers().size(), 3);
        QCOMPARE(view.inspector()->model()->rowCount(), 3);
        // Places come from the index and not from the key, so two phones with one key still stand
        // apart.
        QVERIFY(view.map()->markers().at(0).at != view.map()->markers().at(1).at);
        view.clickMarker(1);
        QCOMPARE(inspected, QStringList{QStringLiteral("same")});
        // Selection goes by key, so clicking marker 1 selects both phones named "same", although
        // the inspect callback ran once.
        const auto rows = {FleetRoamMapView::row(farm->devices().at(0), 0, manhattan(), view.selectedPhoneKey()),
                           FleetRoamMapView::row(farm->devices().at(1), 1, manhattan(), view.selectedPhoneKey())};
        for (const FleetRoamMapView::Row &r : rows)
            QVERIFY(r.selected);
        // Both tags are drawn selected: one picture for both.
        QCOMPARE(view.map()->markers().at(0).chip, view.map()->markers().at(1).chip);
        // The third phone has another name and is not selected, so its picture has to differ.
        QVERIFY(view.map()->markers().at(2).chip != view.map()->markers().at(0).chip);
    }

    // A reported position that is not on Earth is unknown: its row says so,
    // no marker stands anywhere for it, and a click on its row selects the
    // phone without moving the map to a place that does not exist.
    void offTheWorld_data() {
        // Covers latitude and longitude out of range together and one at a time, then values that
        // upset arithmetic rather than a plain range check.
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("95, 200") << 95.0 << 200.0;
        QTest::newRow("latitude 91") << 91.0 << 10.0;
        QTest::newRow("longitude 1000") << 10.0 << 1000.0;
        QTest::newRow("latitude -1e308") << -1e308 << 0.0;
        // Comparisons with NaN are false, so a test written as "greater than 90" would let it
        // through as a valid latitude.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    }

    void offTheWorld() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        farm->setDevices({phone(QStringLiteral("far"), roam(QStringLiteral("pin"), true, false, lat, lon))});
        FleetRoamMapView view(*farm);
        view.resize(1100, 700);
        view.show();
        const FleetRoamMapView::Row row = FleetRoamMapView::row(farm->devices().first(), 0, manhattan(), {});
        QCOMPARE(row.coordinate, QStringLiteral("\u2014"));
        // The marker is still in the list, which keeps list indexes in step with the phones, but
        // it has no point on the map and so is not drawn.
        QVERIFY(!view.map()->pointFor(view.map()->markers().first().at));
        const MapRegion before = view.fleetCamera();
        view.clickRow(0);
        QCOMPARE(view.selectedPhoneKey(), QStringLiteral("far"));
        QCOMPARE(view.fleetCamera(), before);
        QVERIFY(view.map()->region().centre.isOnEarth());
    }

    // Rows are painted as they scroll into view: a long fleet makes no
    // widget per phone.
    void rowsAreBuiltOnlyInView() {
        farm->setDevices(mixedFleet());
        FleetRoamMapView few(*farm);
        // Counted while the view has four rows. The number is kept because this view is still
        // listening when the client gets 200 phones below.
        const qsizetype widgetsForFour = few.findChildren<QWidget *>().size();
        QList<DeviceInfo> many;
        for (int i = 0; i < 200; ++i)
            many.append(phone(QString::number(i), roam(QStringLiteral("walk"), true, false, 40.72, -74.0, 4.8)));
        farm->setDevices(many);
        FleetRoamMapView view(*farm);
        view.resize(1100, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QCOMPARE(view.inspector()->model()->rowCount(), 200);
        QCOMPARE(view.findChildren<QWidget *>().size(), widgetsForFour);
        // A row far below the visible part may report an empty rectangle or one outside the
        // viewport; either shows that the last row is not on screen.
        QVERIFY(view.rowActionRect(199, FleetRoamMapView::RowAction::pin).isEmpty() ||
                !view.inspector()->viewport()->rect().intersects(view.rowActionRect(199, FleetRoamMapView::RowAction::pin)));
    }

    // The rows' pulse repaints a few dots ten times a second and skips the
    // parts of a row it does not cover: a part of the list repainted on
    // screen on its own shows what painting every row whole shows there.
    void partOfTheRowsPaintsAsTheWhole() {
        farm->setDevices(mixedFleet());
        FleetRoamMapView view(*farm);
        view.resize(1100, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QWidget *rows = view.inspector()->viewport();
        // The picture the window is really drawn into. It is a QImage where the platform paints in
        // software, as offscreen does; elsewhere the cast gives null and the next line stops the
        // test.
        auto *screen = dynamic_cast<QImage *>(view.backingStore()->paintDevice());
        QVERIFY(screen);
        // With one pixel per unit, widget coordinates can be used directly as image coordinates
        // below. Any other ratio would copy the wrong area.
        QCOMPARE(screen->devicePixelRatio(), 1.0);
        for (int i = 0; i < view.inspector()->model()->rowCount(); ++i) {
            const QModelIndex index = view.inspector()->model()->index(i, 0);
            const QRect item = view.inspector()->visualRect(index);
            // The row painted whole, off screen, on the list's background.
            QImage whole(rows->size(), screen->format());
            // The delegate paints over the list's background, so the reference picture needs the
            // same colour beneath it. It also has the screen's pixel format, so that no conversion
            // causes a difference.
            whole.fill(rows->palette().color(rows->backgroundRole()));
            {
                // The painter has its own block so that it is finished before the picture is read.
                // It has no clip, so the delegate has no reason to skip a part of the row.
                QPainter painter(&whole);
                QStyleOptionViewItem option;
                option.rect = item;
                view.inspector()->itemDelegate()->paint(&painter, option, index);
            }
            // Away from the row's dot, whose ring moves between two paints.
            const QRect right = item.adjusted(item.width() / 2, 0, 0, 0);
            const QRect pin = view.rowActionRect(i, FleetRoamMapView::RowAction::pin);
            // Starts 40 pixels in, past the dot, and takes the upper half of a third of the row: a
            // piece that cuts through the text rather than following the edge of an element.
            const QRect words = QRect(item.left() + 40, item.top(), item.width() / 3, item.height() / 2);
            for (const QRect &part : {right, pin, words}) {
                QVERIFY(!part.isEmpty());
                // The backing store covers the whole window, while the part is given in the
                // viewport's coordinates, so it has to be moved by the viewport's place in the
                // view.
                const QRect onScreen(rows->mapTo(&view, part.topLeft()), part.size());
                {
                    // Spoils the area first, so that anything the repaint leaves out stays magenta
                    // and shows up in the comparison. The painter ends with the block, before
                    // repaint() paints to the same image.
                    QPainter blot(screen);
                    blot.fillRect(onScreen, Qt::magenta);
                }
                // repaint() paints before it returns, where update() would wait for the event loop
                // and leave the magenta to be compared.
                rows->repaint(part);
                const QString where = QStringLiteral("row %1, %2x%3 at %4,%5")
                                          .arg(i)
                                          .arg(part.width())
                                          .arg(part.height())
                                          .arg(part.x())
                                          .arg(part.y());
                QVERIFY2(screen->copy(onScreen) == whole.copy(part), qPrintable(where));
            }
        }
    }

    void devicesToggle() {
        farm->setDevices(mixedFleet());
        DevicesView::Ports ports;
        // The page is given a way to make a map rather than a map, so it can build a new one each
        // time it is switched on. The parent passed in takes ownership in the usual Qt way.
        ports.fleetRoamMap = [this](std::function<void(const QString &)> inspect, QWidget *parent) {
            return new FleetRoamMapView(*farm, std::move(inspect), parent);
        };
        DevicesView page(*farm, ports);
        page.show();
        QAction *toggle = page.roamMapAction();
        QCOMPARE(toggle->text(), QStringLiteral("Roam Map"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Toggle Fleet Roam GPS Map"));
        toggle->trigger();
        QCOMPARE(toggle->text(), QStringLiteral("Phone Grid"));
        auto *map = qobject_cast<FleetRoamMapView *>(page.roamMap());
        QVERIFY(map && map->isVisible());
        // Changes the cluster, the radius and the selection away from their defaults, so that the
        // checks after the second switch-on can tell a new map from a kept one.
        map->chooseCluster(FleetRoamCluster::clusters().at(2));
        map->setScatterRadiusM(900);
        map->clickRow(0);
        toggle->trigger();
        QCOMPARE(toggle->text(), QStringLiteral("Roam Map"));
        // Switching back to the grid drops the map, so the earlier pointer must not be used again;
        // it is fetched anew after the next toggle.
        QVERIFY(!page.roamMap());
        toggle->trigger();
        map = qobject_cast<FleetRoamMapView *>(page.roamMap());
        QVERIFY(map);
        QCOMPARE(map->activeCluster().id, QStringLiteral("manhattan"));
        QCOMPARE(map->scatterPreset().id, QStringLiteral("soho"));
        QCOMPARE(map->scatterRadiusM(), 400.0);
        QVERIFY(!map->selectedPhoneKey());
    }
};

// Supplies main() with an application object, which widgets need. The .moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FleetRoamMapTest)
#include "FleetRoamMapTest.moc"
