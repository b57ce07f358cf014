// Throughput of the screen stream pipeline: frame cutting, JPEG decoding,
// and walls of live streams from the farm simulator, against ffmpeg decoding
// and scaling the same pictures on one thread. Run by hand:
//
//   build/default/bench/screens/bench_screens [--seconds N] [--profile-wall]
//
// Every figure is printed with its target. Figures compared with each other
// come from the same run, so a busy machine shifts them together; absolute
// times are only meaningful on a quiet one.

#include "FarmsimFrames.h"
#include "EventLoop.h"
#include "FfmpegTurns.h"
#include "integration/FarmsimProcess.h"
#include "screens/JpegDecoder.h"
#include "screens/MJPEGFrameCutter.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/MJPEGView.h"
#include "screens/SpareImages.h"
#include "screens/StreamThreads.h"
#include "screens/WallTile.h"
#include "screens/WallView.h"

#include "farm/FarmClient.h"

#include "core/Clock.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

using namespace tovrel;

namespace {

const char *verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

constexpr qsizetype kChunk = 16 * 1024; // a typical socket read

void benchCutting(const QByteArray &recording) {
    // Best of several passes: the machine may be shared.
    const int rounds = 40;
    QElapsedTimer t;
    qint64 frames = 0;
    double cutSeconds = 1e9, scanSeconds = 1e9;
    qint64 markers = 0;
    for (int pass = 0; pass < 5; ++pass) {
        frames = 0;
        t.start();
        for (int r = 0; r < rounds; ++r) {
            MJPEGFrameCutter cutter;
            for (qsizetype at = 0; at < recording.size(); at += kChunk) {
                cutter.append(recording.constData() + at, std::min(kChunk, recording.size() - at));
                if (cutter.takeNewest())
                    ++frames;
            }
        }
        cutSeconds = std::min(cutSeconds, double(t.nsecsElapsed()) / 1e9);
        // The floor: find every FF D8 / FF D9 with memchr and copy nothing.
        markers = 0;
        t.restart();
        for (int r = 0; r < rounds; ++r) {
            for (qsizetype at = 0; at < recording.size(); at += kChunk) {
                const char *p = recording.constData() + at;
                const char *end = p + std::min(kChunk, recording.size() - at);
                while (p + 1 < end) {
                    const char *ff = static_cast<const char *>(std::memchr(p, 0xFF, size_t(end - p - 1)));
                    if (!ff)
                        break;
                    const unsigned char next = static_cast<unsigned char>(ff[1]);
                    markers += next == 0xD8 || next == 0xD9;
                    p = ff + 1;
                }
            }
        }
        scanSeconds = std::min(scanSeconds, double(t.nsecsElapsed()) / 1e9);
    }
    const double mb = double(recording.size()) * rounds / 1e6;
    const double ratio = scanSeconds / cutSeconds;
    std::printf("1) frame cutting: %.0f MB/s (%lld frames), memchr scan %.0f MB/s (%lld markers): ratio %.2f, "
                "target >= 0.5: %s\n",
                mb / cutSeconds, (long long)frames, mb / scanSeconds, (long long)markers, ratio, verdict(ratio >= 0.5));
}

// Our decoder and ffmpeg take turns, the best pass of each counting: timed
// once after ours, ffmpeg alone met whatever load came then.
void benchDecoding(const QList<QByteArray> &frames, const QString &framesFile) {
    double ours = 1e9, ffmpegMs = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        QElapsedTimer t;
        t.start();
        qint64 decoded = 0;
        for (const QByteArray &f : frames)
            decoded += !JpegDecoder::decode(f).isNull();
        ours = std::min(ours, double(t.nsecsElapsed()) / 1e6 / double(decoded));
        QString log;
        if (runFfmpeg({"-hide_banner", "-benchmark", "-threads", "1", "-f", "mjpeg", "-i", framesFile, "-f", "null",
                       "-"},
                      &log)) {
            const auto m = QRegularExpression(QStringLiteral("rtime=([0-9.]+)s")).match(log);
            if (m.hasMatch())
                ffmpegMs = std::min(ffmpegMs, m.captured(1).toDouble() * 1000.0 / double(frames.size()));
        }
    }
    if (ffmpegMs >= 1e9)
        ffmpegMs = -1;
    const double ratio = ffmpegMs > 0 ? ours / ffmpegMs : 0.0;
    std::printf("2) full-size decode 390x844: %.3f ms/frame, ffmpeg -threads 1 %.3f ms/frame: ratio %.2f, "
                "target <= 1.5: %s\n",
                ours, ffmpegMs, ratio, verdict(ffmpegMs > 0 && ratio <= 1.5));
}

