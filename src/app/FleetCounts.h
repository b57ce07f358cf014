#pragma once

#include <QtGlobal>

namespace tovrel {

class FarmClient;

// The fleet's counts as the sidebar and the tray show them, and whether each
// list they come from was read at the last poll. The client keeps the last
// lists it could read; a count whose list was not read is an older count,
// not the farm's state now, and neither list read is a farm that cannot be
// reached, whether it did not answer or answered what could not be read.
struct FleetCounts {
    qint64 ready = 0;
    qint64 busy = 0;
    qint64 queued = 0;
    qint64 quarantined = 0;
    bool devicesRead = false; // ready, busy and quarantined are current
    bool jobsRead = false;    // queued is current

    bool reached() const { return devicesRead || jobsRead; }

    static FleetCounts of(const FarmClient &farm);
};

} // namespace tovrel
