// The roam map with a whole fleet on it: 200 phones, each with its tag, a
// pulsing dot and a route of 100 points, on a 1060 × 830 map. Three runs at
// the map's own 60 frames a second: steady (only the rings move), markers
// moved every 1.5 s (a poll), and panning. Prints how busy the main thread
// was (its CPU time over the wall time), the frame rate and the paint times,
// against the floor of one frame of this run: a layer blit, 200 tag pictures
// and 200 rings. Then the fleet page itself: the real fleet roam map with
// 200 live phones, every dot pulsing, the inspector beside it, and the
// fleet polled anew every 1.5 s. Last, that page maximised on a large screen
// at device pixel ratio 2 (a run of its own with QT_SCALE_FACTOR=2): the
// bytes of the map's kept pictures, still and during a zoom, and the main
// thread's time for one step of the scatter radius slider. Run by hand:
// build/default/bench/roam/bench_roam [seconds per run]

#include "ThreadCpu.h"

#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "roam/FleetRoamMapView.h"
#include "roam/MapCanvas.h"
#include "roam/RoamMarkerArt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QSlider>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace tovrel;

namespace {

constexpr int phones = 200;
constexpr int routePoints = 100;
const QSize mapSize(1060, 830);
const GeoPoint centre{40.7300, -73.9950};

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Milliseconds of this thread's CPU time since `from`: the machine may be
// shared, and the wall clock would count other processes' turns.
double cpuMsSince(double from) {
    return (threadCpuSeconds() - from) * 1000;
}

// A map that times its own paints.
class TimedMap : public MapCanvas {
public:
    std::vector<double> paintMs;

protected:
    void paintEvent(QPaintEvent *event) override {
        const double t = threadCpuSeconds();
        MapCanvas::paintEvent(event);
        paintMs.push_back(cpuMsSince(t));
    }
};

struct Fleet {
    QList<MapPolyline> routes;
    QList<QList<GeoPoint>> paths;
    QList<RoamMarkerArt::Phone> art;
    QList<QString> names;
};

Fleet makeFleet() {
    Fleet f;
    QRandomGenerator rng(20);
    for (int i = 0; i < phones; ++i) {
        QList<GeoPoint> path;
        GeoPoint at{centre.lat + (rng.generateDouble() - 0.5) * 0.05, centre.lon + (rng.generateDouble() - 0.5) * 0.07};
        double heading = rng.generateDouble() * 6.28;
        for (int p = 0; p < routePoints; ++p) {
            path.append(at);
            heading += (rng.generateDouble() - 0.5) * 0.8;
            at.lat += std::cos(heading) * 0.00025;
            at.lon += std::sin(heading) * 0.00033;
        }
        f.paths.append(path);
        f.routes.append(MapPolyline{path, Theme::faded(Theme::signal, 0.8), 3});
        f.names.append(QStringLiteral("iPhone %1").arg(i + 1, 3, 10, QLatin1Char('0')));
        f.art.append(RoamMarkerArt::phone(QStringLiteral("figure.walk"), f.names.last(), 1.0));
    }
    return f;
}

QList<MapMarker> markersAt(const Fleet &f, int step) {
    QList<MapMarker> out;
    for (int i = 0; i < phones; ++i) {
        MapMarker m;
        m.id = f.names[i];
        m.at = f.paths[i][(step + i) % routePoints];
        m.body = f.art[i].image;
        m.chip = f.art[i].chip;
        m.anchor = f.art[i].anchor;
        m.pulse = MapPulse{Theme::phosphor, 12, f.art[i].dotOffset};
        m.clickable = true;
        out.append(m);
    }
    return out;
}

struct Run {
    double busy;  // main thread CPU / wall
    double fps;
    double medianMs;
    double p95Ms;
    double minMs;
};

// Runs the event loop for `seconds`: the wall time and this thread's CPU
// time it took, in seconds.
std::pair<double, double> spin(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    return {double(wall.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpu0};
}

Run run(TimedMap &map, double seconds, const std::function<void()> &perFrame, const Fleet &fleet, bool moveMarkers) {
    map.paintMs.clear();
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    frames.setInterval(16);
    if (perFrame)
        QObject::connect(&frames, &QTimer::timeout, perFrame);
    frames.start();
    QTimer polls;
    int step = 0;
    QObject::connect(&polls, &QTimer::timeout, [&] { map.setMarkers(markersAt(fleet, ++step)); });
    if (moveMarkers)
        polls.start(1500);
    const auto [w, cpu] = spin(seconds);
    return Run{cpu / w, double(map.paintMs.size()) / w, median(map.paintMs), percentile(map.paintMs, 0.95),
               map.paintMs.empty() ? 0 : *std::min_element(map.paintMs.begin(), map.paintMs.end())};
}

// The least a frame of this map can cost: one layer blit, the 200 dot and
// tag pictures and the 200 rings. Median and best of 200.
std::pair<double, double> floorMs(const Fleet &fleet, const QList<QPointF> &where) {
    QImage target(mapSize, QImage::Format_ARGB32_Premultiplied);
    QImage layer(mapSize, QImage::Format_ARGB32_Premultiplied);
    layer.fill(QColor(22, 22, 25));
    std::vector<double> ms;
    for (int round = 0; round < 200; ++round) {
        const double t = threadCpuSeconds();
        QPainter p(&target);
        p.drawImage(QPointF(0, 0), layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor ring = Theme::phosphor;
        ring.setAlphaF(0.3);
        p.setBrush(ring);
        for (int i = 0; i < phones; ++i)
            p.drawEllipse(where[i] + fleet.art[i].dotOffset, 10, 10);
        for (int i = 0; i < phones; ++i) {
            const RoamMarkerArt::Phone &art = fleet.art[i];
            const QPointF body = where[i] - art.anchor;
            p.drawImage(body, art.image);
            p.drawImage(QPointF(where[i].x() - art.chip.width() / 2.0, body.y() - art.chip.height()), art.chip);
        }
        p.end();
        ms.push_back(cpuMsSince(t));
    }
    return {median(ms), *std::min_element(ms.begin(), ms.end())};
}

// What caching saves: the tags' text and the routes drawn in every frame.
void naive(const Fleet &fleet, const MapCanvas &map, double *tagsMs, double *routesMs) {
    QImage target(mapSize, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> tags, routes;
    for (int round = 0; round < 20; ++round) {
        double t = threadCpuSeconds();
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(Theme::mono(9, QFont::Bold));
        for (int i = 0; i < phones; ++i) {
            const QPointF at = *map.pointFor(fleet.paths[i][i % routePoints]);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::phosphor);
            p.drawRoundedRect(QRectF(at - QPointF(40, 20), QSizeF(80, 15)), 7.5, 7.5);
            p.setPen(Theme::ink);
            p.drawText(QRectF(at - QPointF(30, 20), QSizeF(70, 15)), Qt::AlignVCenter, fleet.names[i]);
        }
        p.end();
        tags.push_back(cpuMsSince(t));
        t = threadCpuSeconds();
        QPainter q(&target);
        q.setRenderHint(QPainter::Antialiasing);
        for (const MapPolyline &line : fleet.routes) {
            QPolygonF points;
            for (const GeoPoint &g : line.points)
                points.append(*map.pointFor(g));
            q.setPen(QPen(line.color, line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.drawPolyline(points);
        }
        q.end();
        routes.push_back(cpuMsSince(t));
    }
    *tagsMs = median(tags);
    *routesMs = median(routes);
}

// Counts the frames a widget paints.
class FrameCounter : public QObject {
public:
    int frames = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};

QList<DeviceInfo> fleetAt(const Fleet &f, int step, bool paused = false) {
    QList<DeviceInfo> devices;
    for (int i = 0; i < phones; ++i) {
        DeviceInfo d;
        d.key = QStringLiteral("phone-%1").arg(i);
        d.name = f.names[i];
        RoamStatus r;
        r.mode = QStringLiteral("walk");
        r.active = true;
        const GeoPoint at = f.paths[i][(step + i) % routePoints];
        r.lat = at.lat;
        r.lon = at.lon;
        r.label = QStringLiteral("SoHo · NYC");
        r.speedKmh = 4.8;
        r.paused = paused;
        d.roam = r;
        devices.append(d);
    }
    return devices;
}

void fleetPage(const Fleet &fleet, double seconds) {
    FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/"))); // never polled: the bench hands it the fleet
    farm.setDevices(fleetAt(fleet, 0));
    FleetRoamMapView view(farm);
    view.resize(mapSize + QSize(341, 60));
    view.show();
    view.map()->setRegion(MapRegion{centre, 0.06, 0.08});
    FrameCounter mapFrames, rowFrames;
    view.map()->installEventFilter(&mapFrames);
    view.inspector()->viewport()->installEventFilter(&rowFrames);
    view.repaint();
    QCoreApplication::processEvents();
    mapFrames.frames = rowFrames.frames = 0;

    QTimer polls;
    int step = 0;
    QObject::connect(&polls, &QTimer::timeout, [&] { farm.setDevices(fleetAt(fleet, ++step)); });
    polls.start(1500);
    const auto [w, cpu] = spin(seconds);
    std::printf("fleet page      %5.1f fps on the map, %5.1f on the inspector's rows, main thread %5.1f %% busy "
                "(%d phones, all pulsing, a poll every 1.5 s)\n",
                mapFrames.frames / w, rowFrames.frames / w, cpu / w * 100, phones);
}

const QSize maximised(2560, 1600);
constexpr const char *hiDpiFlag = "--maximised-at-2x";

double megabytes(qsizetype bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// The fleet page filling a 2560 × 1600 window at device pixel ratio 2, at
// its own camera, its phones paused so that nothing pulses and a slider
// step's paint is the step's own; then with the 200 routes on its map as
// well, zoomed in.
void maximisedFleetPage(const Fleet &fleet) {
    FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    farm.setDevices(fleetAt(fleet, 0, true));
    FleetRoamMapView view(farm);
    view.resize(maximised);
    view.show();
    MapCanvas *map = view.map();
    view.repaint();
    const auto settle = [] {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settle();

    // Steps of the radius slider, there and back: from the slider's change
    // to the end of the paint it brings.
    FrameCounter painted;
    map->installEventFilter(&painted);
    const auto sliderSteps = [&] {
        QSlider *slider = view.radiusSlider();
        std::vector<double> steps;
        for (int i = 0; i < 40; ++i) {
            const int next = slider->value() + ((i / 10) % 2 ? -1 : 1);
            const int before = painted.frames;
            const double t = threadCpuSeconds();
            slider->setValue(next);
            QElapsedTimer wait;
            wait.start();
            while (painted.frames == before && wait.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            steps.push_back(cpuMsSince(t));
            settle();
        }
        return steps;
    };
    const qsizetype page = map->pictureBytes();
    const std::vector<double> pageSteps = sliderSteps();

    map->setPolylines(fleet.routes);
    map->repaint();
    settle();
    const qsizetype still = map->pictureBytes();
    // Wheel notches in: the layer is drawn anew off the main thread while
    // the old one is stretched into place.
    qsizetype zooming = 0;
    for (int notch = 0; notch < 3; ++notch) {
        map->setCamera(map->centre(), map->zoom() + 0.5);
        map->repaint();
        zooming = std::max(zooming, map->pictureBytes());
        settle();
    }
    const std::vector<double> zoomedSteps = sliderSteps();
    // A whole frame of the map at this size, for scale.
    std::vector<double> frames;
    for (int i = 0; i < 10; ++i) {
        const double t = threadCpuSeconds();
        map->repaint();
        frames.push_back(cpuMsSince(t));
    }

    const QSize device = (QSizeF(map->size()) * map->devicePixelRatioF()).toSize();
    std::printf("maximised 2x    window %dx%d at device pixel ratio %.1f, map %dx%d points (%dx%d pixels)\n",
                view.width(), view.height(), view.devicePixelRatioF(), map->width(), map->height(), device.width(),
                device.height());
    std::printf("maximised 2x    map pictures: fleet page %.0f MB; with the %d routes %.0f MB still, %.0f MB at most "
                "during a zoom\n",
                megabytes(page), phones, megabytes(still), megabytes(zooming));
    const auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("maximised 2x    slider step of main thread: fleet page median %.1f ms (worst %.1f); 1.5 zoom levels "
                "further in with the routes median %.1f ms (worst %.1f); a whole frame of the map %.1f ms\n",
                median(pageSteps), worst(pageSteps), median(zoomedSteps), worst(zoomedSteps), median(frames));
}

// The maximised page runs in a process of its own: the pixel ratio is set
// before the application starts.
void runMaximised(const char *self) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QString::fromLocal8Bit(self), {QString::fromLatin1(hiDpiFlag)});
    child.waitForFinished(-1);
}

void print(const char *name, const Run &r, std::pair<double, double> floor) {
    std::printf("%-15s %5.1f fps, main thread %5.1f %% busy, paint median %5.2f ms (%3.1f x floor), best %5.2f ms "
                "(%3.1f x), p95 %6.2f ms\n",
                name, r.fps, r.busy * 100, r.medianMs, r.medianMs / floor.first, r.minMs, r.minMs / floor.second,
                r.p95Ms);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::registerBundledFonts();
    const Fleet fleet = makeFleet();
    if (argc > 1 && std::strcmp(argv[1], hiDpiFlag) == 0) {
        maximisedFleetPage(fleet);
        return 0;
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;

    TimedMap map;
    map.resize(mapSize);
    map.show();
    map.setRegion(MapRegion{centre, 0.06, 0.08});
    map.setPolylines(fleet.routes);
    map.setMarkers(markersAt(fleet, 0));
    // The first frame draws the lines: not part of any run.
    map.repaint();
    QCoreApplication::processEvents();

    QList<QPointF> where;
    for (const MapMarker &m : map.markers())
        where.append(*map.pointFor(m.at));
    const std::pair<double, double> floor = floorMs(fleet, where);
    double tagsMs = 0, routesMs = 0;
    naive(fleet, map, &tagsMs, &routesMs);

    std::printf("roam map %dx%d, %d phones with tag, pulsing dot and a %d-point route\n", mapSize.width(),
                mapSize.height(), phones, routePoints);
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadText = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("load average %s on %d processors; times are this thread's CPU time\n", loadText.constData(),
                QThread::idealThreadCount());
    std::printf("floor (layer blit, %d tag pictures, rings): median %.2f ms, best %.2f ms; drawn naively: tags %.2f ms, "
                "routes %.2f ms\n",
                phones, floor.first, floor.second, tagsMs, routesMs);

    const Run steady = run(map, seconds, nullptr, fleet, false);
    print("steady", steady, floor);
    const Run moving = run(map, seconds, nullptr, fleet, true);
    print("markers moving", moving, floor);
    // 5 points a frame, there and back: far enough that the lines are drawn
    // again (off the main thread) on the way.
    int frame = 0;
    const int half = int(seconds * 30);
    const Run panning = run(
        map, seconds,
        [&] {
            const double dir = (frame++ / half) % 2 ? -1 : 1;
            map.panBy(QPointF(5 * dir, 1.5 * dir));
        },
        fleet, false);
    print("panning", panning, floor);
    map.hide();
    fleetPage(fleet, seconds);
    std::fflush(stdout);
    runMaximised(argv[0]);
    return 0;
}
