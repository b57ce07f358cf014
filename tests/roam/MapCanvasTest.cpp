#include "core/Characters.h"
#include "core/Clock.h"
#include "platform/CurlTransfers.h"
#include "platform/TileSource.h"
#include "roam/MapCanvas.h"
#include "roam/MapTileLayer.h"
#include "support/FakeMapServices.h"
#include "support/Patience.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <utility>

using namespace tovrel;
using namespace tovrel::test;

Q_DECLARE_METATYPE(tovrel::GeoPoint)
Q_DECLARE_METATYPE(tovrel::MapRegion)
Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)
Q_DECLARE_METATYPE(QList<tovrel::MapCircle>)

namespace {

void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

bool near(GeoPoint a, GeoPoint b, double eps = 1e-9) {
    return std::abs(a.lat - b.lat) < eps && std::abs(a.lon - b.lon) < eps;
}

QImage solid(QSize size, const QColor &c) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    return image;
}

// A tile picture: blue where the server's tiles were drawn.
bool isTile(QRgb c) {
    return qBlue(c) > qRed(c) + 20;
}

// A map that notes the camera of each paint.
class ProbedMap : public MapCanvas {
public:
    int paints = 0;
    GeoPoint paintedCentre;

protected:
    void paintEvent(QPaintEvent *event) override {
        MapCanvas::paintEvent(event);
        ++paints;
        paintedCentre = centre();
    }
};

// A tile server that is down: every tile fails, and each ask is counted.
class DownSource : public TileSource {
public:
    int asked = 0;
    QCoro::Task<Result<QImage>> tile(TileKey) override {
        ++asked;
        co_return down();
    }

private:
    static Result<QImage> down() { return Error(QStringLiteral("Connection refused")); }
};

