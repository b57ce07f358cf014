// The readers of dropped media files: any bytes at all go through the JPEG
// frame-header walk and the movie-header walk, which must answer without
// reading past the input.
#include "FuzzTarget.h"

#include "publishing/MediaParsers.h"

TOVREL_FUZZ_TARGET(media) {
    const tovrel::MediaParsers::MemorySource source(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)tovrel::MediaParsers::jpegSize(source);
    (void)tovrel::MediaParsers::isoDuration(source);
    return 0;
}
