// The roam views at rest: the fleet roam map and one phone's roam drawer,
// both on screen, with the farm simulator's 8 phones pinned in place (no
// jitter) so that nothing moves but the pulsing dots. Prints the process's
// CPU as a share of one core over the run (target: at most 3 %), the paint
// events per second by class, and the load average. Run by hand on a display:
//   xvfb-run -a build/default/bench/roam/bench_roam_idle [--seconds N] [--still]
// --still reduces motion (no pulse at all): the floor the pulses add to.

#include "EventLoop.h"
#include "PaintCounter.h"
#include "ThreadCpu.h"
#include "design/Chrome.h"
#include "design/Motion.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "platform/CurlTransfers.h"
#include "platform/MapServices.h"
#include "platform/Preferences.h"
#include "roam/DeviceRoamPanel.h"
#include "roam/FleetRoamCluster.h"
#include "roam/FleetRoamMapView.h"
#include "roam/MapCanvas.h"
#include "support/Await.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPaintEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace tovrel;

namespace {

constexpr int phones = 8;
constexpr double targetPercent = 3.0;

QWidget *framed(QWidget *content, QSize size, const QString &title) {
    auto *frame = new QWidget;
    frame->setWindowTitle(title);
    frame->resize(size);
    Theme::tovrelChrome(frame);
    Theme::pills(frame);
    frame->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(frame);
    layout->addWidget(content);
    return frame;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    double seconds = 60;
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at >= 0)
        seconds = std::max(1.0, args.value(at + 1).toDouble());
    const bool still = args.contains(QStringLiteral("--still"));
    Theme::registerBundledFonts();
    Motion::shared().setReduced(still);

    test::FarmsimProcess sim;
    if (!sim.start(QStringLiteral(FARMSIM_PATH),
                   {QStringLiteral("--phones"), QString::number(phones), QStringLiteral("--no-churn")})) {
        std::fprintf(stderr, "farmsim did not start\n");
        return 1;
    }
    FarmClient farm(sim.base());
    farm.startPolling(std::chrono::milliseconds(1500)); // the application's poll
    if (!waitUntil([&] { return farm.connected() && farm.devices().size() == phones; }, 20000)) {
        std::fprintf(stderr, "the fleet did not arrive\n");
        return 1;
    }
    // Every phone pinned near the first cluster's centre, without the wander
    // of a real fix: live (so pulsing) and still.
    const FleetRoamCluster &cluster = FleetRoamCluster::clusters().first();
    const QList<DeviceInfo> devices = farm.devices();
    for (int i = 0; i < devices.size(); ++i) {
        const double angle = i * 0.8;
        const RoamOutcome pinned = test::await(
            farm.sendRoamPin(devices[i].key, cluster.centerLat + 0.004 * std::cos(angle),
                             cluster.centerLon + 0.005 * std::sin(angle), QStringLiteral("bench"), false,
                             QStringLiteral("auto")));
        if (!pinned.ok) {
            std::fprintf(stderr, "pinning %s failed: %s\n", qPrintable(devices[i].key), qPrintable(pinned.failure));
            return 1;
        }
    }

    auto *fleetView = new FleetRoamMapView(farm);
    QWidget *fleetWindow = framed(fleetView, QSize(1280, 760), QStringLiteral("fleet roam map"));
    fleetWindow->show();

    CurlTransfers network{"test-transfers"};
    Preferences prefs;
    auto *drawer = new DeviceRoamPanel(devices.first().key, farm, MapServices::fromPreferences(prefs, network));
    QWidget *drawerWindow = framed(drawer, QSize(460, 1000), QStringLiteral("roam drawer"));
    drawerWindow->move(1290, 0);
    drawerWindow->show();

    if (!waitUntil([&] { return fleetView->roamingCount() == phones; }, 20000)) {
        std::fprintf(stderr, "the phones did not show as roaming\n");
        return 1;
    }
    if (still) { // the maps' rings do not follow the desktop's setting by themselves
        fleetView->map()->setReduceMotion(true);
        drawer->map()->setReduceMotion(true);
    }
    runFor(3000); // the first polls, layouts and paints settle
    if (!still && !fleetView->map()->isPulsing()) {
        std::fprintf(stderr, "the fleet map is not pulsing\n");
        return 1;
    }

    PaintCounter paints;
    app.installEventFilter(&paints);
    const QString loadBefore = loadAverage();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = processCpuSeconds();
    runFor(int(seconds * 1000));
    const double cpu = processCpuSeconds() - cpu0;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    app.removeEventFilter(&paints);

    const double percent = 100.0 * cpu / elapsed;
    std::printf("roam views at rest (fleet roam map 1280x760 + a phone's roam drawer 460x1000, %d phones pinned%s), "
                "%.1f s, load average %s -> %s:\n",
                phones, still ? ", motion reduced" : ", pulsing", elapsed, qPrintable(loadBefore),
                qPrintable(loadAverage()));
    std::printf("  process CPU      %.2f %% of one core (%.1f ms/s)   target <= %.1f %%  %s\n", percent,
                1000.0 * cpu / elapsed, targetPercent, percent <= targetPercent ? "PASS" : "FAIL");
    std::printf("  paint events     %.1f /s, %.0f px/s\n", double(paints.total.events) / elapsed,
                double(paints.total.pixels) / elapsed);
    QList<QPair<qint64, QString>> busiest;
    for (auto it = paints.byClass.cbegin(); it != paints.byClass.cend(); ++it)
        busiest.append({it->events, it.key()});
    std::sort(busiest.begin(), busiest.end(), std::greater<>());
    for (const auto &[events, name] : busiest.mid(0, 8))
        std::printf("    %-28s %7.1f /s  %9.0f px/s\n", qPrintable(name), double(events) / elapsed,
                    double(paints.byClass.value(name).pixels) / elapsed);
    delete drawerWindow;
    delete fleetWindow;
    return 0;
}
