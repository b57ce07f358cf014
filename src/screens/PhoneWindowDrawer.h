#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The side drawers of a phone window, in the switcher's order. Each title is
// at once its label and its identity.
enum class PhoneWindowDrawer { screenOnly, roamDrawer, chatDrawer, controlsDrawer };

namespace PhoneWindowDrawers {

QList<PhoneWindowDrawer> allCases();
QString rawValue(PhoneWindowDrawer drawer);
// Exact match of a title, emoji and space included; anything else is none.
std::optional<PhoneWindowDrawer> fromRawValue(const QString &raw);

} // namespace PhoneWindowDrawers
} // namespace tovrel
