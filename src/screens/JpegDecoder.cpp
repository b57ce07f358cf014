#include "screens/JpegDecoder.h"

#include "screens/FrameScaler.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace tovrel::JpegDecoder {

namespace {

// Below this Qt's reader asks libjpeg for its fast integer transform and
// plain chroma upsampling. Both differ from the exact decode by a level or
// two, which a frame made smaller afterwards never shows; at full size the
// exact decode is kept.
constexpr int kQuickQuality = 40;

// A reader on one JPEG in memory, its header read.
struct Opened {
    explicit Opened(const QByteArray &jpeg) : bytes(jpeg), buffer(&bytes) {
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        // The format is known; skip content sniffing across every plugin.
        reader.setFormat("jpeg");
        reader.setAutoTransform(false);
        size = reader.size();
    }
    QByteArray bytes; // shares the caller's, no copy
    QBuffer buffer;
    QImageReader reader;
    QSize size;
};

QImage opaque(QImage image) {
    if (image.isNull() || image.format() == QImage::Format_RGB32)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

// `reader` is positioned on a JPEG whose header says `original`.
QImage read(QImageReader &reader, QSize original, QSize size) {
    if (size == original) {
        QImage image;
        return reader.read(&image) ? opaque(std::move(image)) : QImage();
    }
    // The largest reduction that still covers `size`. Asked through a clip
    // of whole multiples of it, Qt hands the reduction to libjpeg and adds
    // no scaling pass of its own (asked by size alone it would pick some
    // eighths scaling, far slower than these three). libjpeg rounds the
    // reduced size up: its last column and row cover the frame's edge in
    // part, which the shrink accounts for.
    int factor = 8;
    while (factor > 1 && (original.width() / double(factor) < size.width() ||
                          original.height() / double(factor) < size.height()))
        factor /= 2;
    QSizeF extent(original);
    if (factor > 1) {
        const QSize reduced((original.width() + factor - 1) / factor, (original.height() + factor - 1) / factor);
        reader.setClipRect(QRect(QPoint(0, 0), reduced * factor));
        reader.setScaledSize(reduced);
        extent /= factor;
    }
    reader.setQuality(kQuickQuality);
    QImage image;
    if (!reader.read(&image))
        return {};
    return FrameScaler::shrink(opaque(std::move(image)), size, extent);
}

} // namespace

QImage decode(const QByteArray &jpeg) { return decode(jpeg, QSize()); }

QImage decode(const QByteArray &jpeg, QSize size) {
    Opened in(jpeg);
    if (in.size.isEmpty())
        return {};
    return read(in.reader, in.size, size.isEmpty() ? in.size : size.boundedTo(in.size));
}

std::optional<StreamFrame> decodeFor(const QByteArray &jpeg, const QList<QSize> &boxes, qint64 receivedAt) {
    if (boxes.isEmpty())
        return std::nullopt;
    Opened in(jpeg);
    const QSize original = in.size;
    if (original.isEmpty())
        return std::nullopt;
    QList<QSize> sizes;
    for (const QSize &box : boxes) {
        const QSize s = StreamFrame::fitted(original, box);
        if (!s.isEmpty() && !sizes.contains(s))
            sizes.append(s);
    }
    if (sizes.isEmpty())
        return std::nullopt;
    std::sort(sizes.begin(), sizes.end(),
              [](QSize a, QSize b) { return qint64(a.width()) * a.height() > qint64(b.width()) * b.height(); });
    QList<QImage> images;
    images.append(read(in.reader, original, sizes.first()));
    if (images.first().isNull())
        return std::nullopt;
    // Smaller views of the same frame are made from the largest: rare (a
    // phone window and its card at once) and cheap next to a decode.
    for (qsizetype i = 1; i < sizes.size(); ++i)
        images.append(FrameScaler::shrink(images.first(), sizes[i]));
    return StreamFrame(original, std::move(images), receivedAt);
}

} // namespace tovrel::JpegDecoder
