/*
 * Reads a local file's type, size and either pixel dimensions or duration, then turns those facts
 * into one sentence per breached limit. Probing runs from probe on the media pool to probeNow,
 * which opens the file, and probeFile, which sniffs the type first and lets it decide which parser
 * to call. Judging is separate: violations picks the checks from the post kind and, for carousel
 * and story, from the sniffed type, and reads nothing but the Meta. A video without a duration, or
 * a feed image without dimensions, is reported as a breach and not passed over.
 */
#include "publishing/MediaRules.h"

#include "publishing/MediaWorker.h"
#include "publishing/RegularFile.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>

namespace tovrel::MediaRules {

namespace {

const QString jpeg = QStringLiteral("image/jpeg");
const QString mp4 = QStringLiteral("video/mp4");
const QString quicktime = QStringLiteral("video/quicktime");
const QString emptyFile = QStringLiteral("file is empty");

// The length test must come first, because sliced requires its range to lie inside the view. A
// head too short for offset plus signature is simply no match.
bool at(QByteArrayView head, qsizetype offset, QByteArrayView signature) {
    return head.size() >= offset + signature.size() && head.sliced(offset, signature.size()) == signature;
}

double megabytes(double bytes) {
    return bytes / 1'048'576.0;
}

// Rounded up to one decimal, so a file just over a limit never reads as the
// limit itself.
QString megabytesUp(double bytes) {
    // 8,388,609 bytes is one byte over 8 MB: times ten that is just above 80, ceil makes it 81,
    // and the text reads 8.1.
    return fixed(std::ceil(megabytes(bytes) * 10.0) / 10.0, 1);
}

bool isVideo(const QString &mime) {
    return mime == mp4 || mime == quicktime;
}

// The checks every still image starts with, worded with its noun ("image",
// "story image").
QStringList stillChecks(const Meta &meta, const QString &noun) {
    // An empty file normally gets two sentences here, since it also keeps the type
    // application/octet-stream, which is not JPEG.
    QStringList out;
    if (meta.bytes <= 0)
        out.append(emptyFile);
    if (meta.mime != jpeg)
        out.append(noun + QStringLiteral(" must be JPEG (got ") + meta.mime + QLatin1Char(')'));
    if (meta.bytes > imageByteLimit)
        out.append(noun + QLatin1Char(' ') + megabytesUp(meta.bytes) + QStringLiteral("MB exceeds 8MB"));
    return out;
}

} // namespace

QString sniffMime(QByteArrayView head) {
    if (at(head, 0, "\xFF\xD8\xFF"))
        return jpeg;
    // The length is given explicitly so that all eight signature bytes are compared.
    if (at(head, 0, QByteArrayView("\x89PNG\r\n\x1A\n", 8)))
        return QStringLiteral("image/png");
    if (at(head, 0, "GIF8"))
        return QStringLiteral("image/gif");
    if (at(head, 0, "RIFF") && at(head, 8, "WEBP"))
        return QStringLiteral("image/webp");
    // An ISO media file opens with a four-byte box size, so the box type sits at offset 4 and the
    // major brand at offset 8. A head that ends before byte 12 has no full brand to compare and
    // counts as MP4.
    if (at(head, 4, "ftyp")) {
        if (head.size() >= 12 && QString::fromUtf8(head.sliced(8, 4)) == QLatin1String("qt  "))
            return quicktime;
        return mp4;
    }
    return QStringLiteral("application/octet-stream");
}

Meta probeNow(const QUrl &url) {
    // A web address cannot be sized or read here: an empty file.
    if (!url.isLocalFile())
        return Meta();
    return probeFile(RegularFile(url.toLocalFile()));
}

Meta probeFile(const RegularFile &file) {
    Meta meta;
    // Returns the defaults, 0 bytes and application/octet-stream, which the checks then report as
    // an empty file of the wrong type.
    if (file.state() == RegularFile::State::notRegular)
        return meta;
    meta.bytes = double(file.size());
    // The size is already recorded at this point, so a file that is not open for reading still
    // reports it while its type stays at the default.
    if (file.state() != RegularFile::State::open)
        return meta;
    // read fails unless it can deliver the whole length, so a file of 10 bytes must be asked for
    // 10 and not 32.
    const qsizetype headSize = qsizetype(std::min<quint64>(32, file.size()));
    QByteArray head(headSize, Qt::Uninitialized);
    // The buffer starts uninitialized. After a failed read it is emptied, so that leftover memory
    // is never sniffed as a signature.
    if (!file.read(0, headSize, head.data()))
        head.clear();
    meta.mime = sniffMime(head);
    if (meta.mime == jpeg) {
        if (const auto size = MediaParsers::jpegSize(file)) {
            meta.width = double(size->width);
            meta.height = double(size->height);
        }
    } else if (meta.mime.startsWith(QLatin1String("video/"))) {
        const auto duration = MediaParsers::isoDuration(file);
        if (duration && std::isfinite(*duration))
            meta.durationSec = *duration;
    }
    return meta;
}

QCoro::Task<Meta> probe(QUrl url) {
    // The lambda holds its own copy of the address because it runs on another thread, and the
    // calling coroutine is suspended until the future is done.
    QFuture<Meta> future = QtConcurrent::run(&MediaWorker::pool(), [url] { return probeNow(url); });
    co_return co_await future;
}

// Feed videos, alone or in a carousel, must last 3 to 900 seconds; story videos have no minimum
// and a maximum of 60. An unknown kind yields a sentence and not an empty list, which would mean
// that the file passes.
QStringList violations(const Meta &meta, const QString &kind) {
    if (kind == QLatin1String("image"))
        return imageViolations(meta);
    if (kind == QLatin1String("carousel"))
        return isVideo(meta.mime) ? videoViolations(meta, 3, 900) : imageViolations(meta);
    if (kind == QLatin1String("reel"))
        return videoViolations(meta, 3, 900);
    if (kind == QLatin1String("story"))
        return isVideo(meta.mime) ? videoViolations(meta, std::nullopt, 60) : storyImageViolations(meta);
    return {QStringLiteral("unknown post kind ") + kind};
}

QStringList imageViolations(const Meta &meta) {
    QStringList out = stillChecks(meta, QStringLiteral("image"));
    // Stops here when a dimension is unusable, since the width and aspect tests need both numbers
    // and a height of 0 would be a division by zero.
    if (!meta.width || !meta.height || !std::isfinite(*meta.width) || !std::isfinite(*meta.height) ||
        *meta.height == 0) {
        out.append(QStringLiteral("image dimensions unknown — cannot validate width/aspect"));
        return out;
    }
    const double width = *meta.width;
    // Both ends are allowed: widths of exactly 320 and 1440 pass.
    if (width < 320 || width > 1440)
        out.append(QStringLiteral("image width ") + QString::number(std::trunc(width), 'f', 0) +
                   QStringLiteral("px outside 320–1440"));
    const double aspect = width / *meta.height;
    // Rounded away from the allowed range, so a failing aspect never prints
    // as a passing one.
    std::optional<double> shown;
    // 1000 by 1251 has an aspect of 0.7994, shown as 0.79 where normal rounding would print 0.80.
    // At the other end 1000 by 523 gives 1.9120, shown as 1.92.
    if (aspect < 0.80)
        shown = std::floor(aspect * 100.0) / 100.0;
    else if (aspect > 1.91)
        shown = std::ceil(aspect * 100.0) / 100.0;
    if (shown)
        out.append(QStringLiteral("image aspect ") + fixed(*shown, 2) + QStringLiteral(" outside 0.80–1.91 (4:5 … 1.91:1)"));
    return out;
}

// Both duration limits are inclusive, and an absent minDur switches off the lower one. The size
// and type sentences come before the duration test, so they are kept when the duration is unknown.
QStringList videoViolations(const Meta &meta, std::optional<double> minDur, double maxDur) {
    QStringList out;
    if (meta.bytes <= 0)
        out.append(emptyFile);
    if (!isVideo(meta.mime))
        out.append(QStringLiteral("video must be MP4 or MOV (got ") + meta.mime + QLatin1Char(')'));
    if (meta.bytes > videoByteLimit)
        out.append(QStringLiteral("video ") + megabytesUp(meta.bytes) + QStringLiteral("MB exceeds ") +
                   QString::number(qint64(videoByteLimit / 1'048'576.0)) + QStringLiteral("MB"));
    if (!meta.durationSec || !std::isfinite(*meta.durationSec)) {
        out.append(QStringLiteral("video duration unknown — cannot validate length"));
        return out;
    }
    const double d = *meta.durationSec;
    // Rounded down so that 2.96 seconds reads 2.9 and not 3.0, which would seem to meet the
    // minimum. The maximum below rounds up for the same reason: 60.04 reads 60.1.
    if (minDur && d < *minDur)
        out.append(QStringLiteral("video ") + fixed(std::floor(d * 10.0) / 10.0, 1) + QStringLiteral("s is under the ") +
                   QString::number(qint64(*minDur)) + QStringLiteral("s minimum"));
    if (d > maxDur)
        out.append(QStringLiteral("video ") + fixed(std::ceil(d * 10.0) / 10.0, 1) + QStringLiteral("s exceeds the ") +
                   QString::number(qint64(maxDur)) + QStringLiteral("s maximum"));
    return out;
}

QStringList storyImageViolations(const Meta &meta) {
    return stillChecks(meta, QStringLiteral("story image"));
}

QString fixed(double value, int places, Rounding) {
    if (!std::isfinite(value))
        return QString::number(value);
    const double scale = std::pow(10.0, places);
    const double rounded = std::floor(value * scale + 0.5) / scale;
    return QString::number(rounded, 'f', places);
}

} // namespace tovrel::MediaRules
