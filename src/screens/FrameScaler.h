#pragma once

#include <QImage>
#include <QSize>

#include <functional>

namespace tovrel {
class SpareImages;
}

namespace tovrel::FrameScaler {

// `image` (RGB32) brought to `size`: made smaller by area averaging (every
// output pixel is the mean of the source pixels it covers) or larger by
// linear interpolation between the nearest two, as a smooth scale does, but
// on the calling thread only and a good deal cheaper, so a stream worker can
// finish a frame at the size a view paints it. The same size returns the
// image itself.
QImage scaled(const QImage &image, QSize size);

// The same for a picture that covers only `extent` pixels of `image` from
// its top left, the last column and row in part: what libjpeg's reduced
// decode gives for a frame whose size is no multiple of the reduction.
QImage scaled(const QImage &image, QSize size, QSizeF extent);

// The same for a picture of `from` pixels handed over a few rows at a time,
// top to bottom: `nextRows` writes up to `count` next source rows (RGB32,
// `from.width()` pixels) into the buffers it is given and says how many it
// wrote, 0 when it could not. Only the few rows one output row blends are
// kept, so a decoder's rows are shrunk while they are still in the
// processor's cache and the whole picture is never held. Null when rows
// could not be had. With `spares`, the result is made in one of them when
// one is free.
constexpr int kRowsAtOnce = 2; // libjpeg's merged upsampling makes rows in pairs
using RowSource = std::function<int(uchar *const *rows, int count)>;
QImage scaledRows(QSize from, QSizeF extent, QSize size, const RowSource &nextRows, SpareImages *spares = nullptr);

// One channel of bytes (a plane of a YCbCr frame) brought to `to` the same
// way: `src` holds `from` bytes in rows `srcStride` apart, of which
// `extent` are the picture; the result goes to `out`, rows `outStride`
// apart. False, with nothing written, when either size is empty.
bool scaledPlane(const uchar *src, qsizetype srcStride, QSize from, QSizeF extent, uchar *out, qsizetype outStride,
                 QSize to);

} // namespace tovrel::FrameScaler
