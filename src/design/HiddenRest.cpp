#include "design/HiddenRest.h"

#include <utility>

namespace tovrel {

QString HiddenRest::take(const QString &value, const TextBound &shown) {
    m_taken.clear();
    m_shownBefore.clear();
    // Reads no further into the value than the bound reaches.
    const qsizetype units = shown.fitting({}, value, {}).units;
    if (units >= value.size()) {
        m_rest.clear();
        return value;
    }
    m_rest = value.sliced(units);
    return value.first(units);
}

void HiddenRest::edited(const QString &before, const QString &now, bool all) {
    if (holds() && (all || now.isEmpty())) {
        m_taken = std::exchange(m_rest, QString());
        m_shownBefore = before;
    } else if (!m_taken.isEmpty() && now == m_shownBefore) {
        m_rest = std::exchange(m_taken, QString());
        m_shownBefore.clear();
    }
}

QString HiddenRest::note() {
    return QStringLiteral("Only the start of this text is shown here: the rest is kept as it came, and saved with "
                          "what you change.");
}

} // namespace tovrel
