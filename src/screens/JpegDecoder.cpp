#include "screens/JpegDecoder.h"

#include <QBuffer>
#include <QImageReader>

namespace tovrel::JpegDecoder {

QImage decode(const QByteArray &jpeg) {
    QByteArray bytes = jpeg; // shares, no copy
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is known; skip content sniffing across every plugin.
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace tovrel::JpegDecoder
