#include "publishing/MediaParsers.h"

#include <cstring>

namespace tovrel::MediaParsers {

namespace {

// Real files have a few dozen segments before the first scan and a handful of
// boxes per level; a file that needs thousands of steps is not one we expect,
// and a walk of one-byte steps through a large file would hold the worker.
constexpr int maxSteps = 4096;

std::optional<quint8> byteAt(const ByteSource &s, quint64 offset) {
    char c = 0;
    if (!s.read(offset, 1, &c))
        return std::nullopt;
    return quint8(c);
}

std::optional<quint64> bigEndian(const ByteSource &s, quint64 offset, int width) {
    unsigned char b[8] = {};
    if (!s.read(offset, width, reinterpret_cast<char *>(b)))
        return std::nullopt;
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b[i];
    return v;
}

// Frame headers: C0-CF except DHT (C4), the reserved JPG marker (C8) and
// DAC (CC).
bool isFrameHeader(quint8 marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM and the restart markers.
bool standsAlone(quint8 marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

struct Box {
    quint64 start = 0;
    quint64 header = 0;
    quint64 size = 0;
    quint32 type = 0;
};

constexpr quint32 fourCC(const char (&t)[5]) {
    return (quint32(quint8(t[0])) << 24) | (quint32(quint8(t[1])) << 16) | (quint32(quint8(t[2])) << 8) |
           quint32(quint8(t[3]));
}

// The box at `pos`, which must end by `end`.
std::optional<Box> boxAt(const ByteSource &s, quint64 pos, quint64 end) {
    if (end - pos < 8)
        return std::nullopt;
    const auto size32 = bigEndian(s, pos, 4);
    const auto type = bigEndian(s, pos + 4, 4);
    if (!size32 || !type)
        return std::nullopt;
    Box box{pos, 8, *size32, quint32(*type)};
    if (*size32 == 1) {
        if (end - pos < 16)
            return std::nullopt;
        const auto size64 = bigEndian(s, pos + 8, 8);
        if (!size64)
            return std::nullopt;
        box.header = 16;
        box.size = *size64;
    } else if (*size32 == 0) {
        box.size = end - pos; // to the end of the enclosing space
    }
    if (box.size < box.header || box.size > end - pos)
        return std::nullopt;
    return box;
}

std::optional<double> movieHeader(const ByteSource &s, const Box &box) {
    const quint64 p = box.start + box.header;
    const quint64 payload = box.size - box.header;
    const auto version = byteAt(s, p);
    if (!version)
        return std::nullopt;
    std::optional<quint64> timescale, duration;
    bool unknown = false;
    if (*version == 0) {
        if (payload < 20)
            return std::nullopt;
        timescale = bigEndian(s, p + 12, 4);
        duration = bigEndian(s, p + 16, 4);
        unknown = duration && *duration == 0xFFFFFFFFull;
    } else if (*version == 1) {
        if (payload < 32)
            return std::nullopt;
        timescale = bigEndian(s, p + 20, 4);
        duration = bigEndian(s, p + 24, 8);
        unknown = duration && *duration == ~quint64(0);
    } else {
        return std::nullopt;
    }
    if (!timescale || !duration || *timescale == 0 || unknown)
        return std::nullopt;
    return double(*duration) / double(*timescale);
}

} // namespace

bool MemorySource::read(quint64 offset, qsizetype length, char *out) const {
    const quint64 size = quint64(m_bytes.size());
    if (length < 0 || offset > size || quint64(length) > size - offset)
        return false;
    if (length > 0)
        std::memcpy(out, m_bytes.data() + offset, size_t(length));
    return true;
}

std::optional<PixelSize> jpegSize(const ByteSource &s) {
    if (bigEndian(s, 0, 2) != std::optional<quint64>(0xFFD8))
        return std::nullopt;
    quint64 pos = 2;
    for (int step = 0; step < maxSteps; ++step) {
        if (byteAt(s, pos) != std::optional<quint8>(0xFF))
            return std::nullopt;
        // Any number of fill bytes may come before the marker code.
        std::optional<quint8> marker;
        int fill = 0;
        do {
            marker = byteAt(s, ++pos);
        } while (marker == std::optional<quint8>(0xFF) && ++fill < maxSteps);
        if (!marker || *marker == 0xFF)
            return std::nullopt;
        ++pos;
        if (standsAlone(*marker))
            continue;
        // No frame header before the scan or the end: nothing to read. A
        // second start of image or a stuffed zero is not a marker here.
        if (*marker == 0xDA || *marker == 0xD9 || *marker == 0xD8 || *marker == 0x00)
            return std::nullopt;
        const auto length = bigEndian(s, pos, 2);
        if (!length || *length < 2 || *length > s.size() - pos)
            return std::nullopt;
        if (isFrameHeader(*marker)) {
            // Precision, height, width, component count.
            if (*length < 8)
                return std::nullopt;
            const auto height = bigEndian(s, pos + 3, 2);
            const auto width = bigEndian(s, pos + 5, 2);
            if (!height || !width || *height == 0 || *width == 0)
                return std::nullopt;
            return PixelSize{quint32(*width), quint32(*height)};
        }
        pos += *length;
    }
    return std::nullopt;
}

std::optional<double> isoDuration(const ByteSource &s) {
    const quint64 end = s.size();
    quint64 pos = 0;
    for (int step = 0; step < maxSteps && pos < end; ++step) {
        const auto box = boxAt(s, pos, end);
        if (!box)
            return std::nullopt;
        if (box->type == fourCC("moov")) {
            const quint64 inner = box->start + box->size;
            quint64 child = box->start + box->header;
            for (int n = 0; n < maxSteps && child < inner; ++n) {
                const auto b = boxAt(s, child, inner);
                if (!b)
                    return std::nullopt;
                if (b->type == fourCC("mvhd"))
                    return movieHeader(s, *b);
                child += b->size;
            }
            return std::nullopt;
        }
        pos += box->size;
    }
    return std::nullopt;
}

} // namespace tovrel::MediaParsers
