#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The farm's own answer to "doctor --prereqs --json": one item per check of
// what this machine needs, in the order the farm gave them.
struct FarmDoctorReport {
    struct Item {
        QString name;    // never empty; the row's identity
        bool ok = false;
        QString version; // may be empty
        QString fix;     // the command line the doctor suggests; compared, never run
        QString state;   // "ok", "missing", "offpath", "fail", "unknown" or any other word
        QString detail;  // the doctor's own sentence about the check
        const QString &id() const { return name; }
        bool operator==(const Item &) const = default;
    };

    QList<Item> items;

    // The items that did not pass, in order.
    QList<Item> failures() const;

    // One JSON object with an "items" array and no "error" key, whatever the
    // exit status was; none for anything else, an empty object included.
    // Items without a non-empty "name" or a boolean "ok" are left out; the
    // other fields read as empty text unless they are strings.
    static std::optional<FarmDoctorReport> parse(const QByteArray &data);

    bool operator==(const FarmDoctorReport &) const = default;
};

} // namespace tovrel
