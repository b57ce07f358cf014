#pragma once

#include <QByteArray>
#include <QImage>

namespace tovrel {

// Decodes one JPEG image into a drawable QImage, fully, on the calling
// thread. Stream workers call it so the main thread only ever swaps in
// finished pixels. A null image means the bytes did not decode.
namespace JpegDecoder {
QImage decode(const QByteArray &jpeg);
}

} // namespace tovrel
