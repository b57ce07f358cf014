/*
 * Checks the roam value types, the stick's arithmetic, the projection and the map camera against
 * fixed numbers, with no farm or network. A slot with a partner ending in _data runs once for each
 * row of that table, and the others run once. No state is shared: a slot that needs a map builds
 * its own canvas, so the order of slots does not matter. Exact values use QCOMPARE, while computed
 * geometry is held to a stated tolerance.
 */
#include "roam/MapCanvas.h"
#include "roam/RoamPreset.h"
#include "roam/RoamStick.h"
#include "roam/RoamTravelMode.h"
#include "roam/WebMercator.h"

#include <QSet>
#include <QTest>

#include <cmath>

using namespace tovrel;

// Lets QTest carry an optional speed through addColumn and QFETCH, which store values as meta
// types.
Q_DECLARE_METATYPE(std::optional<double>)

// The value types every roam view shares, the stick's arithmetic and the
// map's projection and camera.
class RoamValuesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void travelModes_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<std::optional<double>>("speed");
        QTest::addColumn<bool>("street");
        QTest::addColumn<bool>("drawn");
        // The pin's speed is an empty optional, not 0: the mode has no default speed at all.
        QTest::newRow("pin") << "pin" << "Pin" << "mappin.and.ellipse" << std::optional<double>() << false << false;
        QTest::newRow("walk") << "walk" << "Walk" << "figure.walk" << std::optional<double>(4.8) << true << false;
        QTest::newRow("cycle") << "cycle" << "Cycle" << "bicycle" << std::optional<double>(16.5) << true << false;
        QTest::newRow("drive") << "drive" << "Drive" << "car.fill" << std::optional<double>(42) << true << false;
        QTest::newRow("draw") << "draw" << "Draw" << "scribble.variable" << std::optional<double>(6) << false << true;
        QTest::newRow("gpx") << "gpx" << "GPX" << "point.topleft.down.curvedto.point.bottomright.up"
                             << std::optional<double>(12) << false << true;
    }

    void travelModes() {
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(std::optional<double>, speed);
        QFETCH(bool, street);
        QFETCH(bool, drawn);
        const std::optional<RoamTravelMode> mode = RoamTravelModes::fromRawValue(raw);
        // The checks below dereference mode, so an unknown raw value has to end the slot here.
        QVERIFY(mode);
        QCOMPARE(RoamTravelModes::rawValue(*mode), raw);
        QCOMPARE(RoamTravelModes::title(*mode), title);
        QCOMPARE(RoamTravelModes::iconName(*mode), icon);
        QCOMPARE(RoamTravelModes::defaultSpeedKmh(*mode), speed);
        QCOMPARE(RoamTravelModes::isStreet(*mode), street);
        QCOMPARE(RoamTravelModes::isDrawn(*mode), drawn);
        // No column for this one, because it follows from the raw value: every mode in the table
        // except pin is a route, whether it follows streets or is drawn.
        QCOMPARE(RoamTravelModes::isRoute(*mode), raw != QLatin1String("pin"));
        // A mode hashes like its raw string, so changing a raw value also changes the hash.
        QCOMPARE(qHash(*mode), qHash(raw));
    }

    void modeOrderAndStrangers() {
        QStringList titles;
        for (RoamTravelMode m : RoamTravelModes::allCases())
            titles << RoamTravelModes::title(m);
        QCOMPARE(titles, (QStringList{"Pin", "Walk", "Cycle", "Drive", "Draw", "GPX"}));
        // Raw values match exactly: another case, a leading space, a title such as "Walk" or an
        // empty string gives no mode, not a fallback to pin.
        for (const char *stranger : {"PIN", " walk", "off", "joystick", "Walk", ""})
            QVERIFY2(!RoamTravelModes::fromRawValue(QString::fromUtf8(stranger)), stranger);
    }

    void presets() {
        const QList<RoamPreset> &catalog = RoamPreset::catalog();
        QCOMPARE(catalog.size(), 6);
        QCOMPARE(catalog.first().id, QStringLiteral("soho"));
        QCOMPARE(catalog.first().title.toUtf8(), QByteArray("SoHo \xC2\xB7 NYC"));
        QStringList chips;
        for (const RoamPreset &p : catalog) {
            chips << p.shortTitle;
            // The short title must stay in step with the full one: "SoHo · NYC" becomes "SoHo
            // NYC".
            QCOMPARE(p.shortTitle, QString(p.title).replace(QStringLiteral(" · "), QStringLiteral(" ")));
        }
        QCOMPARE(chips.mid(0, 4), (QStringList{"SoHo NYC", "Tribeca NYC", "Mayfair LDN", "Brickell MIA"}));

        RoamPreset moved = catalog.first();
        QCOMPARE(moved, catalog.first());
        QCOMPARE(qHash(moved), qHash(catalog.first()));
        // A shift of 0.0001 degrees in the destination alone must show in both equality and hash,
        // so neither may rest on the id only.
        moved.destLon += 0.0001;
        QVERIFY(moved != catalog.first());
        QVERIFY(qHash(moved) != qHash(catalog.first()));

        const QList<RoamSearchResult> &hits = RoamPreset::searchCatalog();
        QCOMPARE(hits.size(), 12);
        QSet<QString> ids;
        for (const RoamSearchResult &h : hits)
            ids.insert(h.id);
        // The set drops duplicates, so 12 ids left from 12 hits means each is unique.
        QCOMPARE(ids.size(), 12);
        QCOMPARE(hits.last().subtitle, QStringLiteral("Shibuya Crossing, Tokyo, JP · 35.6595, 139.7004"));
    }

    // Pad radius 44 (usable 32), top speed 12.
    void stickVectors_data() {
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<double>("heading");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QPointF>("knob");
        QTest::newRow("press without movement points south") << QPointF(0, 0) << 180.0 << 0.0 << QPointF(0, 0);
        // Heading runs clockwise from up, and y grows downwards as on the screen. Speed is the
        // share of the usable 32 times the top speed: 16 / 32 * 12 = 6, and 20 to the left gives
        // 7.5. Past 32 the knob stays on the rim and the speed at 12, so a drag of 100 counts as
        // 32.
        QTest::newRow("16 right") << QPointF(16, 0) << 90.0 << 6.0 << QPointF(16, 0);
        QTest::newRow("100 up stops on the rim") << QPointF(0, -100) << 0.0 << 12.0 << QPointF(0, -32);
        QTest::newRow("20 left") << QPointF(-20, 0) << 270.0 << 7.5 << QPointF(-20, 0);
        QTest::newRow("right and down") << QPointF(10, 10) << 135.0 << 12 * std::hypot(10, 10) / 32 << QPointF(10, 10);
        QTest::newRow("left and up") << QPointF(-10, -10) << 315.0 << 12 * std::hypot(10, 10) / 32
                                     << QPointF(-10, -10);
        // The drag is about 424 long and is cut to 32 along its own direction, which leaves 32 /
        // √2, about 22.6, on each axis. Cutting each axis by itself would put the knob outside the
        // rim.
        QTest::newRow("far down-left keeps heading") << QPointF(-300, 300) << 225.0 << 12.0
                                                     << QPointF(-32 / std::sqrt(2.0), 32 / std::sqrt(2.0));
    }

    void stickVectors() {
        QFETCH(QPointF, drag);
        QFETCH(double, heading);
        QFETCH(double, speed);
        QFETCH(QPointF, knob);
        const RoamStick::Vector v = RoamStick::fromDrag(drag, 44, 12);
        QCOMPARE(v.headingDeg, heading);
        // An absolute tolerance, because the fuzzy comparison in QCOMPARE is relative and leaves
        // no slack when the expected value is 0.
        QVERIFY(std::abs(v.speedKmh - speed) < 1e-9);
        QVERIFY2(QLineF(v.knob, knob).length() < 1e-9, qPrintable(QStringLiteral("%1,%2").arg(v.knob.x()).arg(v.knob.y())));
    }

    void springSettles() {
        QCOMPARE(RoamStick::springRemaining(0), 1.0);
        // Under-damped: it swings a little past the centre before it rests.
        double lowest = 1;
        for (double t = 0; t <= RoamStick::springSettleSeconds; t += 0.005)
            lowest = std::min(lowest, RoamStick::springRemaining(t));
        // The swing past the centre must exist but stay under a tenth of the starting distance.
        QVERIFY(lowest < 0 && lowest > -0.1);
        // The value is set to exactly 0 at the settle time, so what remains just before must be
        // too small to see as a jump: on a pull of 32, less than 0.064.
        QVERIFY(std::abs(RoamStick::springRemaining(RoamStick::springSettleSeconds - 0.01)) < 0.002);
        QCOMPARE(RoamStick::springRemaining(RoamStick::springSettleSeconds), 0.0);
    }

    void projection_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QPointF>("unit");
        // The world is a unit square with x growing east and y growing south. Longitude is linear,
        // so 90° E gives (90 + 180) / 360 = 0.75.
        QTest::newRow("origin") << 0.0 << 0.0 << QPointF(0.5, 0.5);
        QTest::newRow("north-west corner") << WebMercator::maxLatitude << -180.0 << QPointF(0, 0);
        QTest::newRow("south-east corner") << -WebMercator::maxLatitude << 180.0 << QPointF(1, 1);
        // Mercator runs to infinity at the pole, so latitudes past maxLatitude land on the edge of
        // the square.
        QTest::newRow("north pole clamps") << 90.0 << 0.0 << QPointF(0.5, 0);
        // Tile 0/0/0 halves: 66.5° N is a quarter down the world.
        QTest::newRow("quarter") << 66.51326044311186 << 90.0 << QPointF(0.75, 0.25);
    }

    void projection() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QPointF, unit);
        const QPointF p = WebMercator::project(GeoPoint{lat, lon});
        QVERIFY2(QLineF(p, unit).length() < 1e-9, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        const GeoPoint back = WebMercator::unproject(p);
        // The way back returns the clamped latitude: 90 goes in and maxLatitude comes out.
        QVERIFY(std::abs(back.lat - WebMercator::clampLatitude(lat)) < 1e-9);
        QVERIFY(std::abs(back.lon - lon) < 1e-9);
    }

    // A region is fitted whole: both spans shown, one of them exactly.
    void regionFit_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("latSpan");
        QTest::addColumn<double>("lonSpan");
        // The rows differ in which span decides the scale. Here the height does: 280 points hold
        // 0.012° of latitude, and the width then shows about 0.024° of longitude. In the tall row
        // the width decides.
        QTest::newRow("panel map at SoHo") << QSize(420, 280) << 40.7248 << 0.012 << 0.012;
        QTest::newRow("tall map, wide region") << QSize(300, 600) << 51.5 << 0.01 << 0.2;
        QTest::newRow("southern city") << QSize(1060, 830) << -33.86 << 0.5 << 0.3;
    }

    void regionFit() {
        QFETCH(QSize, size);
        QFETCH(double, lat);
        QFETCH(double, latSpan);
        QFETCH(double, lonSpan);
        MapCanvas map;
        map.resize(size);
        map.show(); // a hidden widget hears of its new size only when shown
        const MapRegion asked{GeoPoint{lat, 10.0}, latSpan, lonSpan};
        map.setRegion(asked);
        const MapRegion shown = map.region();
        QVERIFY(std::abs(shown.centre.lat - lat) < 1e-9);
        QVERIFY(std::abs(shown.centre.lon - 10.0) < 1e-9);
        // The tiny slack is for rounding only; showing less than was asked fails.
        QVERIFY(shown.latSpan >= latSpan * (1 - 1e-6));
        QVERIFY(shown.lonSpan >= lonSpan * (1 - 1e-6));
        const bool latTight = std::abs(shown.latSpan - latSpan) < latSpan * 1e-3;
        const bool lonTight = std::abs(shown.lonSpan - lonSpan) < lonSpan * 1e-3;
        // Without this, a map zoomed far out would pass the two checks above.
        QVERIFY(latTight || lonTight);

        // A new size fits the same region again, until the operator moves the map.
        map.resize(size.width() * 2, size.height());
        const MapRegion wider = map.region();
        QVERIFY(wider.latSpan >= latSpan * (1 - 1e-6) && wider.lonSpan >= lonSpan * (1 - 1e-6));
        QVERIFY(std::abs(wider.latSpan - latSpan) < latSpan * 1e-3 || std::abs(wider.lonSpan - lonSpan) < lonSpan * 1e-3);
        // Panning drops the held region, so the next resize must leave the zoom alone. The tall
        // row shows this best: its width decides the scale, so fitting again at half the width
        // would halve it.
        const double zoomBefore = map.zoom();
        map.panBy(QPointF(10, 0));
        map.resize(size);
        QCOMPARE(map.zoom(), zoomBefore);
    }

    // Points, coordinates and metres agree: a point and the place under it
    // come back to each other, and a circle of 500 m spans 500 m of
    // longitude at its latitude, measured with a sphere's own formula.
    void pointsAndMetres() {
        MapCanvas map;
        map.resize(600, 400);
        map.setRegion(MapRegion{GeoPoint{51.5107, -0.1473}, 0.02, 0.02});
        const GeoPoint place{51.512, -0.15};
        const std::optional<QPointF> at = map.pointFor(place);
        QVERIFY(at);
        const std::optional<GeoPoint> back = map.coordinateAt(*at);
        QVERIFY(back);
        QVERIFY(std::abs(back->lat - place.lat) < 1e-9 && std::abs(back->lon - place.lon) < 1e-9);
        // A latitude beyond the pole or a NaN has no point at all, whereas project clamps 90 to
        // the edge.
        QVERIFY(!map.pointFor(GeoPoint{91, 0}));
        QVERIFY(!map.pointFor(GeoPoint{qQNaN(), 0}));

        map.setCircles({MapCircle{place, 500, Qt::red, Qt::transparent, 0}});
        const QImage image = map.grab().toImage();
        // Walks right from the circle's centre along one pixel row until the next pixel is no
        // longer strongly red. It stops at the image's last column, so pixel is never asked for a
        // place outside.
        int right = int(at->x());
        while (right < image.width() - 1 && qRed(image.pixel(right + 1, int(at->y()))) > 200)
            ++right;
        // 500 m along the parallel, on a sphere of the Earth's equatorial radius.
        const double dLon = 500.0 / (6378137.0 * std::cos(place.lat * M_PI / 180.0)) * 180.0 / M_PI;
        // dLon is about 0.0072°. The 400 points of height hold 0.02° of latitude here, which makes
        // the radius about 90 points.
        const double expected = map.pointFor(GeoPoint{place.lat, place.lon + dLon})->x() - at->x();
        // Keeps the tolerance below meaningful: on a circle of a few points, 1.5 would hide a
        // wrong radius.
        QVERIFY(expected > 20);
        // The 1.5 covers counting in whole pixels and a softened edge.
        QVERIFY2(std::abs((right - at->x()) - expected) <= 1.5,
                 qPrintable(QStringLiteral("%1 vs %2").arg(right - at->x()).arg(expected)));
    }

    // Beyond the edges of the world there is no place.
    void offTheWorld() {
        MapCanvas map;
        map.resize(800, 600);
        map.setCamera(GeoPoint{0, 0}, MapCanvas::minZoom); // the world is 512 points across
        // The world is centred in the widget, so it covers x from 144 to 656 and y from 44 to 556.
        // The points at x 20 and y 10 lie outside it.
        QVERIFY(map.coordinateAt(QPointF(400, 300)));
        QVERIFY(!map.coordinateAt(QPointF(20, 300)));  // west of 180° W
        QVERIFY(!map.coordinateAt(QPointF(400, 10)));  // north of the edge
        // y is 45, one point inside the northern edge, so the limit is tested from both sides.
        QVERIFY(map.coordinateAt(QPointF(400, 300 - 255)));
    }
};

// MapCanvas is a widget and needs a QApplication, which this macro creates when Qt Widgets is in
// use.
QTEST_MAIN(RoamValuesTest)
#include "RoamValuesTest.moc"
