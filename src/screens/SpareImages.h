#pragma once

#include <QImage>
#include <QSize>

#include <vector>

namespace tovrel {

// Rows for libjpeg-turbo to write pixels into. Its colour converters write a
// row that starts on a 32-byte boundary with non-temporal stores, which go
// around the processor's cache straight to memory: on the machine measured
// a frame's conversion took three times as long, and the pixels are read
// again at once (shrunk or painted). Rows that start 16 bytes past such a
// boundary are written through the cache.
namespace DecoderRows {
constexpr qsizetype kAlign = 32;
constexpr qsizetype kOffset = 16;
// Bytes from one row to the next for rows of `bytes`, so that every row
// starts as far past a boundary as the first.
constexpr qsizetype pitch(qsizetype bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }
// Where the first row goes in `block`, allocated kAlign bytes larger than
// its rows need.
inline uchar *first(uchar *block) {
    const auto at = qsizetype(reinterpret_cast<quintptr>(block) % kAlign);
    return block + (kOffset - at + kAlign) % kAlign;
}
} // namespace DecoderRows

// A new RGB32 image of `size` with rows for the decoder to write into, its
// pixels not set. Null for an empty size or when the memory cannot be had.
QImage frameImage(QSize size);

// The images a stream's last few frames were made in, so the next frames
// are made in them again once every view has let them go. A stream makes
// frames of the same size over and over, and a new image for each costs the
// kernel fresh pages to hand out on first write and take back on free: for
// a wall tile, more than shrinking the frame into them. One per stream
// worker's connection, used on its thread only.
class SpareImages {
public:
    // An RGB32 image of `size` that nobody else holds, its pixels left as
    // they were; a new one when none is free.
    QImage take(QSize size);
    // Keeps `image` (shared with the frame it went out in) for a later take.
    void keep(const QImage &image);

private:
    // The frame on screen and the one after it: a stream decodes a frame
    // only once the one before was painted, by when the one before that is
    // let go. Any more would only hold memory.
    static constexpr size_t kKept = 2;
    std::vector<QImage> m_images;
};

} // namespace tovrel
