#include "app/FleetCounts.h"

#include "farm/FarmClient.h"

namespace tovrel {

FleetCounts FleetCounts::of(const FarmClient &farm) {
    // Not connected: neither request reached the farm (and before the first
    // poll, nothing has been read yet). The client flags a device list that
    // came but could not be read; one that failed outright while the jobs
    // came it does not flag apart, and that list reads as current here.
    const bool connected = farm.connected();
    return {farm.readyCount(),
            farm.busyCount(),
            farm.queuedCount(),
            farm.quarantinedCount(),
            connected && !farm.unreadableDevices(),
            connected && !farm.jobsFailure()};
}

} // namespace tovrel
