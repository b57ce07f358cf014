// Eight phone windows popped out the way the application opens them
// (Scenes::openPhone with the real phone window views, as the fleet page's
// "Pop Out All Connected Phones" does), each showing its farmsim phone at 15
// fps at the window's size. Prints the process's CPU per shown frame against
// ffmpeg decoding the same phones' frames and scaling them to the size the
// windows show them, on one thread, timed in the same run (target: at most
// 1.0). Run by hand:
//
//   build/default/bench/screens/bench_phone_windows [--seconds N]
//
// (offscreen unless QT_QPA_PLATFORM says otherwise; under xvfb-run the
// X server's share of a flush is not counted.)

#include "FarmsimFrames.h"
#include "EventLoop.h"
#include "FfmpegTurns.h"

#include "app/PhoneWindowWiring.h"
#include "app/Scenes.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "platform/CurlTransfers.h"
#include "platform/Preferences.h"
#include "screens/JpegDecoder.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGView.h"
#include "screens/StreamThreads.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tovrel;

namespace {

constexpr int phones = 8;
constexpr double target = 1.0;

const char *verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// Counts the distinct frames a view starts to paint that were read after
// `since`: a frame read while the main thread was away (ffmpeg's turn) was
// decoded then, outside the CPU a turn measures, and is not counted when it
// is painted in the next turn.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(MJPEGView *view) : m_view(view) { view->installEventFilter(this); }
    quint64 frames = 0;
    qint64 since = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            const StreamFrame &frame = m_view->stream()->frame();
            if (!frame.isNull() && frame.receivedAt() != m_last) {
                m_last = frame.receivedAt();
                if (frame.receivedAt() >= since)
                    ++frames;
            }
        }
        return false;
    }

private:
    MJPEGView *m_view;
    qint64 m_last = -1;
};

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double seconds = 10;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at > 0 && at + 1 < args.size())
        seconds = std::max(2.0, args[at + 1].toDouble());
    Theme::registerBundledFonts();

    test::FarmsimProcess sim;
    if (!sim.start(QStringLiteral(FARMSIM_PATH),
                   {"--phones", QString::number(phones), "--fps", "15", "--no-churn"})) {
        std::fprintf(stderr, "farmsim did not start\n");
        return 1;
    }
    FarmClient farm(sim.base());
    farm.startPolling(std::chrono::milliseconds(1500)); // the application's poll
    QElapsedTimer waited;
    waited.start();
    while ((!farm.connected() || farm.devices().size() < phones) && waited.elapsed() < 20000)
        runFor(100);
    if (farm.devices().size() < phones) {
        std::fprintf(stderr, "the fleet did not arrive\n");
        return 1;
    }

    // The reference: the frames of every phone shown (as many of each, as
    // every window shows its phone at the same rate), for ffmpeg.
    QList<QByteArray> frames;
    for (const DeviceInfo &d : farm.devices()) {
        const QList<QByteArray> own = recordFarmsimFrames(int(d.mjpegPort), 12);
        if (own.isEmpty()) {
            std::fprintf(stderr, "no frames from the simulator\n");
            return 1;
        }
        frames += own;
    }
    const QSize full = JpegDecoder::decode(frames.first()).size();
    QTemporaryDir dir;
    const QString framesFile = dir.filePath(QStringLiteral("frames.mjpeg"));
    if (!writeFrames(framesFile, frames)) {
        std::fprintf(stderr, "the frames could not be written for ffmpeg\n");
        return 1;
    }

    Preferences prefs;
    CurlTransfers network{"test-transfers"};
    Scenes scenes(farm);
    scenes.setPhoneWindowViews(PhoneWindowWiring::make(farm, prefs, network));
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (const DeviceInfo &d : farm.devices()) {
        QWidget *window = scenes.openPhone(d.key);
        auto *view = window->findChild<MJPEGView *>();
        if (!view) {
            std::fprintf(stderr, "a phone window without its screen\n");
            return 1;
        }
        counters.push_back(std::make_unique<PaintCounter>(view));
    }
    runFor(3000); // connect, lay out and settle
    QSize shown, madeAt;
    if (auto *view = scenes.openPhone(farm.devices().first().key)->findChild<MJPEGView *>()) {
        shown = view->shownSize();
        madeAt = view->stream()->frame().imageFor(shown).size();
    }

    // The windows and ffmpeg take turns about every second, so a change in
    // the machine's speed falls on both alike.
    quint64 shownFrames = 0, before = 0;
    auto shownNow = [&counters] {
        quint64 n = 0;
        for (const auto &c : counters)
            n += c->frames;
        return n;
    };
    const QString loadBefore = loadAverage();
    const FfmpegYardstick yardstick{framesFile, frames.size(), madeAt};
    const TurnTotals turns = takeTurnsWithFfmpeg(
        seconds, std::max(2, int(seconds)), &yardstick,
        [&](qint64 since) {
            for (const auto &c : counters)
                c->since = since;
            before = shownNow();
        },
        [&] { shownFrames += shownNow() - before; });
    const double windowsCpu = turns.processCpu, windowsMainCpu = turns.mainCpu, windowsSeconds = turns.seconds;
    const double ffmpegMs = turns.ffmpegMs;
    const QString threads = streamsPerThreadText(StreamThreads::carried());
    const double perFrameMs = windowsCpu * 1e3 / double(std::max<quint64>(1, shownFrames));
    const double ratio = ffmpegMs > 0 ? perFrameMs / ffmpegMs : 0.0;
    std::printf("%d phone windows popped out (farmsim, 15 fps; the first: frames %dx%d shown at %dx%d, decoded at %dx%d), "
                "%.1f s, load average %s -> %s:\n",
                phones, full.width(), full.height(), shown.width(), shown.height(), madeAt.width(), madeAt.height(),
                windowsSeconds, qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("  shown            %.1f fps per window (%llu frames), process CPU %.1f %% of a core\n",
                double(shownFrames) / windowsSeconds / phones, (unsigned long long)shownFrames,
                100.0 * windowsCpu / windowsSeconds);
    std::printf("  main thread      %.3f ms per shown frame\n",
                windowsMainCpu * 1e3 / double(std::max<quint64>(1, shownFrames)));
    std::printf("  streams per worker thread: %s\n", qPrintable(threads));
    std::printf("  CPU per shown frame %.3f ms; ffmpeg -threads 1 decode and scale to %dx%d %.3f ms: ratio %.2f, "
                "target <= %.1f: %s\n",
                perFrameMs, madeAt.width(), madeAt.height(), ffmpegMs, ratio, target,
                verdict(ffmpegMs > 0 && ratio <= target));
    return 0;
}
