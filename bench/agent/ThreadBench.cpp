// The agent page's thread and a phone's agent panel over a long session.
//
// The page's thread is given fleet bubbles of P trace lines each (default
// 300, one per phone), the panel one-line GPS status questions and their
// answers. At each checkpoint the cost of one more bubble is taken: a
// one-line operator's bubble and, on the page, one more fleet bubble. The
// time runs from the bubble's arrival until its layout and first paint are
// done; it should stay the same however long the conversation already is.
// Printed beside the load average, as wall time and this thread's CPU time.

#include "ThreadBench.h"

#include "LoadAverage.h"
#include "ThreadCpu.h"
#include "agent/AgentChatModel.h"
#include "agent/AgentChatView.h"
#include "agent/AgentPageModel.h"
#include "agent/AgentPageRunner.h"
#include "agent/ChatBubbleRow.h"
#include "agent/PageReplies.h"
#include "core/Clock.h"
#include "farm/FarmClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tovrel;

namespace {

void runFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

struct Cost {
    double wallMs = 0;
    double cpuMs = 0;
};

// The bubble's own work, the layout it asks for and the paint after it. The
// slide to the end that follows runs untimed before the next bubble.
Cost costOf(const std::function<void()> &add) {
    QElapsedTimer wall;
    const double cpu = threadCpuSeconds();
    wall.start();
    add();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const Cost c{double(wall.nsecsElapsed()) / 1e6, (threadCpuSeconds() - cpu) * 1e3};
    runFor(200);
    return c;
}

Cost median(std::vector<Cost> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end(), [](const Cost &a, const Cost &b) { return a.wallMs < b.wallMs; });
    Cost m = v[v.size() / 2];
    std::vector<double> cpu;
    for (const Cost &c : v)
        cpu.push_back(c.cpuMs);
    std::sort(cpu.begin(), cpu.end());
    m.cpuMs = cpu[cpu.size() / 2];
    return m;
}

QList<DeviceInfo> fleetOf(int phones) {
    QList<DeviceInfo> fleet;
    for (int i = 0; i < phones; ++i) {
        DeviceInfo d;
        d.key = QStringLiteral("phone-") + QString::number(i);
        d.name = QStringLiteral("Bench phone ") + QString::number(i);
        d.status = i % 7 == 0 ? QStringLiteral("busy") : QStringLiteral("ready");
        fleet.append(d);
    }
    return fleet;
}

bool benchPage(int phones, const QList<int> &checkpoints, int rounds) {
    FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9")));
    ManualClock clock;
    ManualSleeper sleeper(&clock);
    auto model = AgentPageModel::create(farm, clock, sleeper);
    AgentPageRunner runner(model);
    runner.resize(1051, 820);
    runner.show();
    runFor(100);

    const QList<DeviceInfo> fleet = fleetOf(phones);
    int line = 0;
    auto stamp = [&] { return PageReplies::Stamp{QStringLiteral("All Phones (") + QString::number(phones) + QLatin1Char(')'),
                                                  QStringLiteral("Farm Default"), 1'750'000'000.0 + line}; };
    auto addUser = [&] {
        model->appendChatMessage(PageReplies::user(QStringLiteral("fleet status ") + QString::number(++line), stamp()));
    };
    auto addFleet = [&] { model->appendChatMessage(PageReplies::fleetStatus(fleet, stamp())); };

    std::printf("agent page thread, fleet bubbles of %d trace lines, 1051 x 820\n", phones);
    std::printf("  %14s  %24s  %24s\n", "fleet bubbles", "one-line bubble ms", "fleet bubble ms");
    std::printf("  %14s  %11s %12s  %11s %12s\n", "", "wall", "cpu", "wall", "cpu");
    int made = 0;
    Cost firstLine;
    Cost lastLine;
    for (const int n : checkpoints) {
        while (made < n) {
            addUser();
            addFleet();
            ++made;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        runFor(200);
        std::vector<Cost> lines;
        std::vector<Cost> fleets;
        for (int r = 0; r < rounds; ++r)
            lines.push_back(costOf(addUser));
        fleets.push_back(costOf(addFleet));
        ++made;
        const Cost l = median(lines);
        const Cost f = median(fleets);
        if (n == checkpoints.first())
            firstLine = l;
        lastLine = l;
        std::printf("  %14d  %11.1f %12.1f  %11.1f %12.1f\n", n, l.wallMs, l.cpuMs, f.wallMs, f.cpuMs);
        std::fflush(stdout);
    }
    std::printf("  bubbles on the page %lld\n", qlonglong(runner.bubbleRows().size()));
    // A bubble's cost is its own: after the longest thread it stays within
    // a few times what it cost in an empty one (and a few milliseconds).
    const bool ok = lastLine.cpuMs <= std::max(3 * firstLine.cpuMs, firstLine.cpuMs + 5);
    std::printf("  one-line bubble after %d fleet bubbles within 3 x its cost in a short thread: %s\n",
                checkpoints.last(), ok ? "yes" : "NO");
    return ok;
}

bool benchPanel(const QList<int> &checkpoints, int rounds) {
    FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9")));
    ManualClock clock;
    ManualSleeper sleeper(&clock);
    // Its polls go to a port where no farm listens: they fail at once and
    // add no bubble.
    auto model = AgentChatModel::create(farm, QStringLiteral("Bench phone"), QStringLiteral("phone-1"), clock, sleeper);
    AgentChatView view(model);
    view.resize(380, 760);
    view.show();
    runFor(100);

    auto ask = [&] { model->submit(QStringLiteral("Show live GPS status")); };
    std::printf("agent panel of one phone, GPS status lines, 380 x 760\n");
    std::printf("  %14s  %24s\n", "bubbles", "question and answer ms");
    std::printf("  %14s  %11s %12s\n", "", "wall", "cpu");
    Cost first;
    Cost last;
    for (const int n : checkpoints) {
        while (model->chatMessages().size() < n) {
            ask();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        runFor(200);
        std::vector<Cost> costs;
        for (int r = 0; r < rounds; ++r)
            costs.push_back(costOf(ask));
        const Cost c = median(costs);
        if (n == checkpoints.first())
            first = c;
        last = c;
        std::printf("  %14d  %11.1f %12.1f\n", n, c.wallMs, c.cpuMs);
        std::fflush(stdout);
    }
    const bool ok = last.cpuMs <= std::max(3 * first.cpuMs, first.cpuMs + 5);
    std::printf("  a line after %d bubbles within 3 x its cost in a short panel: %s\n", checkpoints.last(),
                ok ? "yes" : "NO");
    return ok;
}

} // namespace

bool benchThread(int phones, int fleetBubbles, int panelBubbles, int rounds) {
    std::printf("load average %s on %d processors\n", qPrintable(loadAverage()), QThread::idealThreadCount());
    QList<int> page{0};
    for (int n = 5; n < fleetBubbles; n *= 2)
        page.append(n);
    page.append(fleetBubbles);
    QList<int> panel{0};
    for (int n = 50; n < panelBubbles; n *= 2)
        panel.append(n);
    panel.append(panelBubbles);
    const bool pageOk = benchPage(phones, page, rounds);
    const bool panelOk = benchPanel(panel, rounds);
    std::printf("load average %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);
    return pageOk && panelOk;
}
