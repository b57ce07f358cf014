#pragma once

#include <QtGlobal>

namespace tovrel {

class FarmClient;

// The fleet's counts as the sidebar and the tray show them, whether each
// list they come from was read at the last poll, and whether the farm is
// connected. The client keeps the last lists it could read; a count whose
// list was not read is an older count, not the farm's state now. A farm is
// connected while the last poll read either list: whatever answered on its
// address with nothing that could be read is no farm online, and the
// sidebar and the tray say it is unreachable, as the pages' banner does.
struct FleetCounts {
    qint64 ready = 0;
    qint64 busy = 0;
    qint64 queued = 0;
    qint64 quarantined = 0;
    bool devicesRead = false; // ready, busy and quarantined are current
    bool jobsRead = false;    // queued is current
    bool connected = false;   // the last poll read either list

    static FleetCounts of(const FarmClient &farm);
};

} // namespace tovrel
