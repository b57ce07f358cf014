#pragma once

#include <QImage>
#include <QSize>

#include <functional>

namespace tovrel::FrameScaler {

// `image` (RGB32) made smaller to `size` by area averaging: every output
// pixel is the mean of the source pixels it covers, as a smooth scale does,
// but on the calling thread only and a good deal cheaper, so a stream worker
// can finish a frame at the size a view paints it. A dimension that would
// grow keeps the source's size; the same size returns the image itself.
QImage shrink(const QImage &image, QSize size);

// The same for a picture that covers only `extent` pixels of `image` from
// its top left, the last column and row in part: what libjpeg's reduced
// decode gives for a frame whose size is no multiple of the reduction.
QImage shrink(const QImage &image, QSize size, QSizeF extent);

// The same for a picture of `from` pixels handed over a row at a time, top
// to bottom: `nextRow` writes the next source row (RGB32, `from.width()`
// pixels) into the buffer it is given and says whether it could. Only the
// few rows one output row blends are kept, so a decoder's rows are shrunk
// while they are still in the processor's cache and the whole picture is
// never held. Null when a row could not be had.
QImage shrinkRows(QSize from, QSizeF extent, QSize size, const std::function<bool(uchar *row)> &nextRow);

} // namespace tovrel::FrameScaler