// What the window shows now, not a drawing made for the asking.
QImage onScreen(QWidget *w) {
    return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The map widget: the operator's clicks, drags and wheel, markers, and
// tiles from a fake tile server.
// An overlay that needs all of its size, like a badge of text.
class Block : public QWidget {
public:
    explicit Block(QSize need) : m_need(need) {}
    QSize sizeHint() const override { return m_need; }
    QSize minimumSizeHint() const override { return m_need; }

private:
    QSize m_need;
};

class MapCanvasTest : public QObject {
    Q_OBJECT

    CurlTransfers network{"test-transfers"};

    // Zoom 3 over the middle of the world, tiles from `server`: 600 × 400
    // points show columns 2 to 5 and rows 3 and 4.
    std::unique_ptr<MapCanvas> tiledMap(FakeTileServer &server, MapTileLayer::Timing timing = {}) {
        auto map = std::make_unique<MapCanvas>();
        map->resize(600, 400);
        map->show();
        map->setTileSource(std::make_shared<HttpTileSource>(server.urlTemplate(), network), timing);
        map->setCamera(GeoPoint{0, 0}, 3);
        return map;
    }

    std::unique_ptr<MapCanvas> shownMap(QSize size = QSize(400, 300)) {
        auto map = std::make_unique<MapCanvas>();
        map->resize(size);
        map->show();
        map->setRegion(MapRegion{GeoPoint{40.7248, -74.0008}, 0.012, 0.012});
        return map;
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<GeoPoint>();
        qRegisterMetaType<MapRegion>();
    }

    // A press and release within the drag distance is a click on the place
    // under the pointer; further is a drag that moves the map with it.
    void clickAndDrag() {
        auto map = shownMap();
        QSignalSpy clicks(map.get(), &MapCanvas::clicked);
        QSignalSpy moves(map.get(), &MapCanvas::regionChanged);
        const int slack = QApplication::startDragDistance() - 1;
        const QPointF press(120, 90), release(120 + slack, 90);
        const GeoPoint under = *map->coordinateAt(release);
        mouse(map.get(), QEvent::MouseButtonPress, press, Qt::LeftButton);
        mouse(map.get(), QEvent::MouseMove, release, Qt::LeftButton);
        mouse(map.get(), QEvent::MouseButtonRelease, release, Qt::NoButton);
        QCOMPARE(clicks.size(), 1);
        QVERIFY(near(clicks.first().first().value<GeoPoint>(), under));
        QCOMPARE(moves.size(), 0);

        const GeoPoint grabbed = *map->coordinateAt(press);
        mouse(map.get(), QEvent::MouseButtonPress, press, Qt::LeftButton);
        mouse(map.get(), QEvent::MouseMove, QPointF(160, 110), Qt::LeftButton);
        mouse(map.get(), QEvent::MouseMove, QPointF(200, 150), Qt::LeftButton);
        mouse(map.get(), QEvent::MouseButtonRelease, QPointF(200, 150), Qt::NoButton);
        QCOMPARE(clicks.size(), 1);
        QVERIFY(moves.size() >= 1);
        QVERIFY(near(*map->coordinateAt(QPointF(200, 150)), grabbed, 1e-7)); // the place followed the pointer
        QCOMPARE(moves.last().first().value<MapRegion>(), map->region());

        // Code that moves the camera is not the operator: no report.
        const qsizetype reported = moves.size();
        map->setRegion(MapRegion{GeoPoint{51.5, -0.1}, 0.02, 0.02});
        map->setCamera(GeoPoint{1, 2}, 10);
        QCOMPARE(moves.size(), reported);
    }

    // A region round a place that is not on Earth is none: the map stays
    // where it was rather than go to the edge of the world.
    void regionOffTheWorldIsIgnored_data() {
        QTest::addColumn<MapRegion>("region");
        QTest::newRow("latitude 91") << MapRegion{GeoPoint{91, 0}, 0.01, 0.01};
        QTest::newRow("longitude 1000") << MapRegion{GeoPoint{10, 1000}, 0.01, 0.01};
        QTest::newRow("latitude -1e308") << MapRegion{GeoPoint{-1e308, 0}, 0.01, 0.01};
        QTest::newRow("span not a number") << MapRegion{GeoPoint{10, 10}, qQNaN(), 0.01};
    }

    void regionOffTheWorldIsIgnored() {
        QFETCH(MapRegion, region);
        auto map = shownMap();
        const GeoPoint centre = map->centre();
        const double zoom = map->zoom();
        map->setRegion(region);
        QVERIFY(near(map->centre(), centre, 1e-9));
        QCOMPARE(map->zoom(), zoom);
        map->resize(500, 320); // and a new size fits the region it had
        QVERIFY(near(map->centre(), centre, 1e-9));
    }

    // What floats over the map takes its own clicks, handled or not.
    void overlaysKeepTheirClicks() {
        auto map = shownMap();
        QSignalSpy clicks(map.get(), &MapCanvas::clicked);
        auto *badge = new QWidget;
        badge->setFixedSize(120, 40);
        map->setOverlay(Qt::TopLeftCorner, badge);
        QCOMPARE(badge->geometry(), QRect(10, 10, 120, 40));
        mouse(badge, QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton);
        mouse(badge, QEvent::MouseButtonRelease, QPointF(20, 20), Qt::NoButton);
        QCOMPARE(clicks.size(), 0);
        mouse(map.get(), QEvent::MouseButtonPress, QPointF(200, 200), Qt::LeftButton);
        mouse(map.get(), QEvent::MouseButtonRelease, QPointF(200, 200), Qt::NoButton);
        QCOMPARE(clicks.size(), 1);
    }

    // A map too narrow for both top overlays side by side puts the left one
    // under the right one at its own width, rather than squeezing it below
    // what its text needs; where both fit they share the row.
    void leftOverlayMovesPastItsPartner_data() {
        QTest::addColumn<int>("mapWidth");
        QTest::addColumn<QRect>("badge");
        QTest::newRow("room for both") << 400 << QRect(10, 10, 180, 40);
        QTest::newRow("too narrow") << 300 << QRect(10, 10 + 30 + 8, 180, 40);
    }
    void leftOverlayMovesPastItsPartner() {
        QFETCH(int, mapWidth);
        QFETCH(QRect, badge);
        auto map = shownMap(QSize(mapWidth, 300));
        auto *left = new Block(QSize(180, 40));
        auto *right = new Block(QSize(150, 30));
        map->setOverlay(Qt::TopRightCorner, right);
        map->setOverlay(Qt::TopLeftCorner, left);
        QCOMPARE(right->geometry(), QRect(mapWidth - 10 - 150, 10, 150, 30));
        QCOMPARE(left->geometry(), badge);
    }

    void wheelKeepsThePlaceUnderThePointer() {
        auto map = shownMap();
        QSignalSpy moves(map.get(), &MapCanvas::regionChanged);
        const QPointF at(300, 80);
        const GeoPoint under = *map->coordinateAt(at);
        const double zoom = map->zoom();
        QWheelEvent in(at, map->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(map.get(), &in);
        QCOMPARE(map->zoom(), zoom + 1.0);
        QVERIFY(near(*map->coordinateAt(at), under, 1e-9));
        QCOMPARE(moves.size(), 1);
    }

    void markers() {
        auto map = shownMap();
        QSignalSpy clicks(map.get(), &MapCanvas::clicked);
        QSignalSpy picked(map.get(), &MapCanvas::markerClicked);
        const GeoPoint here{40.7248, -74.0008};
        MapMarker button{QStringLiteral("phone"), here, solid(QSize(20, 20), Qt::red), std::nullopt, QStringLiteral("iPhone"),
                         std::nullopt, true};
        MapMarker lost{QStringLiteral("lost"), GeoPoint{95, 0}, solid(QSize(20, 20), Qt::green), std::nullopt, {}, std::nullopt,
                       true};
        MapMarker broken{QStringLiteral("nan"), GeoPoint{qQNaN(), 0}, solid(QSize(20, 20), Qt::green), std::nullopt, {},
                         MapPulse{Qt::green, 12, {}}, true};
        map->setMarkers({button, lost, broken});
        const QPointF centre = *map->pointFor(here);

        const QImage image = map->grab().toImage();
        QCOMPARE(QColor(image.pixel(centre.toPoint())), QColor(Qt::red));
        int green = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                green += qGreen(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 80 ? 1 : 0;
        QCOMPARE(green, 0); // places off Earth are not drawn

        mouse(map.get(), QEvent::MouseButtonPress, centre, Qt::LeftButton);
        mouse(map.get(), QEvent::MouseButtonRelease, centre, Qt::NoButton);
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().first().toString(), QStringLiteral("phone"));
        QCOMPARE(clicks.size(), 0);

        // Not clickable: the click is the map's.
        button.clickable = false;
        map->setMarkers({button});
        mouse(map.get(), QEvent::MouseButtonPress, centre, Qt::LeftButton);
        mouse(map.get(), QEvent::MouseButtonRelease, centre, Qt::NoButton);
        QCOMPARE(clicks.size(), 1);
    }

    // A title of 64 KiB or of many lines is cut to one line of what a
    // marker can show before it is measured or its halo stroked.
    void longTitlesAreCut_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("64 KiB") << QString(65536, QLatin1Char('W'));
        QTest::newRow("6,000 characters") << QStringLiteral("iPhone ").repeated(858);
        QTest::newRow("10,000 line breaks") << QString(10000, QLatin1Char('\n')) + QStringLiteral("iPhone");
        QTest::newRow("separators") << QStringLiteral("iPhone\u2028A\u2029B\r\nC");
        // Cut between characters: a joined emoji or a Thai letter with its
        // marks is shown whole or not at all.
        QTest::newRow("joined emoji") << QStringLiteral("\U0001F9D1\U0001F3FD\u200D\U0001F4BB").repeated(60);
        QTest::newRow("Thai") << QStringLiteral("\u0E19\u0E49\u0E33").repeated(80);
        QTest::newRow("Devanagari") << QStringLiteral("iPhone \u0915\u094D\u0937\u093F\u0902").repeated(40);
        QTest::newRow("emoji joined twice") << QStringLiteral("\U0001F469\u200D\u200D\U0001F469").repeated(60);
    }

    void longTitlesAreCut() {
        QFETCH(QString, title);
        const QString shown = MapCanvas::titleText(title);
        QVERIFY2(Characters::count(shown) <= 49, qPrintable(QString::number(Characters::count(shown))));
        if (shown.endsWith(QChar(0x2026)) && title.startsWith(shown.chopped(1)))
            QVERIFY(Characters::isBoundary(title, shown.size() - 1));
        for (QChar breaking : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029)})
            QVERIFY(!shown.contains(breaking));
        auto map = shownMap();
        const GeoPoint here{40.7248, -74.0008};
        map->setMarkers({MapMarker{QStringLiteral("phone"), here, solid(QSize(10, 10), Qt::red), std::nullopt, title,
                                   std::nullopt, false}});
        QVERIFY(!map->grab().isNull());
        const std::optional<MapCanvas::MarkerPlace> place = map->markerPlace(0);
        QVERIFY(place && place->title);
        QVERIFY2(place->title->width() <= 210, qPrintable(QString::number(place->title->width())));
        QVERIFY(place->title->height() <= 24);
    }

    // Markers close together or at one place: no label covers another
    // marker's dot or another label; the one drawn last (or the raised one,
    // the operator's pick) places its labels first, its tag over its dot
    // where that has room; the others' tags find room round their dots, so
    // phones at one place all stay named; titles give way. The same markers
    // are laid out the same on every map.
    void labelsCoverNoDot_data() {
        QTest::addColumn<QList<QPointF>>("others"); // where the other markers stand, from the top one
        QTest::addColumn<bool>("firstRaised");      // the first marker is raised, and so on top
        QTest::addColumn<int>("chips");             // tags shown
        QTest::addColumn<int>("titles");
        QTest::addColumn<bool>("topOver"); // the top marker's tag stands over its dot
        using Points = QList<QPointF>;
        QTest::newRow("one place") << Points{{0, 0}} << false << 2 << 1 << true;
        QTest::newRow("one place, the first raised") << Points{{0, 0}} << true << 2 << 1 << true;
        QTest::newRow("eight at one place") << Points(7, QPointF(0, 0)) << false << 8 << 1 << true;
        QTest::newRow("just above: its title meets the top one's tag") << Points{{0, -36}} << false << 2 << 1 << true;
        QTest::newRow("just below: its tag meets the top one's title") << Points{{0, 36}} << false << 2 << 2 << true;
        QTest::newRow("a dot where the top one's tag would go") << Points{{0, -14}} << false << 2 << 1 << false;
        QTest::newRow("apart") << Points{{0, 120}} << false << 2 << 2 << true;
    }

    void labelsCoverNoDot() {
        QFETCH(QList<QPointF>, others);
        QFETCH(bool, firstRaised);
        QFETCH(int, chips);
        QFETCH(int, titles);
        QFETCH(bool, topOver);
        auto layOut = [&](MapCanvas &map) {
            const QPointF topAt(200, 100);
            auto marker = [&](int n, QPointF at) {
                MapMarker m{QString::number(n), *map.coordinateAt(at), solid(QSize(10, 10), Qt::red), std::nullopt,
                            QStringLiteral("iPhone ") + QString::number(n), std::nullopt, true};
                m.chip = solid(QSize(80, 16), Qt::green);
                return m;
            };
            QList<MapMarker> markers;
            for (const QPointF &offset : others)
                markers.append(marker(int(markers.size()), topAt + offset));
            markers.append(marker(int(markers.size()), topAt));
            if (firstRaised)
                std::swap(markers.first().at, markers.last().at);
            markers.first().raised = firstRaised;
            map.setMarkers(markers);
        };
        auto map = shownMap();
        layOut(*map);
        const qsizetype n = map->markers().size();
        const qsizetype top = firstRaised ? 0 : n - 1;

        QList<MapCanvas::MarkerPlace> places;
        for (qsizetype i = 0; i < n; ++i)
            places.append(*map->markerPlace(i));
        QList<std::pair<qsizetype, QRectF>> labels;
        for (qsizetype i = 0; i < n; ++i) {
            for (const std::optional<QRectF> &r : {places[i].chip, places[i].title}) {
                if (r)
                    labels.append({i, *r});
            }
        }
        for (const auto &[owner, label] : labels) {
            for (qsizetype j = 0; j < n; ++j)
                QVERIFY2(j == owner || !label.intersects(places[j].body),
                         qPrintable(QStringLiteral("a label of %1 covers the dot of %2").arg(owner).arg(j)));
        }
        for (qsizetype a = 0; a < labels.size(); ++a)
            for (qsizetype b = a + 1; b < labels.size(); ++b)
                QVERIFY(!labels[a].second.intersects(labels[b].second));
        const auto shown = [&](auto part) {
            return int(std::count_if(places.begin(), places.end(), [&](const MapCanvas::MarkerPlace &p) { return bool(p.*part); }));
        };
        QCOMPARE(shown(&MapCanvas::MarkerPlace::chip), chips);
        QCOMPARE(shown(&MapCanvas::MarkerPlace::title), titles);

        const MapCanvas::MarkerPlace &topPlace = places[top];
        QVERIFY(topPlace.chip && topPlace.title);
        const bool over = std::abs(topPlace.chip->bottom() - topPlace.body.top()) < 0.01 &&
                          std::abs(topPlace.chip->center().x() - topPlace.body.center().x()) < 0.01;
        QCOMPARE(over, topOver);
        // A shown tag takes its marker's clicks; at one place, the top one's.
        QCOMPARE(map->markerAt(topPlace.chip->center()), map->markers().at(top).id);
        QCOMPARE(map->markerAt(topPlace.body.center()), map->markers().at(top).id);

        auto again = shownMap();
        layOut(*again);
        for (qsizetype i = 0; i < n; ++i) {
            const MapCanvas::MarkerPlace p = *again->markerPlace(i);
            QCOMPARE(p.chip, places[i].chip);
            QCOMPARE(p.title, places[i].title);
        }
    }

    // A widget floated over the map (the route hint, a badge) covers no
    // label: one that would lie beneath it gives way.
    void overlaysCoverNoLabel() {
        auto map = shownMap();
        auto *hint = new Block(QSize(240, 30));
        map->setOverlay(Qt::BottomLeftCorner, hint);
        const QRectF strip(hint->geometry());
        // The marker stands just above the strip: its title falls on it.
        MapMarker m{QStringLiteral("phone"), *map->coordinateAt(QPointF(100, strip.top() - 8)),
                    solid(QSize(10, 10), Qt::red), std::nullopt, QStringLiteral("iPhone"), std::nullopt, true};
        m.chip = solid(QSize(60, 14), Qt::green);
        map->setMarkers({m});
        std::optional<MapCanvas::MarkerPlace> place = map->markerPlace(0);
        QVERIFY(place && place->chip);
        QVERIFY(!place->title);
        hint->hide();
        QTRY_VERIFY_WITH_TIMEOUT(map->markerPlace(0)->title.has_value(), kPatienceMs);
    }

    void pulseFollowsMotionSetting() {
        auto map = shownMap();
        MapMarker dot{QStringLiteral("d"), GeoPoint{40.7248, -74.0008}, solid(QSize(6, 6), Qt::white), std::nullopt, {},
                      MapPulse{Qt::green, 12, {}}, false};
        QVERIFY(!map->isPulsing());
        map->setMarkers({dot});
        QVERIFY(map->isPulsing());
        map->setReduceMotion(true);
        QVERIFY(!map->isPulsing());
        map->setReduceMotion(false);
        map->hide();
        QVERIFY(!map->isPulsing());
    }

    // Pans come faster than frames: the last one is painted, and the map on
    // screen is the one a map set there at once draws, however far the
    // picture it keeps was moved and whichever line layer came back since.
    void panningPaintsTheNewestCamera_data() {
        QTest::addColumn<bool>("withRoute");
        QTest::newRow("route") << true;        // line layers come back while panning
        QTest::newRow("ground only") << false; // only the kept picture's own margin
    }

    void panningPaintsTheNewestCamera() {
        QFETCH(bool, withRoute);
        const GeoPoint here{40.7248, -74.0008};
        QList<MapPolyline> route;
        if (withRoute)
            route.append(MapPolyline{
                {GeoPoint{40.7200, -74.0100}, here, GeoPoint{40.7290, -73.9950}, GeoPoint{40.7250, -73.9800}}, Qt::yellow, 3});
        MapMarker phone{QStringLiteral("phone"), here, solid(QSize(14, 14), Qt::red), std::nullopt, QStringLiteral("iPhone"),
                        MapPulse{Qt::green, 12, {}}, true};
        auto dress = [&](MapCanvas &map) {
            map.resize(400, 300);
            map.setReduceMotion(true); // still rings: pictures compare
            map.show();
            map.setPolylines(route);
            map.setMarkers({phone});
        };
        ProbedMap map;
        dress(map);
        map.setCamera(here, 15);
        QTRY_VERIFY_WITH_TIMEOUT(map.paints > 0, kPatienceMs);
        for (int i = 0; i < 40; ++i) {
            map.panBy(QPointF(9, -4));
            if (i % 5 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(near(map.paintedCentre, map.centre()), kPatienceMs);

        MapCanvas fresh;
        dress(fresh);
        fresh.setCamera(map.centre(), map.zoom());
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(&map), onScreen(&fresh), kPatienceMs);

        // Nothing moving: the frame clock stops, and the paints with it (a
        // line layer still on its way may land first).
        int seen = -1;
        QTRY_VERIFY_WITH_TIMEOUT(std::exchange(seen, map.paints) == map.paints, kPatienceMs);
    }

    // A circle that changes is drawn again only where it changed: what the
    // window shows then is what a map given the new circle at once shows.
    void circleChangesShowAsDrawnAnew_data() {
        QTest::addColumn<QList<MapCircle>>("before");
        QTest::addColumn<QList<MapCircle>>("after");
        const GeoPoint here{40.7248, -74.0008};
        const MapCircle small{here, 200, QColor(0, 200, 255, 30), QColor(0, 200, 255, 160), 1.5};
        MapCircle large = small;
        large.radiusM = 450;
        MapCircle moved = small;
        moved.centre = GeoPoint{40.7270, -73.9990};
        MapCircle recoloured = large;
        recoloured.stroke = Qt::red;
        QTest::newRow("grows") << QList<MapCircle>{small} << QList<MapCircle>{large};
        QTest::newRow("shrinks") << QList<MapCircle>{large} << QList<MapCircle>{small};
        QTest::newRow("moves") << QList<MapCircle>{small} << QList<MapCircle>{moved};
        QTest::newRow("another edge") << QList<MapCircle>{large} << QList<MapCircle>{recoloured};
        QTest::newRow("goes") << QList<MapCircle>{small, large} << QList<MapCircle>{large};
        QTest::newRow("comes") << QList<MapCircle>{} << QList<MapCircle>{small};
        MapCircle huge = small;
        huge.radiusM = 9000; // far past every edge of the scene
        QTest::newRow("past the scene") << QList<MapCircle>{large} << QList<MapCircle>{huge};
    }

    void circleChangesShowAsDrawnAnew() {
        QFETCH(QList<MapCircle>, before);
        QFETCH(QList<MapCircle>, after);
        const GeoPoint here{40.7248, -74.0008};
        const QList<MapPolyline> route{MapPolyline{{GeoPoint{40.7200, -74.0100}, here, GeoPoint{40.7290, -73.9950}},
                                                   Qt::yellow, 3}};
        auto dress = [&](MapCanvas &map, const QList<MapCircle> &circles) {
            map.resize(400, 300);
            map.show();
            map.setPolylines(route);
            map.setCircles(circles);
            map.setCamera(here, 15);
        };
        MapCanvas map;
        dress(map, before);
        QVERIFY(QTest::qWaitForWindowExposed(&map, kPatienceMs));
        map.repaint(); // the scene the change is drawn into
        map.setCircles(after);
        MapCanvas fresh;
        dress(fresh, after);
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(&map), onScreen(&fresh), kPatienceMs);
    }

    // What a map keeps between frames is bounded by its view: the still scene
    // a pan margin larger than the view and, with lines, the line layer a
    // larger pan margin round it; circles alone keep no layer. Panning far,
    // zooming and changing the circle keep it so.
    void picturesStayWithinTheView_data() {
        QTest::addColumn<bool>("withRoute");
        QTest::newRow("a circle alone") << false;
        QTest::newRow("a route and a circle") << true;
    }

    void picturesStayWithinTheView() {
        QFETCH(bool, withRoute);
        const QSize view(1600, 1000);
        const GeoPoint here{40.7248, -74.0008};
        MapCanvas map;
        map.resize(view);
        map.show();
        if (withRoute)
            map.setPolylines({MapPolyline{{GeoPoint{40.70, -74.03}, here, GeoPoint{40.75, -73.97}}, Qt::yellow, 3}});
        MapCircle circle{here, 400, QColor(0, 200, 255, 30), QColor(0, 200, 255, 160), 1.5};
        map.setCircles({circle});
        map.setCamera(here, 15);
        QVERIFY(QTest::qWaitForWindowExposed(&map, kPatienceMs));
        const qreal dpr = map.devicePixelRatioF();
        auto bytes = [dpr](QSize size, int margin) {
            const QSize pixels = (QSizeF(size + QSize(2 * margin, 2 * margin)) * dpr).toSize();
            return qsizetype(pixels.width()) * pixels.height() * 4;
        };
        const qsizetype bound =
            bytes(view, MapCanvas::sceneMargin) + (withRoute ? bytes(view, MapCanvas::lineMargin) : 0);

        map.repaint();
        QVERIFY(map.pictureBytes() > 0);
        QTRY_VERIFY2_WITH_TIMEOUT(map.pictureBytes() <= bound, qPrintable(QString::number(map.pictureBytes())),
                                  kPatienceMs);
        for (int i = 0; i < 30; ++i) {
            map.panBy(QPointF(100, 60));
            map.repaint();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(map.pictureBytes() <= bound, qPrintable(QString::number(map.pictureBytes())),
                                  kPatienceMs);
        map.setCamera(map.centre(), 16);
        map.repaint();
        QTRY_VERIFY2_WITH_TIMEOUT(map.pictureBytes() <= bound, qPrintable(QString::number(map.pictureBytes())),
                                  kPatienceMs);
        for (double radius : {800.0, 1600.0, 3200.0}) {
            circle.radiusM = radius;
            map.setCircles({circle});
            map.repaint();
            QVERIFY2(map.pictureBytes() <= bound, qPrintable(QString::number(map.pictureBytes())));
        }
    }

    void eachVisibleTileOnce() {
        FakeTileServer server;
        QVERIFY(server.listen());
        auto tiled = tiledMap(server);
        MapCanvas &map = *tiled;
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 8, kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(map.tileLayer()->inFlight(), 0, kPatienceMs);
        QSet<QString> paths;
        for (const FakeHttpRequest &r : server.requests())
            paths.insert(r.path);
        QSet<QString> expected;
        for (int x = 2; x <= 5; ++x)
            for (int y = 3; y <= 4; ++y)
                expected.insert(FakeTileServer::tilePath(3, x, y));
        QCOMPARE(paths, expected);

        // Painting again, or panning a little and back, asks for nothing new.
        map.repaint();
        map.panBy(QPointF(20, 0));
        map.repaint();
        map.panBy(QPointF(-20, 0));
        map.repaint();
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 8);
        const QImage image = map.grab().toImage();
        QVERIFY(isTile(image.pixel(300, 200)));
    }

    void atMostSixInFlight() {
        FakeTileServer server;
        QVERIFY(server.listen());
        server.setHandler([](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            const QStringList p = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            return FakeHttpReply::held(FakeHttpReply::raw(200, FakeTileServer::tilePng(p[1].toInt(), p[2].toInt(),
                                                                                        p[3].chopped(4).toInt()),
                                                          "image/png"));
        });
        auto tiled = tiledMap(server);
        MapCanvas &map = *tiled;
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 6, kPatienceMs);
        QCOMPARE(map.tileLayer()->inFlight(), 6);
        server.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 8, kPatienceMs);
        server.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(map.tileLayer()->inFlight(), 0, kPatienceMs);
    }

    // A tile that cannot be had shows the graticule in its place.
    void badTilesShowTheGraticule_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::newRow("404") << FakeHttpReply::raw(404, "no such tile");
        QTest::newRow("garbage") << FakeHttpReply::raw(200, "not a picture", "image/png");
        QByteArray small;
        {
            QBuffer b(&small);
            b.open(QIODevice::WriteOnly);
            solid(QSize(128, 128), Qt::blue).save(&b, "PNG");
        }
        QTest::newRow("another size") << FakeHttpReply::raw(200, small, "image/png");
        QTest::newRow("too large") << FakeHttpReply::raw(200, QByteArray(HttpTileSource::maxTileBytes + 1, 'x'),
                                                          "image/png");
    }

    void badTilesShowTheGraticule() {
        QFETCH(FakeHttpReply, reply);
        FakeTileServer server;
        QVERIFY(server.listen());
        server.setDefault(FakeTileServer::tilePath(3, 4, 3), reply); // the tile north-east of the middle
        ManualClock clock;
        ManualSleeper sleeper;
        sleeper.hold = true; // the wait before it is asked again never ends here
        auto tiled = tiledMap(server, {&clock, &sleeper});
        MapCanvas &map = *tiled;
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 8, kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(map.tileLayer()->inFlight(), 0, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(map.tileLayer()->isSettled(TileKey{3, 4, 3}), kPatienceMs);
        const QImage image = map.grab().toImage();
        // World point 1024 is the view's middle at x 300, y 200.
        QVERIFY(!isTile(image.pixel(300 + 100, 200 - 100))); // tile 4/3: the graticule
        QVERIFY(isTile(image.pixel(300 - 100, 200 - 100)));  // tile 3/3: its picture
        QVERIFY(isTile(image.pixel(300 + 100, 200 + 100)));  // tile 4/4
        QCOMPARE(server.requestsFor(FakeTileServer::tilePath(3, 4, 3)).size(), 1);
    }

    // A tile that failed once comes when the server answers again: the map
    // asks for it once its wait is over, and not before.
    void failedTileComesBackLater() {
        FakeTileServer server;
        QVERIFY(server.listen());
        const QString path = FakeTileServer::tilePath(3, 4, 3);
        server.enqueue(path, FakeHttpReply::raw(503, "busy"));
        ManualClock clock;
        ManualSleeper sleeper;
        sleeper.hold = true;
        auto tiled = tiledMap(server, {&clock, &sleeper});
        MapCanvas &map = *tiled;
        QTRY_VERIFY_WITH_TIMEOUT(map.tileLayer()->isSettled(TileKey{3, 4, 3}), kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(map.tileLayer()->inFlight(), 0, kPatienceMs);
        QVERIFY(!isTile(map.grab().toImage().pixel(300 + 100, 200 - 100)));
        QCOMPARE(sleeper.parked(), 1);
        map.repaint();
        QCOMPARE(server.requestsFor(path).size(), 1);

        clock.advance(MapTileLayer::firstRetry.count());
        sleeper.release();
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor(path).size(), 2, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(isTile(map.grab().toImage().pixel(300 + 100, 200 - 100)), kPatienceMs);
        QCOMPARE(server.requests().size(), 9); // no other tile asked for twice
    }

    // A server that stays down is asked again after waits that double up to
    // a bound, each ask no sooner than its wait allows.
    void retryWaitsGrowToABound() {
        ManualClock clock;
        ManualSleeper sleeper;
        sleeper.hold = true;
        auto source = std::make_shared<DownSource>();
        MapTileLayer layer(source, {&clock, &sleeper});
        QSignalSpy due(&layer, &MapTileLayer::retryDue);
        const TileKey key{3, 4, 3};
        const QList<qint64> waits{2'000, 4'000, 8'000, 16'000, 32'000, 64'000, 120'000, 120'000};
        for (int i = 0; i < waits.size(); ++i) {
            layer.want({key});
            QTRY_VERIFY_WITH_TIMEOUT(layer.isSettled(key), kPatienceMs);
            QCOMPARE(source->asked, i + 1);
            QCOMPARE(sleeper.requested.back(), std::chrono::milliseconds(waits[i]));
            clock.advance(waits[i] - 1);
            layer.want({key});
            QCOMPARE(source->asked, i + 1);
            clock.advance(1);
            sleeper.release();
            QTRY_COMPARE_WITH_TIMEOUT(due.size(), i + 1, kPatienceMs);
            QVERIFY(!layer.isSettled(key));
        }
    }
};

QTEST_MAIN(MapCanvasTest)
#include "MapCanvasTest.moc"
