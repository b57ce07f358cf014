// The readers of dropped media files: any bytes at all go through the JPEG
// frame-header walk and the movie walk (fragments and all), which must
// answer without reading past the input, with a length that is one, and with
// the same length whatever the order of the movie's tracks.
#include "FuzzTarget.h"

#include "publishing/MediaParsers.h"

#include <QByteArray>
#include <QList>

#include <cmath>
#include <optional>
#include <utility>

namespace {

struct Span {
    qsizetype start = 0;
    qsizetype size = 0;
};

quint64 bigEndian(QByteArrayView bytes, qsizetype at, int width) {
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | quint8(bytes[at + i]);
    return v;
}

// The boxes that lie whole between `start` and `end`, or nothing when one
// does not fit or runs "to the end" (size 0), which a move would change.
std::optional<QList<Span>> boxes(QByteArrayView bytes, qsizetype start, qsizetype end) {
    QList<Span> out;
    for (qsizetype at = start; at < end;) {
        if (end - at < 8)
            return std::nullopt;
        quint64 size = bigEndian(bytes, at, 4);
        if (size == 1) {
            if (end - at < 16)
                return std::nullopt;
            size = bigEndian(bytes, at + 8, 8);
        }
        if (size < 8 || size > quint64(end - at))
            return std::nullopt;
        out.append({at, qsizetype(size)});
        at += qsizetype(size);
    }
    return out;
}

bool isType(QByteArrayView bytes, const Span &box, const char (&type)[5]) {
    return bytes.sliced(box.start + 4, 4) == QByteArrayView(type, 4);
}

// The same bytes with the tracks of the first movie box in reverse order, or
// nothing when there is no such movie of two tracks or more.
std::optional<QByteArray> tracksReversed(QByteArrayView bytes) {
    const std::optional<QList<Span>> top = boxes(bytes, 0, bytes.size());
    if (!top)
        return std::nullopt;
    for (const Span &moov : *top) {
        if (!isType(bytes, moov, "moov"))
            continue;
        const qsizetype header = bigEndian(bytes, moov.start, 4) == 1 ? 16 : 8;
        const std::optional<QList<Span>> children = boxes(bytes, moov.start + header, moov.start + moov.size);
        if (!children)
            return std::nullopt;
        QList<Span> tracks;
        for (const Span &child : *children)
            if (isType(bytes, child, "trak"))
                tracks.prepend(child);
        if (tracks.size() < 2)
            return std::nullopt;
        QByteArray out(bytes.first(moov.start + header).toByteArray());
        qsizetype next = 0;
        for (const Span &child : *children) {
            const Span &taken = isType(bytes, child, "trak") ? tracks[next++] : child;
            out.append(bytes.sliced(taken.start, taken.size));
        }
        out.append(bytes.sliced(moov.start + moov.size));
        return out;
    }
    return std::nullopt;
}

} // namespace

TOVREL_FUZZ_TARGET(media) {
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const tovrel::MediaParsers::MemorySource source(bytes);
    (void)tovrel::MediaParsers::jpegSize(source);
    const std::optional<double> seconds = tovrel::MediaParsers::isoDuration(source);
    TOVREL_FUZZ_CHECK("media", !seconds || (std::isfinite(*seconds) && *seconds >= 0), "a duration that is no length");
    if (const std::optional<QByteArray> reversed = tracksReversed(bytes)) {
        const std::optional<double> again = tovrel::MediaParsers::isoDuration(tovrel::MediaParsers::MemorySource(*reversed));
        TOVREL_FUZZ_CHECK("media", again == seconds, "the order of the tracks changes the duration");
    }
    return 0;
}