// A phone window as large as the frame gets the frame as a plain full
// decode gives it: same size, same pixels.
void benchSharpness(const QList<QByteArray> &frames) {
    int most = 0;
    bool sameSize = true;
    for (qsizetype i = 0; i < frames.size(); i += 10) {
        QByteArray bytes = frames[i];
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QImage plain = QImageReader(&buffer, "jpeg").read().convertToFormat(QImage::Format_RGB32);
        const std::optional<StreamFrame> frame = JpegDecoder::decodeFor(frames[i], {QSize(390, 900)}, 0);
        const QImage shown = frame ? frame->imageFor(QSize(390, 900)) : QImage();
        if (shown.size() != plain.size()) {
            sameSize = false;
            continue;
        }
        for (int y = 0; y < plain.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(plain.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
            for (int x = 0; x < plain.width(); ++x)
                for (int shift : {0, 8, 16})
                    most = std::max(most, std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff)));
        }
    }
    std::printf("3) phone window at full size: frame decoded 390x844 %s, largest pixel difference from a plain "
                "full decode %d, target 0: %s\n",
                sameSize ? "as sent" : "at another size", most, verdict(sameSize && most == 0));
}

// What the views of one phase saw: distinct frames painted and, for each,
// the time from the read of its last byte to the end of its paint.
// Only frames read from `since` on count: outside the timed turns `since`
// lies past any frame.
struct Tally {
    quint64 frames = 0;
    std::vector<qint64> latencyNs;
    qint64 lastFrame = -1;
    qint64 since = std::numeric_limits<qint64>::max();

    void painted(const StreamFrame &frame) {
        if (frame.isNull() || frame.receivedAt() == lastFrame)
            return;
        lastFrame = frame.receivedAt();
        if (frame.receivedAt() < since)
            return;
        ++frames;
        latencyNs.push_back(steadyClockNs() - frame.receivedAt());
    }
};

// The view as it is now, counting what it paints.
class CountingView : public MJPEGView {
public:
    CountingView(MJPEGStreamRegistry &registry, int port, QWidget *parent)
        : MJPEGView(registry, port, false, false, 390.0 / 844.0, parent) {}
    Tally tally;

protected:
    void paintEvent(QPaintEvent *event) override {
        MJPEGView::paintEvent(event);
        tally.painted(stream()->frame());
    }
};

struct PhaseResult {
    double seconds = 0;
    double processCpu = 0;
    double mainCpu = 0;
    quint64 frames = 0;
    double minFps = 0;
    double meanFps = 0;
    std::vector<qint64> latencyNs;
    QList<int> threads; // the streams each worker thread carried at the end
    double ffmpegMs = -1; // ffmpeg's CPU per frame in turns with the wall; negative without
};

