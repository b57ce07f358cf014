#pragma once

#include <QtGlobal>

namespace tovrel {

class FarmClient;

// The fleet's counts as the sidebar and the tray show them, whether each
// list they come from was read at the last poll, and whether the farm
// answered it. The client keeps the last lists it could read; a count whose
// list was not read is an older count, not the farm's state now. A farm that
// answered, even with nothing that could be read, is reachable: the pages
// say that it answered, and the sidebar and the tray say the same.
struct FleetCounts {
    qint64 ready = 0;
    qint64 busy = 0;
    qint64 queued = 0;
    qint64 quarantined = 0;
    bool devicesRead = false; // ready, busy and quarantined are current
    bool jobsRead = false;    // queued is current
    bool connected = false;   // the farm answered the last poll

    static FleetCounts of(const FarmClient &farm);
};

} // namespace tovrel
