#include "SimChunkedBody.h"

#include <algorithm>

SimChunkedBody::State SimChunkedBody::feed(QByteArrayView data, const Sink &sink) {
    while (m_state == State::more && !data.isEmpty()) {
        if (m_next == Next::data) {
            const QByteArrayView piece = data.first(qsizetype(std::min<qint64>(data.size(), m_chunkLeft)));
            if (!sink(piece))
                return m_state = State::stopped;
            data = data.sliced(piece.size());
            m_chunkLeft -= piece.size();
            if (m_chunkLeft == 0)
                m_next = Next::dataEnd;
            continue;
        }
        const qsizetype bound = m_next == Next::trailer ? maxTrailerBytes - m_trailerBytes : maxLineBytes;
        if (!line(data, bound))
            continue;
        switch (m_next) {
        case Next::size:
            m_state = sizeLine();
            break;
        case Next::dataEnd:
            // A chunk's data end where its size says, right before a CRLF.
            if (!m_line.isEmpty())
                m_state = State::malformed;
            m_next = Next::size;
            break;
        case Next::trailer:
            // Trailers are not needed here; an empty line ends them and the body.
            if (m_line.isEmpty())
                m_state = State::done;
            m_trailerBytes += m_line.size() + 2;
            break;
        case Next::data:
            break;
        }
        m_line.clear();
    }
    return m_state;
}

bool SimChunkedBody::line(QByteArrayView &data, qsizetype bound) {
    const qsizetype end = data.indexOf('\n');
    const QByteArrayView part = end < 0 ? data : data.first(end);
    // The CR before the LF is still part of m_line here.
    if (m_line.size() + part.size() > bound + 1) {
        m_state = State::malformed;
        return false;
    }
    m_line.append(part);
    data = end < 0 ? QByteArrayView() : data.sliced(end + 1);
    if (end < 0)
        return false;
    // Lines end in CRLF; a bare LF is not taken for one.
    if (!m_line.endsWith('\r')) {
        m_state = State::malformed;
        return false;
    }
    m_line.chop(1);
    return true;
}

SimChunkedBody::State SimChunkedBody::sizeLine() {
    // Hex digits, then perhaps extensions after ';' (blanks allowed before
    // it), which say nothing this server needs.
    const qsizetype semicolon = m_line.indexOf(';');
    QByteArrayView digits = QByteArrayView(m_line).first(semicolon < 0 ? m_line.size() : semicolon);
    while (semicolon >= 0 && !digits.isEmpty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.chop(1);
    // Sixteen hex digits are as many as 64 bits hold.
    if (digits.isEmpty() || digits.size() > 16 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char ch) { return QByteArrayView("0123456789abcdefABCDEF").contains(ch); }))
        return State::malformed;
    const qulonglong size = digits.toULongLong(nullptr, 16);
    if (size > qulonglong(m_limit - m_taken))
        return State::tooLarge;
    if (size == 0) {
        m_next = Next::trailer;
        return State::more;
    }
    m_taken += qint64(size);
    m_chunkLeft = qint64(size);
    m_next = Next::data;
    return State::more;
}