// Shows `ports` as a wall of 240-pixel tiles of view type V, lets the
// streams settle and measures `seconds` of watching: in turns with ffmpeg on
// `yardstick` when there is one.
template <typename V>
PhaseResult watchWall(MJPEGStreamRegistry &registry, const QList<int> &ports, int seconds,
                      const FfmpegYardstick *yardstick = nullptr) {
    constexpr int kWidth = 240, kHeight = 519, kGap = 10, kColumns = 8;
    QWidget wall;
    wall.setAttribute(Qt::WA_OpaquePaintEvent);
    QList<V *> views;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        auto *view = new V(registry, ports[i], &wall);
        view->setGeometry(int(i % kColumns) * (kWidth + kGap), int(i / kColumns) * (kHeight + kGap), kWidth, kHeight);
        views.append(view);
    }
    const qsizetype rows = (ports.size() + kColumns - 1) / kColumns;
    wall.resize(kColumns * (kWidth + kGap), int(rows) * (kHeight + kGap));
    wall.show();
    runFor(2500); // connect and settle

    const TurnTotals turns = takeTurnsWithFfmpeg(
        seconds, yardstick ? std::max(2, seconds) : 1, yardstick,
        [&views](qint64 since) {
            for (V *v : views)
                v->tally.since = since;
        },
        [&views] {
            for (V *v : views)
                v->tally.since = std::numeric_limits<qint64>::max();
        });
    PhaseResult r;
    r.seconds = turns.seconds;
    r.processCpu = turns.processCpu;
    r.mainCpu = turns.mainCpu;
    r.ffmpegMs = turns.ffmpegMs;
    r.minFps = 1e9;
    for (V *v : views) {
        const double fps = double(v->tally.frames) / r.seconds;
        r.frames += v->tally.frames;
        r.minFps = std::min(r.minFps, fps);
        r.meanFps += fps / double(views.size());
        r.latencyNs.insert(r.latencyNs.end(), v->tally.latencyNs.begin(), v->tally.latencyNs.end());
    }
    r.threads = StreamThreads::carried();
    wall.hide();
    runFor(300); // let the streams close
    return r;
}

double percentileMs(std::vector<qint64> samples, double p) {
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    const size_t at = std::min(samples.size() - 1, size_t(p * double(samples.size())));
    return double(samples[at]) / 1e6;
}

// The MJPEG ports of a running farmsim's fleet.
QList<int> streamPorts(const test::FarmsimProcess &sim) {
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(sim.base().toString() + QStringLiteral("devices")));
    QNetworkReply *reply = net.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    QList<int> ports;
    const QJsonArray devices = QJsonDocument::fromJson(reply->readAll()).object().value("devices").toArray();
    for (const QJsonValue &d : devices)
        ports.append(d.toObject().value("mjpeg_port").toInt());
    reply->deleteLater();
    return ports;
}

