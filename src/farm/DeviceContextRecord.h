#pragma once

#include "farm/DeviceAccount.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// A phone's agent context as the editor holds it and saves it. Equality tells
// an absent field from an empty one; isBlank() does not.
struct DeviceContextRecord {
    std::optional<QString> role;
    std::optional<QString> notes;
    std::optional<QList<DeviceAccount>> accounts;

    bool operator==(const DeviceContextRecord &) const = default;

    // Nothing but spaces and tabs, and no account row. A line break is content.
    bool isBlank() const;

    // The save body: the trimmed role, the notes as typed and the accounts,
    // each only when it has content. A blank record gives {}.
    QJsonObject body() const;

    // Trims space separators and tabs, never line breaks.
    static QString trimSpacesAndTabs(const QString &text);
};

size_t qHash(const DeviceContextRecord &r, size_t seed = 0);

} // namespace tovrel
