// A fleet that shrinks: the phone row of the fleet page with a card made for
// every one of N phones, then handed a list of the first 64. Run by hand:
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/devices/bench_fleet_shrink [--rounds 3]
//
// For each N, how long the row holds the main thread while it takes the
// short list (wall time and the main thread's CPU time, the median of the
// rounds), and beside it the same cards handed out of the window one by one
// (hidden, parted from their parent, deleted later), the way a list let its
// rows go before. The cost of a row that leaves should not grow with the
// window: 2,000 phones should take about twice as long as 1,000, not four
// times.

#include "LoadAverage.h"
#include "ThreadCpu.h"
#include "core/Clock.h"
#include "devices/DeviceCard.h"
#include "devices/DeviceRow.h"
#include "farm/FarmClient.h"
#include "screens/MJPEGStreamRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tovrel;

namespace {

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

DeviceInfo phone(int i) {
    DeviceInfo d;
    d.key = QStringLiteral("farm-%1").arg(i);
    d.name = QStringLiteral("Phone %1").arg(i);
    d.model = QStringLiteral("iPhone 15");
    d.status = QStringLiteral("ready");
    d.index = i;
    d.udid = QStringLiteral("u%1").arg(i);
    d.wdaPort = 8100;
    d.mjpegPort = 0;
    return d;
}

QList<DeviceInfo> fleet(int count) {
    QList<DeviceInfo> out;
    for (int i = 1; i <= count; ++i)
        out.append(phone(i));
    return out;
}

struct Held {
    double wallMs = 0;
    double cpuMs = 0;
};

// The fleet page's phone row in a window, with a card for each of `count`
// phones.
struct Page {
    QWidget window;
    DeviceRow *row;

    Page(FarmClient &farm, MJPEGStreamRegistry &registry, int count)
        : row(new DeviceRow(QStringLiteral("PHONES"), farm, registry, &window)) {
        window.resize(1280, 700);
        row->setGeometry(0, 0, 1280, 700);
        window.show();
        row->setDevices(fleet(count));
        QElapsedTimer waited;
        waited.start();
        while (row->pendingCards() > 0 && waited.elapsed() < 120'000)
            spin(5);
        spin(50);
    }
};

template <typename Step>
Held timed(Step step) {
    QElapsedTimer clock;
    const double cpu0 = threadCpuSeconds();
    clock.start();
    step();
    Held h;
    h.wallMs = double(clock.nsecsElapsed()) / 1e6;
    h.cpuMs = (threadCpuSeconds() - cpu0) * 1e3;
    return h;
}

Held median(QList<Held> held) {
    std::sort(held.begin(), held.end(), [](const Held &a, const Held &b) { return a.wallMs < b.wallMs; });
    Held m = held.at(held.size() / 2);
    QList<double> cpu;
    for (const Held &h : held)
        cpu.append(h.cpuMs);
    std::sort(cpu.begin(), cpu.end());
    m.cpuMs = cpu.at(cpu.size() / 2);
    return m;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    int rounds = 3;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0 && i + 1 < args.size())
        rounds = std::max(1, args[i + 1].toInt());
    std::printf("load average %s\n", qPrintable(loadAverage()));
    FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    MJPEGStreamRegistry registry(Sleeper::system());
    constexpr int kept = 64;
    std::printf("phones -> %d: the row's setDevices, and the same cards handed out one by one; median of %d\n", kept,
                rounds);
    std::printf("  %6s %8s %12s %12s %16s %8s\n", "phones", "widgets", "row ms", "row CPU ms", "one by one ms",
                "ratio");
    QList<double> rowMs;
    for (const int count : {300, 1000, 2000}) {
        QList<Held> row, oneByOne;
        int widgets = 0;
        for (int round = 0; round < rounds; ++round) {
            {
                Page page(farm, registry, count);
                widgets = int(page.window.findChildren<QWidget *>().size());
                const QList<DeviceInfo> shorter = fleet(kept);
                row.append(timed([&] { page.row->setDevices(shorter); }));
            }
            spin(50);
            {
                Page page(farm, registry, count);
                const QList<DeviceCard *> cards = page.row->cards();
                oneByOne.append(timed([&] {
                    for (qsizetype i = kept; i < cards.size(); ++i) {
                        cards[i]->hide();
                        cards[i]->setParent(nullptr);
                        cards[i]->deleteLater();
                    }
                }));
                // The row still counts the cards handed out as its own: it
                // goes with them before they are deleted.
                delete page.row;
            }
            spin(50);
        }
        const Held r = median(row);
        const Held o = median(oneByOne);
        rowMs.append(r.wallMs);
        std::printf("  %6d %8d %12.1f %12.1f %16.1f %8.1f\n", count, widgets, r.wallMs, r.cpuMs, o.wallMs,
                    r.wallMs > 0 ? o.wallMs / r.wallMs : 0.0);
    }
    std::printf("row: 2,000 phones against 1,000: %.2f times (2 grows with the fleet, 4 with its square)\n",
                rowMs.at(1) > 0 ? rowMs.at(2) / rowMs.at(1) : 0.0);
    std::printf("load average %s\n", qPrintable(loadAverage()));
    return 0;
}
