#include "app/FleetCounts.h"

#include "farm/FarmClient.h"

namespace tovrel {

FleetCounts FleetCounts::of(const FarmClient &farm) {
    // Not connected: neither list of the last poll was read (and before the
    // first poll, nothing has been read yet). A list that came too late,
    // was refused or could not be read leaves the counts of an earlier one.
    const bool connected = farm.connected();
    return {farm.readyCount(),
            farm.busyCount(),
            farm.queuedCount(),
            farm.quarantinedCount(),
            connected && !farm.devicesFailure(),
            connected && !farm.jobsFailure(),
            connected};
}

} // namespace tovrel
