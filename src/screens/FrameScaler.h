#pragma once

#include <QImage>
#include <QSize>

namespace tovrel::FrameScaler {

// `image` (RGB32) made smaller to `size` by area averaging: every output
// pixel is the mean of the source pixels it covers, as a smooth scale does,
// but on the calling thread only and a good deal cheaper, so a stream worker
// can finish a frame at the size a view paints it. A dimension that would
// grow keeps the source's size; the same size returns the image itself.
QImage shrink(const QImage &image, QSize size);

} // namespace tovrel::FrameScaler
