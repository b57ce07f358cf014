#pragma once

#include <QString>

namespace tovrel {

// A control lease the farm granted: its id and fencing epoch.
struct LeaseGrant {
    QString leaseId;
    qint64 epoch = 0;

    bool operator==(const LeaseGrant &) const = default;
};

} // namespace tovrel
