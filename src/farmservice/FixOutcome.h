#pragma once

#include <QString>

namespace tovrel {

// What a repair, a keep-awake change or a service start did: whether it did
// what it set out to do, and whole sentences for the operator, shown as they
// stand.
struct FixOutcome {
    bool ok = false;
    QString message;
    bool operator==(const FixOutcome &) const = default;
};

} // namespace tovrel
