// The step feed of the agent views under a long log, and their threads over a
// long session (ThreadBench.cpp). Prints figures; run by hand.
//
// A feed of N steps (default 5,000) on screen in a scrolling area is given,
// again and again, the same list plus one step, the list shifted by one (the
// oldest step gone, a new one at the end), and the identical list. For each
// kind: the rows touched per update and the time per update (the feed's own
// work and the relayout it causes), beside the time of a full rebuild of the
// same list (a new feed made and laid out, the old one dropped). The poll
// never brings more than 200 lines, so the feed is driven directly.

#include "ThreadBench.h"
#include "agent/StepFeed.h"
#include "design/Theme.h"
#include "farm/AgentStep.h"
#include "farm/LogLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tovrel;

namespace {

AgentStep makeStep(int i) {
    static const char *const events[] = {"action", "plan", "action", "done", "action_error"};
    LogLine line;
    line.ts = 1'750'000'000.0 + i * 0.75;
    line.event = QString::fromLatin1(events[i % 5]);
    line.level = i % 23 == 0 ? QStringLiteral("error") : QStringLiteral("info");
    line.step = i % 40;
    line.tool = line.event == QLatin1String("action") ? std::optional<QString>(QStringLiteral("tap")) : std::nullopt;
    line.tokens = 700 + i % 900;
    line.cost = 0.0008 + (i % 9) / 10000.0;
    line.raw = QStringLiteral("{\"event\":\"%1\",\"step\":%2,\"ts\":%3}").arg(line.event).arg(i % 40).arg(line.ts, 0, 'f', 2);
    return *AgentStep::from(line);
}

// The feed's work and the layout pass it leaves behind.
double timed(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("steps"), QStringLiteral("Steps in the feed."), QStringLiteral("n"), QStringLiteral("5000")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Updates timed per kind."), QStringLiteral("n"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("phones"), QStringLiteral("Trace lines of a fleet bubble."), QStringLiteral("n"),
                      QStringLiteral("300")});
    parser.addOption({QStringLiteral("fleet-bubbles"), QStringLiteral("Fleet bubbles on the page at the end."),
                      QStringLiteral("n"), QStringLiteral("40")});
    parser.addOption({QStringLiteral("panel-bubbles"), QStringLiteral("Bubbles in the panel at the end."),
                      QStringLiteral("n"), QStringLiteral("400")});
    parser.addOption({QStringLiteral("only-thread"), QStringLiteral("Only the thread's figures.")});
    parser.process(app);
    const int n = std::max(10, parser.value(QStringLiteral("steps")).toInt());
    const int rounds = std::max(3, parser.value(QStringLiteral("rounds")).toInt());
    Theme::registerBundledFonts();
    const bool threadOk = benchThread(std::max(1, parser.value(QStringLiteral("phones")).toInt()),
                                      std::max(5, parser.value(QStringLiteral("fleet-bubbles")).toInt()),
                                      std::max(50, parser.value(QStringLiteral("panel-bubbles")).toInt()), rounds);
    if (parser.isSet(QStringLiteral("only-thread")))
        return threadOk ? 0 : 1;

    QScrollArea area;
    area.setWidgetResizable(true);
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    area.setWidget(holder);
    area.resize(420, 700);
    area.show();

    int next = 0;
    QList<AgentStep> steps;
    for (; next < n; ++next)
        steps.append(makeStep(next));

    // Full rebuilds of the list.
    StepFeed *feed = nullptr;
    std::vector<double> rebuilds;
    for (int r = 0; r < 3; ++r) {
        rebuilds.push_back(timed([&] {
            delete feed;
            feed = new StepFeed(holder);
            column->addWidget(feed);
            feed->setSteps(steps);
        }));
    }
    const double rebuild = median(rebuilds);
    std::printf("step feed of %d steps, %d updates per kind (main thread, wall time)\n", n, rounds);
    std::printf("  full rebuild          %9.2f ms\n", rebuild);

    struct Kind {
        const char *name;
        std::function<QList<AgentStep>()> next;
    };
    const Kind kinds[] = {
        {"same list plus one", [&] {
             QList<AgentStep> l = steps;
             l.append(makeStep(next++));
             return l;
         }},
        {"shifted by one", [&] {
             QList<AgentStep> l = steps.mid(1);
             l.append(makeStep(next++));
             return l;
         }},
        {"identical list", [&] { return steps; }},
    };
    bool ok = true;
    for (const Kind &kind : kinds) {
        std::vector<double> times;
        int minTouched = INT_MAX, maxTouched = 0;
        for (int r = 0; r < rounds; ++r) {
            const QList<AgentStep> list = kind.next();
            int touched = 0;
            times.push_back(timed([&] { touched = feed->setSteps(list); }));
            minTouched = std::min(minTouched, touched);
            maxTouched = std::max(maxTouched, touched);
            steps = list;
            // The plus-one kind grows the list: keep it at its size for the next kind.
            if (steps.size() > n)
                steps.removeFirst(), feed->setSteps(steps);
        }
        const double t = median(times);
        std::printf("  %-21s %9.3f ms   rows touched %d..%d   %.4f x rebuild\n", kind.name, t, minTouched, maxTouched,
                    rebuild > 0 ? t / rebuild : 0.0);
        ok = ok && t <= 0.1 * rebuild;
    }
    std::printf("  rows on screen %d; every update at most 0.1 x a rebuild: %s\n", feed->rowCount(), ok ? "yes" : "NO");
    std::fflush(stdout);
    return ok && threadOk ? 0 : 1;
}
