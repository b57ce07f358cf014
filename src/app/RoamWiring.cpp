/*
 * Packs the farm, the preferences and the network into a factory for FleetRoamMapView widgets; it
 * holds them by reference, so all three must outlive every copy of it.
 */
#include "app/RoamWiring.h"

#include "platform/MapServices.h"
#include "roam/FleetRoamMapView.h"

namespace tovrel::RoamWiring {

FleetRoamMap fleetRoamMap(FarmClient &farm, const Preferences &preferences, Transfers &network) {
    return [&farm, &preferences, &network](std::function<void(const QString &)> onInspectDevice, QWidget *parent) -> QWidget * {
        return new FleetRoamMapView(farm, MapServices::fromPreferences(preferences, network).tiles,
                                    std::move(onInspectDevice), parent);
    };
}

} // namespace tovrel::RoamWiring
