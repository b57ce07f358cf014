// The history pages under load. Prints figures; run by hand.
//
// 1. Logs: the farm simulator writes N lines a second (default 10,000) for a
//    while (default 60 s) with the Logs page on screen and the farm poll
//    running: how busy the main thread is (its CPU time over wall time), how
//    many lines the page holds, and whether memory stays flat.
// 2. Activity: 500 jobs fed straight to the page, then polls that each change
//    five: how many rows each poll touches, and the time per update.

#include "ThreadCpu.h"
#include "core/Clock.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "history/ActivityModel.h"
#include "history/ActivityView.h"
#include "history/LogsModel.h"
#include "history/LogsView.h"
#include "integration/FarmsimProcess.h"
#include "platform/Desktop.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tovrel;

namespace {

// Resident memory now, in MiB.
double residentMiB() {
    // The second field of statm is the resident size in pages, turned into MiB here by taking a
    // page as 4096 bytes: 25,600 pages give 100 MiB. A file that cannot be opened, or has too few
    // fields, gives 0.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// Runs a nested event loop instead of sleeping, so that timers, network replies and paints go on
// while the time passes.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Returns false only when the simulator does not start; a missed target is printed, not returned.
bool benchLogs(int seconds, int rate) {
    test::FarmsimProcess sim;
    if (!sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("8"), QStringLiteral("--no-churn")})) {
        std::fprintf(stderr, "farmsim did not start\n");
        return false;
    }
    FarmClient farm(sim.base());
    farm.startPolling(std::chrono::milliseconds(1500));
    LogsView view(farm);
    view.resize(1100, 700);
    view.show();
    sim.post(QStringLiteral("_sim/logs"), {{"rate", rate}});
    spin(3000); // the first fetches and the log filling up

    std::printf("Logs page, farmsim writing %d lines/s for %d s (sampled every 5 s)\n", rate, seconds);
    std::printf("  %8s %10s %8s %10s\n", "t (s)", "busy %", "lines", "RSS MiB");
    QElapsedTimer wall;
    wall.start();
    // The baselines are taken after the warm-up, so building the page and the first fetches stay
    // out of the busy figures.
    const double cpu0 = threadCpuSeconds();
    const double rss0 = residentMiB();
    double lastCpu = cpu0;
    qint64 lastWall = 0;
    double worstBusy = 0, rssMax = rss0;
    qsizetype maxLines = 0;
    int fetchedRounds = 0;
    // Read at every signal and not just at the five-second samples, so a peak between two samples
    // still counts.
    QObject::connect(&view.model(), &LogsModel::visibleChanged, [&] {
        maxLines = std::max(maxLines, view.model().lines().size());
        ++fetchedRounds;
    });
    // The time is checked only between windows, so the run goes on to the end of a window: 12 s
    // takes three of them, about 15 s.
    while (wall.elapsed() < qint64(seconds) * 1000) {
        spin(5000);
        const qint64 now = wall.elapsed();
        const double cpu = threadCpuSeconds();
        // Divides by the time that really passed, since a spin may not last exactly 5 s. 1.2 s of
        // CPU in 5,000 ms gives 24 %.
        const double busy = 100.0 * (cpu - lastCpu) / (double(now - lastWall) / 1000.0);
        const double rss = residentMiB();
        worstBusy = std::max(worstBusy, busy);
        rssMax = std::max(rssMax, rss);
        std::printf("  %8.1f %10.1f %8lld %10.1f\n", now / 1000.0, busy, static_cast<long long>(view.model().lines().size()), rss);
        lastCpu = cpu;
        lastWall = now;
    }
    sim.post(QStringLiteral("_sim/logs"), {{"rate", 0}});
    const double total = 100.0 * (threadCpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
    std::printf("  main thread busy: %.1f %% over the run, worst 5 s window %.1f %% (target: under 50 %%)\n", total, worstBusy);
    std::printf("  lines held: at most %lld (cap %d), %d fetches stored\n", static_cast<long long>(maxLines),
                LogsModel::tailLines, fetchedRounds);
    std::printf("  resident memory: %.1f MiB at start, %.1f MiB at most, %.1f MiB at the end\n", rss0, rssMax, residentMiB());
    return true;
}

// Everything follows from the id, so each run gets the same jobs. Id 20 is suite-3 on farm-21 with
// 3 attempts.
JobInfo makeJob(qint64 id, double t) {
    JobInfo j;
    j.id = id;
    j.suite = QStringLiteral("suite-") + QString::number(id % 17);
    j.deviceKey = QStringLiteral("farm-%1").arg(1 + id % 32, 2, 10, QLatin1Char('0'));
    j.attempts = 1 + id % 3;
    j.enqueuedAt = t - 10;
    j.startedAt = t - 5;
    // Tested before the pass or fail choice: id 20 divides by 4 as well, but is running and gets
    // no finish time. Of ids 1 to 500, 50 start out running.
    if (id % 10 == 0) {
        j.status = QStringLiteral("running");
    } else {
        j.status = id % 4 == 0 ? QStringLiteral("failed") : QStringLiteral("passed");
        j.finishedAt = t;
    }
    return j;
}

void benchActivity() {
    // The views need a client, but polling is never started on this one; the jobs go in through
    // setJobs.
    FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    ActivityView view(farm, LiveDesktop::shared());
    view.resize(1100, 700);
    view.show();
    // Handles the events of the first show now, so they are not charged to the first fill.
    QCoreApplication::processEvents();
    ActivityModel &model = view.model();

    QList<JobInfo> jobs;
    for (qint64 id = 1; id <= 500; ++id)
        jobs << makeJob(id, 1'750'000'000.0 + double(id));
    QElapsedTimer t;
    t.start();
    model.setJobs(jobs);
    QCoreApplication::processEvents();
    std::printf("\nActivity page fed 500 jobs directly: first fill %.2f ms, %d rows\n", t.nsecsElapsed() / 1e6, model.rowCount());

    // Connected after the first fill, so only the polls' changes are counted.
    int touchedRows = 0, signals_ = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &a, const QModelIndex &b) {
        // Both ends of the range belong to it: rows 3 to 5 are three rows.
        touchedRows += b.row() - a.row() + 1;
        ++signals_;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&](const QModelIndex &, int a, int b) {
        touchedRows += b - a + 1;
        ++signals_;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int a, int b) {
        touchedRows += b - a + 1;
        ++signals_;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int a, int b) {
        touchedRows += b - a + 1;
        ++signals_;
    });
    // A reset counts as the whole list, which puts the poll over the limit of 10 below and gets it
    // printed.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { touchedRows += 500; });

