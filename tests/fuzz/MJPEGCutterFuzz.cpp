// The MJPEG frame cutter fed a stream in pieces: the input's first bytes say
// where to cut it into reads.
#include "FuzzTarget.h"

#include "screens/MJPEGFrameCutter.h"

using namespace tovrel;

TOVREL_FUZZ_TARGET(mjpeg_cutter) {
    MJPEGFrameCutter cutter;
    size_t at = 0;
    while (at < size) {
        const size_t piece = 1 + size_t(data[at]) % 64;
        const size_t take = std::min(piece, size - at);
        cutter.append(reinterpret_cast<const char *>(data + at), qsizetype(take));
        at += take;
        if (const std::optional<QByteArray> frame = cutter.takeNewest()) {
            TOVREL_FUZZ_CHECK("mjpeg_cutter", frame->size() >= 4, "frame shorter than its markers");
            TOVREL_FUZZ_CHECK("mjpeg_cutter", frame->startsWith("\xFF\xD8") && frame->endsWith("\xFF\xD9"),
                              "frame without its markers");
        }
        TOVREL_FUZZ_CHECK("mjpeg_cutter", cutter.buffered() <= MJPEGFrameCutter::kMaxBuffered + 64,
                          "buffer past its bound");
    }
    return 0;
}
