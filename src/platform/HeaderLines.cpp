/*
 * Folds header lines into whole headers by holding one back: a header is handed out only when the
 * next line, or end(), shows that nothing more continues it.
 */
#include "platform/HeaderLines.h"

#include <utility>

namespace tovrel {

std::optional<HeaderLines::Header> HeaderLines::take(QByteArrayView line) {
    const QByteArrayView text = line.trimmed();
    if (continues(line)) {
        if (m_open && !text.isEmpty()) {
            if (!m_open->value.isEmpty())
                m_open->value.append(' ');
            m_open->value.append(text.data(), text.size());
        }
        return std::nullopt;
    }
    std::optional<Header> ended = std::exchange(m_open, std::nullopt);
    const qsizetype colon = text.indexOf(':');
    // A colon at 0 leaves no name, so m_open stays empty and the continuations that follow are
    // dropped.
    if (colon > 0)
        m_open = Header{text.first(colon).trimmed().toByteArray(), text.sliced(colon + 1).trimmed().toByteArray()};
    return ended;
}

std::optional<HeaderLines::Header> HeaderLines::end() {
    return std::exchange(m_open, std::nullopt);
}

} // namespace tovrel