// A plain reader of the simulator's streams on its own thread: cuts frames
// and notes when each arrives, decoding nothing, to show the pace the
// simulator offers apart from the application.
class OfferProbe : public QObject {
public:
    void start(const QList<int> &ports) {
        for (int port : ports) {
            auto *s = new QTcpSocket(this);
            auto *cutter = new MJPEGFrameCutter;
            m_cutters.push_back(std::unique_ptr<MJPEGFrameCutter>(cutter));
            m_arrivals.emplace_back();
            const size_t index = m_arrivals.size() - 1;
            connect(s, &QTcpSocket::connected, s, [s] { s->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
            connect(s, &QTcpSocket::readyRead, s, [this, s, cutter, index] {
                cutter->append(s->readAll());
                if (cutter->takeNewest())
                    m_arrivals[index].push_back(steadyClockNs());
            });
            s->connectToHost(QHostAddress::LocalHost, quint16(port));
        }
    }
    // Frames a second of the slowest stream and the longest wait for a
    // frame on any stream, from `fromNs` on.
    std::pair<double, double> pace(qint64 fromNs, qint64 toNs) const {
        double minFps = 1e9, worstGapMs = 0;
        for (const std::vector<qint64> &times : m_arrivals) {
            qint64 last = -1;
            int frames = 0;
            for (qint64 t : times) {
                if (t < fromNs || t > toNs)
                    continue;
                if (last >= 0)
                    worstGapMs = std::max(worstGapMs, double(t - last) / 1e6);
                last = t;
                ++frames;
            }
            minFps = std::min(minFps, double(frames) / (double(toNs - fromNs) / 1e9));
        }
        return {minFps, worstGapMs};
    }

private:
    std::vector<std::unique_ptr<MJPEGFrameCutter>> m_cutters;
    std::vector<std::vector<qint64>> m_arrivals;
};

// A stream worker's decode of `frames` into its spare images for a view of
// each size, on this thread alone (no reads, hand-offs or paint): CPU
// milliseconds per frame, the best of five passes.
QList<double> streamDecodeMs(const QList<QByteArray> &frames, const QList<QSize> &boxes) {
    QList<double> result;
    for (const QSize &box : boxes) {
        SpareImages spares;
        double best = 1e9;
        for (int pass = 0; pass < 5; ++pass) {
            const double t0 = threadCpuSeconds();
            qint64 decoded = 0;
            for (const QByteArray &f : frames) {
                if (std::optional<StreamFrame> frame = JpegDecoder::decodeFor(f, {box}, 0, &spares)) {
                    spares.keep(frame->images().first());
                    ++decoded;
                }
            }
            best = std::min(best, (threadCpuSeconds() - t0) * 1e3 / double(std::max<qint64>(1, decoded)));
        }
        result.append(best);
    }
    return result;
}

bool benchWall32(MJPEGStreamRegistry &registry, int seconds, const QString &framesFile) {
    test::FarmsimProcess sim;
    if (!sim.start(QStringLiteral(FARMSIM_PATH), {"--phones", "32", "--fps", "15", "--no-churn"})) {
        std::fprintf(stderr, "farmsim did not start\n");
        return false;
    }
    const QList<int> ports = streamPorts(sim);
    // The frames the wall shows, for ffmpeg: a few from each of four phones.
    QList<QByteArray> recorded;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, ports.size()); ++i)
        recorded += recordFarmsimFrames(ports[i], 30);
    if (!writeFrames(framesFile, recorded))
        std::fprintf(stderr, "the frames could not be written for ffmpeg\n");
    const qsizetype frameCount = recorded.size();
    // The same frames decoded on this thread for a wall tile, a fleet card,
    // a phone window and at full size, while nothing else runs.
    const QList<QSize> views = {QSize(240, 519), QSize(300, 650), QSize(326, 705), QSize(390, 844)};
    const QList<double> decodeMs = streamDecodeMs(recorded, views);
    // The wall and ffmpeg take turns, ffmpeg decoding the frames the wall
    // showed and scaling them to the tile's frame on one thread.
    const QSize tileFrame(240, 519);
    const FfmpegYardstick yardstick{framesFile, frameCount, tileFrame};
    const PhaseResult now = watchWall<CountingView>(registry, ports, seconds, &yardstick);
    const double nowMs = now.processCpu * 1e3 / double(std::max<quint64>(1, now.frames));
    const double mainMs = now.mainCpu * 1e3 / double(std::max<quint64>(1, now.frames));
    const double p95 = percentileMs(now.latencyNs, 0.95);
    std::printf("4) wall of %lld phones (farmsim, 15 fps, 240 px tiles), %.0f s:\n", (long long)ports.size(),
                now.seconds);
    std::printf("   %.3f ms CPU per shown frame (main thread %.3f ms), %.1f fps per stream (min %.1f)\n", nowMs, mainMs,
                now.meanFps, now.minFps);
    std::printf("   streams per worker thread: %s\n", qPrintable(streamsPerThreadText(now.threads)));
    const double ffmpegMs = now.ffmpegMs;
    // With the conversion to the painter's format as well, for comparison
    // only: timed once, after the wall.
    const double ffmpegPainterMs = ffmpegScaleMs(framesFile, frameCount, tileFrame, true);
    const double ffmpegRatio = ffmpegMs > 0 ? nowMs / ffmpegMs : 0.0;
    std::printf("   ffmpeg -threads 1 decode and scale to %dx%d: %.3f ms CPU per frame (%.3f ms with conversion to "
                "the painter's format); shown frame against it: ratio %.2f, target <= 1.0: %s\n",
                tileFrame.width(), tileFrame.height(), ffmpegMs, ffmpegPainterMs, ffmpegRatio,
                verdict(ffmpegMs > 0 && ffmpegRatio <= 1.0));
    std::printf("   the same frames decoded on one thread for views of");
    for (qsizetype i = 0; i < views.size(); ++i)
        std::printf(" %dx%d: %.3f ms%s", views[i].width(), views[i].height(), decodeMs[i], i + 1 < views.size() ? "," : "\n");
    std::printf("   main thread per shown frame: %.3f ms, target <= 0.3 ms: %s\n", mainMs, verdict(mainMs <= 0.3));
    std::printf("   last byte read to end of paint: p50 %.1f ms, p95 %.1f ms, target p95 < 50 ms: %s\n",
                percentileMs(now.latencyNs, 0.5), p95, verdict(p95 >= 0 && p95 < 50));
    return true;
}

