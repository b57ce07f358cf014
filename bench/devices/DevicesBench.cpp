// The fleet page with every card in view. Run by hand:
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/devices/bench_devices [--seconds N] [--profile-page]
//
// 1) 32 cards of 32 farmsim phones at 15 fps: every stream's shown rate and
//    how busy the main thread is.
// 2) A steady fleet (no frames): ten identical polls change no card and
//    paint nothing; a poll that changes one phone repaints that card only.
// 3) The paint cost of a frame, with every card and every wall tile on
//    screen: what each shown frame repaints besides the stream (the card,
//    its preview, the row beneath), and the CPU per shown frame against
//    ffmpeg decoding the same phones' frames and scaling them to the card's
//    size on one thread, the page and ffmpeg taking turns about every second
//    so the machine's load falls on both alike.

#include "FarmsimFrames.h"
#include "FfmpegTurns.h"
#include "devices/DeviceCard.h"
#include "devices/DeviceRow.h"
#include "devices/DevicesView.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGView.h"
#include "screens/WallTile.h"
#include "screens/WallView.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace tovrel;

namespace {

const char *verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

void spin(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the paint events of the cards (and of everything inside them).
class PaintCounter : public QObject {
public:
    QHash<QObject *, int> counts;
    void watch(QWidget *card) {
        card->installEventFilter(this);
        for (QWidget *w : card->findChildren<QWidget *>())
            w->installEventFilter(this);
        m_owner.insert(card, card);
        for (QWidget *w : card->findChildren<QWidget *>())
            m_owner.insert(w, card);
    }
    int total() const {
        int n = 0;
        for (int c : counts)
            n += c;
        return n;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            ++counts[m_owner.value(o)];
        return false;
    }

private:
    QHash<QObject *, QObject *> m_owner;
};

QList<DeviceCard *> allCards(DevicesView &page) {
    return page.phoneRow()->cards() + page.ipadRow()->cards();
}

// How many phones of the fleet have their card on the page. The rows make
// their cards a few per turn of the event loop.
qsizetype cardsMade(DevicesView &page, const FarmClient &farm) {
    qsizetype made = 0;
    for (const DeviceInfo &d : farm.devices())
        made += page.phoneRow()->card(d.key) || page.ipadRow()->card(d.key) ? 1 : 0;
    return made;
}

// Runs the event loop until every phone of the fleet has its card, ten
// seconds at most; whether they all have.
bool waitForEveryCard(DevicesView &page, const FarmClient &farm) {
    QElapsedTimer waited;
    waited.start();
    while (cardsMade(page, farm) < farm.devices().size() && waited.elapsed() < 10'000)
        spin(0.02);
    return cardsMade(page, farm) == farm.devices().size();
}

DevicesView::Ports quietPorts() {
    DevicesView::Ports p;
    p.banner.farmInstalled = [] { return false; };
    return p;
}

// Sorts every paint event of a window into the stream views' and the rest,
// the rest split into what lies beneath a stream and what lies over it. A
// stream view's paint counts as a shown frame when it paints a frame it has
// not painted before, read after `since` (see takeTurnsWithFfmpeg).
class FramePaints : public QObject {
public:
    QSet<QObject *> streams, beneath;
    quint64 frames = 0, beneathPaints = 0, otherPaints = 0;
    qint64 since = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint) {
            if (streams.contains(o)) {
                const StreamFrame &frame = static_cast<MJPEGView *>(o)->stream()->frame();
                qint64 &last = m_last[o];
                if (!frame.isNull() && frame.receivedAt() != last) {
                    last = frame.receivedAt();
                    frames += frame.receivedAt() >= since ? 1 : 0;
                }
            } else if (beneath.contains(o)) {
                ++beneathPaints;
            } else {
                ++otherPaints;
            }
        }
        return false;
    }

private:
    QHash<QObject *, qint64> m_last;
};

struct FrameCost {
    double mainMsPerFrame = 0;
    quint64 frames = 0;
    double beneathPerFrame = 0, otherPerFrame = 0;
    double processMsPerFrame = 0; // every thread: reading, decoding and painting
    double ffmpegMs = -1;         // ffmpeg on the same frames, in turns with the streams; negative without
    int onScreen = 0;             // stream views painting
    qsizetype streams = 0;        // stream views in all
    QSize frameShown;             // the first stream's frame as painted
};

// How many of `views` show at least a pixel.
int onScreen(const QSet<QObject *> &views) {
    int n = 0;
    for (QObject *o : views)
        n += static_cast<QWidget *>(o)->visibleRegion().isEmpty() ? 0 : 1;
    return n;
}

// Shown frames over `seconds` with the counter installed on the whole
// application, in turns with ffmpeg on `yardstick` when there is one.
FrameCost measureFrames(FramePaints &paints, double seconds, const FfmpegYardstick *yardstick = nullptr) {
    spin(1);
    const TurnTotals turns = takeTurnsWithFfmpeg(
        seconds, yardstick ? std::max(2, int(seconds)) : 1, yardstick,
        [&paints](qint64 since) {
            paints.since = since;
            qApp->installEventFilter(&paints);
        },
        [&paints] { qApp->removeEventFilter(&paints); });
    FrameCost cost;
    cost.frames = paints.frames;
    const double n = double(std::max<quint64>(1, cost.frames));
    cost.mainMsPerFrame = turns.mainCpu * 1e3 / n;
    cost.processMsPerFrame = turns.processCpu * 1e3 / n;
    cost.beneathPerFrame = double(paints.beneathPaints) / n;
    cost.otherPerFrame = double(paints.otherPaints) / n;
    cost.ffmpegMs = turns.ffmpegMs;
    return cost;
}

// The fleet page of `farm`'s phones with every card on screen, its cards'
// frames counted for `seconds`; `againstFfmpeg`, in turns with ffmpeg
// decoding the same phones' frames (a few from each of four) and scaling
// them to a card's frame on one thread.
FrameCost fleetPageFrames(FarmClient &farm, double seconds, bool againstFfmpeg) {
    DevicesView view(farm, quietPorts());
    view.resize(32 * (DeviceCard::width + DeviceRow::spacing) + 60, 1900);
    view.show();
    spin(2);
    FramePaints paints;
    for (DeviceCard *c : allCards(view)) {
        paints.streams.insert(c->streamView());
        paints.beneath << c << c->streamView()->parentWidget() << c->parentWidget();
    }
    QSize frameShown;
    if (const QList<DeviceCard *> cards = allCards(view); !cards.isEmpty()) {
        MJPEGView *stream = cards.first()->streamView();
        frameShown = stream->stream()->frame().imageFor(stream->shownSize()).size();
    }
    QList<QByteArray> recorded;
    for (qsizetype i = 0; againstFfmpeg && i < std::min<qsizetype>(4, farm.devices().size()); ++i)
        recorded += recordFarmsimFrames(int(farm.devices()[i].mjpegPort), 30);
    QTemporaryDir dir;
    const FfmpegYardstick yardstick{dir.filePath(QStringLiteral("cards.mjpeg")), recorded.size(), frameShown};
    const bool ffmpeg = againstFfmpeg && frameShown.isValid() && writeFrames(yardstick.framesFile, recorded);
    FrameCost cost = measureFrames(paints, seconds, ffmpeg ? &yardstick : nullptr);
    cost.onScreen = onScreen(paints.streams);
    cost.streams = paints.streams.size();
    cost.frameShown = frameShown;
    return cost;
}

bool startFarm(test::FarmsimProcess &sim) {
    if (sim.start(QStringLiteral(FARMSIM_PATH), {"--phones", "32", "--fps", "15", "--no-churn"}))
        return true;
    std::printf("farmsim did not start\n");
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    double seconds = 10;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf("--seconds"); i >= 0 && i + 1 < args.size())
        seconds = args[i + 1].toDouble();
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    loadavg.open(QIODevice::ReadOnly);
    std::printf("load average %s", loadavg.readAll().constData());

