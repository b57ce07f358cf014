#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Facts about a dropped media file, read from its own structure without
// decoding anything: the pixel size a JPEG declares in its frame header and
// the duration an MP4 or QuickTime movie header declares. Dropped files come
// from anywhere, so both walkers read only through a bounded source, never
// past its end, and answer "absent" for anything they do not expect.
namespace tovrel::MediaParsers {

// Random access to a fixed number of bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual quint64 size() const = 0;
    // Fills `out` with `length` bytes from `offset`; false when any of them
    // lies past size() or cannot be read.
    virtual bool read(quint64 offset, qsizetype length, char *out) const = 0;
};

// Bytes held in memory (tests, the fuzz harness).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(QByteArrayView bytes) : m_bytes(bytes) {}
    quint64 size() const override { return quint64(m_bytes.size()); }
    bool read(quint64 offset, qsizetype length, char *out) const override;

private:
    QByteArrayView m_bytes;
};

struct PixelSize {
    quint32 width = 0;
    quint32 height = 0;
    bool operator==(const PixelSize &) const = default;
};

// The width and height of the first frame header (any SOFn) that comes before
// the first scan, walking the marker segments from the start of image. Absent
// when the file is not a JPEG, a segment is cut short or malformed, a scan or
// the end comes first, or either dimension is 0.
std::optional<PixelSize> jpegSize(const ByteSource &source);

// The movie duration in seconds from "moov"/"mvhd" (versions 0 and 1),
// walking the top-level boxes by their sizes (so "mdat" is skipped, not
// read). A fragmented movie (one whose "moov" holds "mvex") lasts what
// "mvex"/"mehd" declares, else as long as its longest track once every
// fragment ("moof") is counted in. Absent without a movie header, with a
// timescale of 0, an unknown ("all ones") duration of an unfragmented movie,
// or any box whose size does not fit.
std::optional<double> isoDuration(const ByteSource &source);

} // namespace tovrel::MediaParsers
