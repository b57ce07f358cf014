// The readers of dropped media files as a fuzz target: any bytes at all go
// through the JPEG frame-header walk and the movie-header walk, which must
// answer without reading past the input.
#include "publishing/MediaParsers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const tovrel::MediaParsers::MemorySource source(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)tovrel::MediaParsers::jpegSize(source);
    (void)tovrel::MediaParsers::isoDuration(source);
    return 0;
}
