#include "screens/MJPEGFrameCutter.h"

#include <algorithm>
#include <cstring>

namespace tovrel {

namespace {

// First FF <second> pair at or after `from`, or -1.
qsizetype findMarker(const char *data, qsizetype size, qsizetype from, unsigned char second) {
    const char *p = data + from;
    const char *end = data + size;
    while (p + 1 < end) {
        const void *hit = std::memchr(p, 0xFF, size_t(end - p - 1));
        if (!hit)
            return -1;
        const char *ff = static_cast<const char *>(hit);
        if (static_cast<unsigned char>(ff[1]) == second)
            return ff - data;
        p = ff + 1;
    }
    return -1;
}

} // namespace

void MJPEGFrameCutter::append(const char *data, qsizetype size) {
    if (size <= 0)
        return;
    m_buffer.append(data, size);
}

void MJPEGFrameCutter::compact() {
    if (m_head == 0)
        return;
    if (m_head >= m_buffer.size()) {
        m_buffer.clear();
    } else {
        m_buffer.remove(0, m_head);
    }
    if (m_eoiFrom >= 0)
        m_eoiFrom -= m_head;
    m_head = 0;
}

std::optional<QByteArray> MJPEGFrameCutter::takeNewest(int *passedOver) {
    // Only the last complete frame is wanted: remember where it lies and
    // copy nothing until the end.
    qsizetype lastStart = -1, lastEnd = -1;
    int complete = 0;
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    for (;;) {
        const qsizetype soi = (m_eoiFrom >= 0) ? m_head : findMarker(data, size, m_head, 0xD8);
        if (soi < 0) {
            // Nothing can start a frame; keep only a trailing FF that may be
            // the first half of a start marker split across reads.
            const bool trailingFF = size > m_head && static_cast<unsigned char>(data[size - 1]) == 0xFF;
            m_head = trailingFF ? size - 1 : size;
            break;
        }
        m_head = soi;
        // The end marker is searched from two bytes after the start marker,
        // so FF D8 FF D9 is the shortest candidate.
        const qsizetype from = m_eoiFrom >= 0 ? m_eoiFrom : soi + 2;
        const qsizetype eoi = findMarker(data, size, from, 0xD9);
        if (eoi < 0) {
            // Resume at the last byte: it may be an FF whose D9 is still on
            // its way.
            m_eoiFrom = std::max(soi + 2, size - 1);
            break;
        }
        m_eoiFrom = -1;
        ++complete;
        lastStart = soi;
        lastEnd = eoi + 2;
        m_head = lastEnd;
    }
    if (passedOver)
        *passedOver = std::max(0, complete - 1);
    if (buffered() > kMaxBuffered) {
        std::optional<QByteArray> candidate;
        if (lastStart >= 0)
            candidate = QByteArray(data + lastStart, lastEnd - lastStart);
        m_buffer.clear();
        m_head = 0;
        m_eoiFrom = -1;
        return candidate;
    }
    if (lastStart < 0) {
        if (m_head > 64 * 1024 || m_head >= size)
            compact();
        return std::nullopt;
    }
    const qsizetype tail = size - m_head;
    if (tail > lastEnd - lastStart) {
        QByteArray frame(data + lastStart, lastEnd - lastStart);
        compact();
        return frame;
    }
    // The usual case: the frame is most of the buffer. Hand the buffer
    // itself over, trimmed in place (dropping its front only moves Qt's
    // pointer), and keep a copy of the short tail.
    QByteArray frame = std::move(m_buffer);
    m_buffer = QByteArray(frame.constData() + m_head, tail);
    if (m_eoiFrom >= 0)
        m_eoiFrom -= m_head;
    m_head = 0;
    frame.truncate(lastEnd);
    frame.remove(0, lastStart);
    return frame;
}

} // namespace tovrel