    const int polls = 200;
    double totalMs = 0, worstMs = 0;
    int worstTouched = 0, changedTotal = 0;
    // Later than every time in the first fill, which ends at 1'750'000'500, so each job that
    // finishes becomes the newest finished one.
    qint64 clock = 1'750'001'000;
    for (int poll = 0; poll < polls; ++poll) {
        // Five jobs change: some finish (and move), the rest change attempts in place.
        for (int k = 0; k < 5; ++k) {
            // The steps of 101 stay below 500 for k up to 4, so the five jobs of a poll are always
            // different ones. Poll 3 with k = 2 picks index 313.
            JobInfo &j = jobs[(poll * 37 + k * 101) % jobs.size()];
            if (j.status == QLatin1String("running")) {
                j.status = QStringLiteral("passed");
                j.finishedAt = double(++clock);
            } else {
                j.attempts += 1;
            }
        }
        changedTotal += 5;
        touchedRows = 0;
        // Restarted after the jobs are edited, so the time covers only the model's diff and the
        // events that follow.
        t.restart();
        model.setJobs(jobs);
        QCoreApplication::processEvents(); // the repaint of what changed
        const double ms = t.nsecsElapsed() / 1e6;
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
        worstTouched = std::max(worstTouched, model.lastTouched());
        // Five changed jobs should touch five rows. The signals may report up to 10, which leaves
        // room for a job signalled twice, as by a move and a data change.
        if (model.lastTouched() != 5 || touchedRows > 10)
            std::printf("  poll %d: the model touched %d rows (%d by its signals)\n", poll, model.lastTouched(), touchedRows);
    }
    std::printf("  %d polls changing 5 jobs each: at most %d rows touched per poll (counted by the diff)\n", polls, worstTouched);
    std::printf("  time per update (diff + repaint): %.3f ms on average, %.3f ms at worst\n", totalMs / polls, worstMs);
    Q_UNUSED(changedTotal);
}

} // namespace

int main(int argc, char **argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of the log run."), QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Log lines a second."), QStringLiteral("n"), QStringLiteral("10000"));
    parser.addHelpOption();
    parser.addOptions({seconds, rate});
    parser.process(app);
    Theme::registerBundledFonts();
    // Text that is no number reads as 0 and is raised to the minimum: 5 s, one full sampling
    // window, and 1 line a second.
    if (!benchLogs(std::max(5, parser.value(seconds).toInt()), std::max(1, parser.value(rate).toInt())))
        return 1;
    benchActivity();
    return 0;
}
