/*
 * Ties each drawer to its title and back, with the title text as the only key: the lookup walks
 * the same list and compares the same strings that the forward direction gives out.
 */
#include "screens/PhoneWindowDrawer.h"

namespace tovrel::PhoneWindowDrawers {

QList<PhoneWindowDrawer> allCases() {
    return {PhoneWindowDrawer::screenOnly, PhoneWindowDrawer::roamDrawer, PhoneWindowDrawer::chatDrawer,
            PhoneWindowDrawer::controlsDrawer};
}

QString rawValue(PhoneWindowDrawer drawer) {
    switch (drawer) {
    case PhoneWindowDrawer::screenOnly: return QStringLiteral("\U0001F4F1 Screen Only");
    case PhoneWindowDrawer::roamDrawer: return QStringLiteral("\U0001F4CD Roam GPS");
    case PhoneWindowDrawer::chatDrawer: return QStringLiteral("\U0001F4AC AI Chat");
    case PhoneWindowDrawer::controlsDrawer: return QStringLiteral("\U0001F39B\uFE0F Controls & Context");
    }
    return {};
}

std::optional<PhoneWindowDrawer> fromRawValue(const QString &raw) {
    // A drawer left out of allCases() would keep its title but could not be found by it.
    for (PhoneWindowDrawer d : allCases())
        if (rawValue(d) == raw)
            return d;
    return std::nullopt;
}

} // namespace tovrel::PhoneWindowDrawers