// Counts the distinct frames a view starts to paint.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(MJPEGView *view) : m_view(view) { view->installEventFilter(this); }
    quint64 frames = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            const StreamFrame &frame = m_view->stream()->frame();
            if (!frame.isNull() && frame.receivedAt() != m_last) {
                m_last = frame.receivedAt();
                ++frames;
            }
        }
        return false;
    }

private:
    MJPEGView *m_view;
    qint64 m_last = -1;
};

// The application's own wall window, as an operator opens it: tiles with
// name plates and borders over the stream views, the grid in a scroll area.
bool benchAppWall(MJPEGStreamRegistry &registry, int seconds) {
    test::FarmsimProcess sim;
    if (!sim.start(QStringLiteral(FARMSIM_PATH), {"--phones", "32", "--fps", "15", "--no-churn"})) {
        std::fprintf(stderr, "farmsim did not start\n");
        return false;
    }
    FarmClient farm(sim.base());
    farm.startPolling(std::chrono::milliseconds(1000));
    QElapsedTimer waited;
    waited.start();
    while (farm.devices().size() < 32 && waited.elapsed() < 10000)
        runFor(100);
    WallView wall(farm, WallView::GridColumn{}, registry);
    wall.resize(1920, 1200);
    wall.show();
    runFor(2500);
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (WallTile *tile : wall.tiles())
        counters.push_back(std::make_unique<PaintCounter>(tile->streamView()));
    runFor(500);
    quint64 before = 0;
    for (const auto &c : counters)
        before += c->frames;
    const double cpu0 = processCpuSeconds();
    const double main0 = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    quint64 frames = 0;
    int painting = 0;
    for (const auto &c : counters) {
        frames += c->frames;
        painting += c->frames > 0;
    }
    frames -= before;
    const double mainMs = (threadCpuSeconds() - main0) * 1e3 / double(std::max<quint64>(1, frames));
    std::printf("   the application's wall window (1920x1200, %d of %lld tiles on screen): %.3f ms CPU per shown "
                "frame, main thread %.3f ms, target <= 0.3 ms: %s\n",
                painting, (long long)wall.tiles().size(),
                (processCpuSeconds() - cpu0) * 1e3 / double(std::max<quint64>(1, frames)), mainMs,
                verdict(mainMs <= 0.3));
    (void)elapsed;
    wall.hide();
    runFor(300);
    return true;
}

// The wall as it is now and nothing else, for a profiler to watch:
//   perf record -e cpu-clock -g build/default/bench/screens/bench_screens --profile-wall --seconds 20
bool profileWall(MJPEGStreamRegistry &registry, int seconds) {
    test::FarmsimProcess sim;
    if (!sim.start(QStringLiteral(FARMSIM_PATH), {"--phones", "32", "--fps", "15", "--no-churn"})) {
        std::fprintf(stderr, "farmsim did not start\n");
        return false;
    }
    const PhaseResult r = watchWall<CountingView>(registry, streamPorts(sim), seconds);
    std::printf("wall of 32 phones, %.0f s: %.3f ms CPU per shown frame (main thread %.3f ms), %.1f fps per stream\n",
                r.seconds, r.processCpu * 1e3 / double(std::max<quint64>(1, r.frames)),
                r.mainCpu * 1e3 / double(std::max<quint64>(1, r.frames)), r.meanFps);
    return true;
}

