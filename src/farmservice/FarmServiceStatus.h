#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The control script's answer to "service status --json": the farm's service
// units by label, with their state words and detail texts.
struct FarmServiceStatus {
    struct Unit {
        QString label;
        QString state;  // never empty
        QString detail; // "" when absent
        // "Phone service", "Remote access tunnel", ... or "Other farm service".
        QString displayName() const;
        bool operator==(const Unit &) const = default;
    };

    QList<Unit> units; // ascending by label, in code-point order
    QString agentsDir; // "" when the script names none

    // None unless the bytes are one JSON object with an object under "services".
    static std::optional<FarmServiceStatus> parse(const QByteArray &bytes);
    bool operator==(const FarmServiceStatus &) const = default;
};

} // namespace tovrel
