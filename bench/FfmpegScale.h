#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>

// ffmpeg on one thread is the yardstick of the stream benchmarks: what a
// player the operator might otherwise pick spends on the same pictures.

inline bool runFfmpeg(const QStringList &args, QString *stderrText = nullptr) {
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

// `frames` one after another, as ffmpeg's mjpeg reader takes them.
inline bool writeFrames(const QString &path, const QList<QByteArray> &frames) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &f : frames) {
        if (out.write(f) != f.size())
            return false;
    }
    return true;
}

// CPU milliseconds per frame ffmpeg spends, on one thread, decoding the
// `frames` frames of `framesFile` and scaling them to `size` (then converting
// them to the painter's pixel format when `painterFormat`): user and system
// time as its -benchmark reports them, over five passes so its start-up
// hardly counts. Negative when ffmpeg could not be run.
inline double ffmpegScaleMs(const QString &framesFile, qsizetype frames, QSize size, bool painterFormat = false) {
    if (frames <= 0)
        return -1;
    QString filter = QStringLiteral("scale=%1:%2").arg(size.width()).arg(size.height());
    if (painterFormat)
        filter += QStringLiteral(",format=bgra");
    QString log;
    if (!runFfmpeg({"-hide_banner", "-benchmark", "-threads", "1", "-filter_threads", "1", "-stream_loop", "4", "-f",
                    "mjpeg", "-i", framesFile, "-vf", filter, "-f", "null", "-"},
                   &log))
        return -1;
    const auto m = QRegularExpression(QStringLiteral("utime=([0-9.]+)s stime=([0-9.]+)s")).match(log);
    if (!m.hasMatch())
        return -1;
    return (m.captured(1).toDouble() + m.captured(2).toDouble()) * 1000.0 / double(frames * 5);
}
