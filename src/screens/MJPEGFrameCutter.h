#pragma once

#include <QByteArray>

#include <optional>

namespace tovrel {

// Cuts complete JPEG images out of an MJPEG reply body. Only the bytes from a
// start-of-image marker (FF D8) through the next end-of-image marker (FF D9)
// matter; multipart boundaries, part headers and anything else between
// images are skipped unread, so any server framing works.
//
// Not shared: one thread uses it at a time.
class MJPEGFrameCutter {
public:
    // Bytes that never make a frame are bounded: past this the buffer is
    // thrown away and cutting starts afresh.
    static constexpr qsizetype kMaxBuffered = 4'000'000;

    void append(const char *data, qsizetype size);
    void append(const QByteArray &chunk) { append(chunk.constData(), chunk.size()); }

    // Consumes every complete image in the buffer and returns the last one,
    // or nothing when no image is complete. Older complete images of the
    // same call are discarded as raw bytes: only the newest is worth decoding.
    // `passedOver`, when given, is set to how many were discarded so.
    std::optional<QByteArray> takeNewest(int *passedOver = nullptr);

    qsizetype buffered() const { return m_buffer.size() - m_head; }

private:
    void compact();

    QByteArray m_buffer;
    // Consumed bytes at the front are skipped, not moved, until compact().
    qsizetype m_head = 0;
    // Where the search for the end marker of the frame that starts at m_head
    // resumes, so a large frame arriving in many reads is scanned once.
    qsizetype m_eoiFrom = -1;
};

} // namespace tovrel
