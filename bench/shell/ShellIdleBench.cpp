// What the idle application costs: the main window signed in, the fleet of
// the farm simulator steady, no wall open. Prints the process's CPU as a
// share of one core and what was painted; run by hand on a display (Xvfb):
//   xvfb-run -a build/default/bench/shell/bench_shell_idle [seconds] [--still] [--section Title]
// --still measures the same window with motion reduced (no pulsing ring), the
// floor the pulse is compared with. --section shows that section instead of
// the fleet (whose cards show the phones' live screens), e.g. "Activity".

#include "EventLoop.h"
#include "PaintCounter.h"
#include "ThreadCpu.h"
#include "app/AppContext.h"
#include "app/AppSection.h"
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/MenuBarExtra.h"
#include "app/PublishWiring.h"
#include "design/Motion.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "support/AppShell.h"
#include "publishing/PublishClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tovrel;


int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int seconds = args.size() > 1 ? std::max(5, args[1].toInt()) : 20;
    const bool still = args.contains(QStringLiteral("--still"));
    std::optional<AppSection> section;
    if (const qsizetype at = args.indexOf(QStringLiteral("--section")); at >= 0) {
        section = AppSections::fromRawValue(args.value(at + 1));
        if (!section) {
            std::fprintf(stderr, "no section named \"%s\"\n", qPrintable(args.value(at + 1)));
            return 2;
        }
    }
    Theme::registerBundledFonts();
    Motion::shared().setReduced(still);

    test::FarmsimProcess sim;
    if (!sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("8"), QStringLiteral("--no-churn")})) {
        std::fprintf(stderr, "farmsim did not start\n");
        return 1;
    }

    test::AppShell shell(sim.base());
    shell.storeFreshSession();
    FarmClient &farm = *shell.farm;
    PublishClient &publish = *shell.publish;
    const AppContext c = shell.context();

    MenuBarExtra tray(farm);
    tray.show();
    auto *window = new MainWindow(c, PublishWiring::make(c, shell.desktop));
    window->resize(1280, 820);
    window->show();
    if (!waitUntil([&] { return publish.state().isSignedIn() && farm.connected() && farm.devices().size() == 8; },
                   20000)) {
        std::fprintf(stderr, "the window did not sign in or the fleet did not arrive\n");
        return 1;
    }
    if (section)
        c.appState->setSection(*section);
    runFor(3000); // let the first polls and layouts settle

    PaintCounter paints;
    app.installEventFilter(&paints);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = processCpuSeconds();
    runFor(seconds * 1000);
    const double cpu = processCpuSeconds() - cpu0;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    app.removeEventFilter(&paints);

    const QString shown = AppSections::rawValue(section.value_or(AppSection::devices));
    std::printf("idle main window (signed in, 8 phones steady, no wall, %s shown%s), %.1f s:\n", qPrintable(shown),
                still ? ", motion reduced" : "", elapsed);
    std::printf("  process CPU      %.2f %% of one core\n", 100.0 * cpu / elapsed);
    std::printf("  paint events     %.1f /s, %.0f px/s\n", double(paints.total.events) / elapsed,
                double(paints.total.pixels) / elapsed);
    QList<QPair<qint64, QString>> busiest;
    for (auto it = paints.byClass.cbegin(); it != paints.byClass.cend(); ++it)
        busiest.append({it->events, it.key()});
    std::sort(busiest.begin(), busiest.end(), std::greater<>());
    for (const auto &[events, name] : busiest.mid(0, 8))
        std::printf("    %-28s %7.1f /s  %9.0f px/s\n", qPrintable(name), double(events) / elapsed,
                    double(paints.byClass.value(name).pixels) / elapsed);
    delete window;
    return 0;
}
