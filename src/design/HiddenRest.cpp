#include "design/HiddenRest.h"

namespace tovrel {

QString HiddenRest::take(const QString &value, const TextBound &shown) {
    m_taken = false;
    // Reads no further into the value than the bound reaches.
    const qsizetype units = shown.fitting({}, value, {}).units;
    if (units >= value.size()) {
        m_rest.clear();
        return value;
    }
    m_rest = value.sliced(units);
    return value.first(units);
}

QString HiddenRest::note() {
    return QStringLiteral("Only the start of this text is shown here: the rest is kept as it came, and saved with "
                          "what you change.");
}

} // namespace tovrel