    // The fleet page alone, for a profiler to watch:
    //   perf record -e cpu-clock -g build/default/bench/devices/bench_devices --profile-page --seconds 20
    const bool pageAlone = args.contains(QStringLiteral("--profile-page"));

    // 1) Live streams.
    if (!pageAlone) {
        test::FarmsimProcess sim;
        if (!startFarm(sim))
            return 1;
        FarmClient farm(sim.base());
        test::await(farm.refresh());
        DevicesView page(farm, quietPorts());
        // Wide enough for every card of the longest row.
        page.resize(32 * (DeviceCard::width + DeviceRow::spacing) + 60, 1900);
        page.show();
        spin(2); // connections up, first frames in
        const QList<DeviceCard *> cards = allCards(page);
        int holding = 0;
        QHash<MJPEGStream *, int> frames;
        QObject counting; // the shared streams outlive this block: the counts go with it
        for (DeviceCard *c : cards) {
            holding += c->streamView()->isVisible() ? 1 : 0;
            MJPEGStream *s = c->streamView()->stream();
            QObject::connect(s, &MJPEGStream::changed, &counting, [&frames, s] { ++frames[s]; });
        }
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer t;
        t.start();
        spin(seconds);
        const double wall = t.elapsed() / 1000.0;
        const double busy = (threadCpuSeconds() - cpu0) / wall * 100;
        double minFps = 1e9, meanFps = 0;
        for (DeviceCard *c : cards) {
            const double fps = frames.value(c->streamView()->stream()) / wall;
            minFps = std::min(minFps, fps);
            meanFps += fps / cards.size();
        }
        std::printf("1) %lld cards in view, %d holding a stream, 15 fps sources, %.0f s:\n", (long long)cards.size(),
                    holding, wall);
        std::printf("   slowest stream %.1f fps (mean %.1f), target >= 14: %s\n", minFps, meanFps, verdict(minFps >= 14));
        std::printf("   main thread busy %.1f %%, target < 25 %%: %s\n", busy, verdict(busy < 25));
    }

