#pragma once

#include "screens/StreamFrame.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <optional>

namespace tovrel {

class SpareImages;

// Decodes JPEG images on the calling thread, fully, into RGB32: the format
// the painter blits without converting. Stream workers call it so the main
// thread only ever swaps in finished pixels.
namespace JpegDecoder {

// The whole image at its own size; null when the bytes do not decode.
QImage decode(const QByteArray &jpeg);

// The image at `size` (at most its own size; the caller keeps the aspect).
// The decoder itself reduces by 1/2, 1/4 or 1/8 as far as the reduced image
// still covers `size`, and FrameScaler finishes the rest, so a small view
// costs a fraction of a full decode. At its own size the result is exactly
// decode()'s. Null when the bytes do not decode.
QImage decode(const QByteArray &jpeg, QSize size);

// One stream frame for views showing it in `boxes` (device pixels): one
// image per distinct size those boxes need, largest first. Nothing when the
// bytes do not decode or no box is given.
// With `spares`, the largest image is made in one of them when one is free.
std::optional<StreamFrame> decodeFor(const QByteArray &jpeg, const QList<QSize> &boxes, qint64 receivedAt,
                                     SpareImages *spares = nullptr);

} // namespace JpegDecoder

} // namespace tovrel
