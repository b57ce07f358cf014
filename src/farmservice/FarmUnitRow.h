#pragma once

#include "FarmPhrase.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// One row of the farm's service list: a unit's name for people, its state
// phrases and the tone they are coloured in.
struct FarmUnitRow {
    enum class Tone { ready, warning, neutral };

    int id = 0; // the unit's position in the list, from 0
    QString displayName;
    QList<FarmPhrase> status;
    Tone tone = Tone::neutral;

    // The phrases' texts joined with ", ".
    QString statusText() const;

    // The rows of a "service status --json" answer, in label order; none when
    // the answer does not parse (which differs from an empty list).
    static std::optional<QList<FarmUnitRow>> rows(const QByteArray &statusJSON);

    bool operator==(const FarmUnitRow &) const = default;
};

} // namespace tovrel