    // 2) A steady fleet: the same list again and again, then one change.
    if (!pageAlone) {
        test::FakeHttpServer server;
        server.listen();
        // No stream (port 0): one that cannot connect is opened again every
        // two seconds, and each try repaints every card that shows it, polls
        // or none.
        QJsonArray devices;
        for (int i = 1; i <= 32; ++i)
            devices.append(QJsonObject{{"key", QStringLiteral("farm-%1").arg(i)}, {"name", QStringLiteral("Phone %1").arg(i)},
                                       {"index", i}, {"model", "iPhone 15"}, {"udid", QStringLiteral("u%1").arg(i)},
                                       {"status", "ready"}, {"consecutive_failures", 0}, {"session_count", 0},
                                       {"appium_port", 0}, {"wda_port", 8100 + i}, {"mjpeg_port", 0}});
        server.setDefault("/devices", test::FakeHttpReply::json(200, QJsonObject{{"devices", devices}}));
        server.setDefault("/jobs", test::FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
        FarmClient farm(server.baseUrl());
        test::await(farm.refresh());
        DevicesView page(farm, quietPorts());
        page.resize(32 * (DeviceCard::width + DeviceRow::spacing) + 60, 1900);
        page.show();
        // The baseline is the whole row: cards still to be made would count
        // as changed and painted by the polls. Then the last ones' layout and
        // paints land.
        if (!waitForEveryCard(page, farm))
            std::printf("2) only %lld of %lld cards were made in ten seconds: FAIL\n",
                        (long long)cardsMade(page, farm), (long long)farm.devices().size());
        spin(0.3);
        PaintCounter paints;
        for (DeviceCard *c : allCards(page))
            paints.watch(c);
        const int changes0 = page.phoneRow()->cardChanges();
        for (int i = 0; i < 10; ++i)
            test::await(farm.refresh());
        spin(0.3);
        const int changed = page.phoneRow()->cardChanges() - changes0;
        std::printf("2) ten identical polls: %d cards changed, %d card paints, target 0 and 0: %s\n", changed,
                    paints.total(), verdict(changed == 0 && paints.total() == 0));
        QJsonObject one = devices[4].toObject();
        one["status"] = "busy";
        devices[4] = one;
        server.setDefault("/devices", test::FakeHttpReply::json(200, QJsonObject{{"devices", devices}}));
        paints.counts.clear();
        test::await(farm.refresh());
        spin(0.3);
        int cardsPainted = 0;
        for (auto it = paints.counts.begin(); it != paints.counts.end(); ++it)
            cardsPainted += it.value() > 0 ? 1 : 0;
        std::printf("   one phone changed: %d card(s) repainted, target 1: %s\n", cardsPainted, verdict(cardsPainted == 1));
    }
    // 3) The paint cost of a frame, the fleet page beside the wall window.
    {
        test::FarmsimProcess sim;
        if (!startFarm(sim))
            return 1;
        FarmClient farm(sim.base());
        test::await(farm.refresh());
        const FrameCost page = fleetPageFrames(farm, seconds, !pageAlone);
        if (pageAlone) {
            std::printf("fleet page, %.0f s: %llu frames, %.3f ms CPU per shown frame (main thread %.3f ms)\n",
                        seconds, (unsigned long long)page.frames, page.processMsPerFrame, page.mainMsPerFrame);
            return 0;
        }
        FrameCost wall;
        {
            // As wide as a screen and tall enough for every tile.
            WallView view(farm, WallView::GridColumn{});
            view.resize(1920, 1200);
            view.show();
            spin(1);
            QScrollArea *scroll = view.scrollArea();
            view.resize(1920, view.height() - scroll->viewport()->height() + scroll->widget()->height());
            spin(1);
            FramePaints paints;
            for (WallTile *t : view.tiles()) {
                paints.streams.insert(t->streamView());
                paints.beneath << t << t->parentWidget();
            }
            wall = measureFrames(paints, seconds);
            wall.onScreen = onScreen(paints.streams);
            wall.streams = paints.streams.size();
        }
        std::printf("3) paint cost of a shown frame, every phone on screen (fleet page %d of %lld cards, wall %d of %lld "
                    "tiles), 15 fps sources, %.0f s each:\n",
                    page.onScreen, (long long)page.streams, wall.onScreen, (long long)wall.streams, seconds);
        std::printf("   fleet page: %llu frames, main thread %.3f ms per frame, %.2f paints beneath and %.2f over "
                    "the stream per frame\n",
                    (unsigned long long)page.frames, page.mainMsPerFrame, page.beneathPerFrame, page.otherPerFrame);
        std::printf("   wall:       %llu frames, main thread %.3f ms per frame, %.2f paints beneath and %.2f over "
                    "the stream per frame\n",
                    (unsigned long long)wall.frames, wall.mainMsPerFrame, wall.beneathPerFrame, wall.otherPerFrame);
        std::printf("   nothing beneath a card's stream repainted by its frames: %s\n", verdict(page.beneathPerFrame < 0.05));
        const double ffmpegMs = page.ffmpegMs;
        const double ratio = ffmpegMs > 0 ? page.processMsPerFrame / ffmpegMs : 0.0;
        std::printf("   process CPU per shown frame: fleet page %.3f ms, wall %.3f ms; ffmpeg -threads 1 decode and "
                    "scale to %dx%d %.3f ms: fleet page against it %.2f, target <= 1.0: %s\n",
                    page.processMsPerFrame, wall.processMsPerFrame, page.frameShown.width(), page.frameShown.height(),
                    ffmpegMs, ratio, verdict(ffmpegMs > 0 && ratio <= 1.0));
    }
    return 0;
}
