// Throughput of the screen stream pipeline: frame cutting, JPEG decoding and
// a wall of 32 live streams. Prints figures; run by hand.

#include "ThreadCpu.h"
#include "screens/JpegDecoder.h"
#include "screens/MJPEGFrameCutter.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace tovrel;

namespace {

bool runFfmpeg(const QStringList &args, QString *stderrText = nullptr) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    if (stderrText)
        *stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    return true;
}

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
    std::printf("1) frame cutting: %.0f MB/s (%lld frames), memchr scan: %.0f MB/s (%lld markers), ratio %.2f (target >= 0.5)\n",
                mb / cutSeconds, (long long)frames, mb / scanSeconds, (long long)markers, scanSeconds / cutSeconds);
}

void benchDecoding(const QList<QByteArray> &frames, const QString &framesFile) {
    double ours = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        QElapsedTimer t;
        t.start();
        qint64 decoded = 0;
        for (const QByteArray &f : frames)
            decoded += !JpegDecoder::decode(f).isNull();
        ours = std::min(ours, double(t.nsecsElapsed()) / 1e6 / double(decoded));
    }
    QString log;
    double ffmpegMs = -1;
    if (runFfmpeg({"-hide_banner", "-benchmark", "-threads", "1", "-f", "mjpeg", "-i", framesFile, "-f", "null", "-"},
                  &log)) {
        const auto m = QRegularExpression(QStringLiteral("rtime=([0-9.]+)s")).match(log);
        if (m.hasMatch())
            ffmpegMs = m.captured(1).toDouble() * 1000.0 / double(frames.size());
    }
    std::printf("2) decoding 390x844: %.3f ms/frame, ffmpeg -threads 1: %.3f ms/frame, ratio %.2f (target <= 1.5)\n",
                ours, ffmpegMs, ffmpegMs > 0 ? ours / ffmpegMs : 0.0);
}

// 32 loopback MJPEG servers on their own thread, each sending the recorded
// frames at 15 fps to whoever connects.
class Sources : public QObject {
public:
    QList<QByteArray> frames;
    QList<int> ports;
    void start(int count) {
        for (int i = 0; i < count; ++i) {
            auto *server = new QTcpServer(this);
            server->listen(QHostAddress::LocalHost);
            ports << server->serverPort();
            connect(server, &QTcpServer::newConnection, this, [this, server] {
                while (QTcpSocket *s = server->nextPendingConnection()) {
                    s->setParent(this);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=f\r\n\r\n");
                    m_clients << s;
                }
            });
        }
        auto *tick = new QTimer(this);
        tick->setTimerType(Qt::PreciseTimer);
        connect(tick, &QTimer::timeout, this, [this] {
            int i = 0;
            for (QTcpSocket *s : std::as_const(m_clients)) {
                const QByteArray &f = frames[(m_frame + i++ * 7) % frames.size()];
                s->write("--f\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(f.size()) +
                         "\r\n\r\n" + f + "\r\n");
            }
            ++m_frame;
        });
        tick->start(1000 / 15);
    }

private:
    QList<QTcpSocket *> m_clients;
    int m_frame = 0;
};

void benchWall(const QList<QByteArray> &frames) {
    constexpr int kStreams = 32;
    QThread sourceThread;
    Sources sources;
    sources.frames = frames;
    sources.moveToThread(&sourceThread);
    sourceThread.start();
    QMetaObject::invokeMethod(&sources, [&] { sources.start(kStreams); }, Qt::BlockingQueuedConnection);

    QWidget wall;
    auto *grid = new QGridLayout(&wall);
    QList<MJPEGStream *> streams;
    for (int i = 0; i < kStreams; ++i) {
        auto *view = new MJPEGView(sources.ports[i], true, false, 390.0 / 844.0);
        view->setMinimumSize(200, 433);
        grid->addWidget(view, i / 8, i % 8);
        streams << view->stream();
    }
    wall.show();

    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(2000); // connect and settle
    QList<quint64> delivered0, skipped0;
    for (MJPEGStream *s : streams) {
        delivered0 << s->delivered();
        skipped0 << s->skipped();
    }
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wallClock;
    wallClock.start();
    runFor(10000);
    const double seconds = double(wallClock.nsecsElapsed()) / 1e9;
    const double busy = (threadCpuSeconds() - cpu0) / seconds;
    double minFps = 1e9, maxFps = 0, sumFps = 0;
    quint64 skipped = 0;
    for (int i = 0; i < kStreams; ++i) {
        const double fps = double(streams[i]->delivered() - delivered0[i]) / seconds;
        minFps = std::min(minFps, fps);
        maxFps = std::max(maxFps, fps);
        sumFps += fps;
        skipped += streams[i]->skipped() - skipped0[i];
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("3) wall of %d streams at 15 fps, 390x844, %.1f s: fps per stream min %.2f / mean %.2f / max %.2f "
                "(target >= 14), frames skipped in mailboxes %llu, main thread busy %.1f%% (target < 20%%), "
                "peak RSS %.0f MB (target < 400)\n",
                kStreams, seconds, minFps, sumFps / kStreams, maxFps, (unsigned long long)skipped, busy * 100.0,
                double(usage.ru_maxrss) / 1024.0);
    wall.hide();
    QMetaObject::invokeMethod(&sources, [&] { sources.moveToThread(qApp->thread()); }, Qt::BlockingQueuedConnection);
    sourceThread.quit();
    sourceThread.wait();
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    std::printf("recording: %.1f MB multipart, %lld frames cut for decoding, mean %.0f KB\n", bytes.size() / 1e6,
                (long long)frames.size(), double(out.size()) / frames.size() / 1024.0);

    benchCutting(bytes);
    benchDecoding(frames, framesFile);
    benchWall(frames);
    return 0;
}