bool benchWall64(MJPEGStreamRegistry &registry, int seconds) {
    test::FarmsimProcess sim;
    if (!sim.start(QStringLiteral(FARMSIM_PATH), {"--phones", "64", "--fps", "15", "--no-churn"})) {
        std::fprintf(stderr, "farmsim did not start\n");
        return false;
    }
    const QList<int> ports = streamPorts(sim);
    QThread probeThread;
    OfferProbe probe;
    probe.moveToThread(&probeThread);
    probeThread.start();
    QMetaObject::invokeMethod(&probe, [&] { probe.start(ports); }, Qt::BlockingQueuedConnection);
    const qint64 from = steadyClockNs() + 2'500'000'000LL; // after the wall's settling
    const PhaseResult r = watchWall<CountingView>(registry, ports, seconds);
    const qint64 to = from + qint64(r.seconds * 1e9);
    QMetaObject::invokeMethod(&probe, [&] { probe.moveToThread(qApp->thread()); }, Qt::BlockingQueuedConnection);
    probeThread.quit();
    probeThread.wait();
    const auto [offeredFps, worstGapMs] = probe.pace(from, to);
    const double busy = r.mainCpu / r.seconds * 100.0;
    std::printf("5) %lld streams from farmsim (64 phones, 15 fps), %.0f s:\n", (long long)ports.size(), r.seconds);
    std::printf("   farmsim offers: slowest stream %.1f fps, longest gap %.0f ms, target <= 100 ms: %s\n",
                offeredFps, worstGapMs, verdict(worstGapMs <= 100));
    std::printf("   shown: slowest stream %.1f fps (mean %.1f), target >= 14: %s\n", r.minFps, r.meanFps,
                verdict(r.minFps >= 14));
    std::printf("   main thread busy %.1f %%, target < 25 %%: %s\n", busy, verdict(busy < 25));
    std::printf("   streams per worker thread: %s\n", qPrintable(streamsPerThreadText(r.threads)));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = 10;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at > 0 && at + 1 < args.size())
        seconds = std::max(2, args[at + 1].toInt());

    if (args.contains(QStringLiteral("--profile-wall"))) {
        MJPEGStreamRegistry registry(Sleeper::system());
        return profileWall(registry, seconds) ? 0 : 1;
    }

    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("rec.mjpeg"));
    const QString framesFile = dir.filePath(QStringLiteral("frames.mjpeg"));
    if (!runFfmpeg({"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=390x844:rate=15", "-t",
                    "20", "-f", "mpjpeg", recording}))
        return 1;
    QFile file(recording);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();

    QList<QByteArray> frames;
    MJPEGFrameCutter cutter;
    for (qsizetype at = 0; at < bytes.size(); at += kChunk) {
        cutter.append(bytes.constData() + at, std::min(kChunk, bytes.size() - at));
        if (auto f = cutter.takeNewest())
            frames << *f;
    }
    QFile out(framesFile);
    out.open(QIODevice::WriteOnly);
    for (const QByteArray &f : frames)
        out.write(f);
    out.close();
    std::printf("Figures that are compared come from this one run; on a busy machine absolute times are higher.\n");
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    loadavg.open(QIODevice::ReadOnly);
    std::printf("load average %s", loadavg.readAll().constData());
    std::printf("recording: %.1f MB multipart, %lld frames cut for decoding, mean %.0f KB\n", bytes.size() / 1e6,
                (long long)frames.size(), double(out.size()) / frames.size() / 1024.0);

    benchCutting(bytes);
    benchDecoding(frames, framesFile);
    benchSharpness(frames);
    MJPEGStreamRegistry registry(Sleeper::system());
    if (!benchWall32(registry, seconds, dir.filePath(QStringLiteral("wall.mjpeg"))) || !benchAppWall(registry, seconds) || !benchWall64(registry, seconds))
        return 1;
    return 0;
}
