// The readers of dropped media files: any bytes at all go through the JPEG
// frame-header walk and the movie walk (fragments and all), which must
// answer without reading past the input, and with a length that is one.
#include "FuzzTarget.h"

#include "publishing/MediaParsers.h"

#include <cmath>

TOVREL_FUZZ_TARGET(media) {
    const tovrel::MediaParsers::MemorySource source(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)tovrel::MediaParsers::jpegSize(source);
    const std::optional<double> seconds = tovrel::MediaParsers::isoDuration(source);
    TOVREL_FUZZ_CHECK("media", !seconds || (std::isfinite(*seconds) && *seconds >= 0), "a duration that is no length");
    return 0;
}
