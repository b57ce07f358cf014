/*
 * Fills a PhoneWindowViews with factories that build the roam widgets on demand, then lets
 * AgentWiring add to the same set. The factories hold references to the farm, the preferences and
 * the network, so these three must outlive every copy of the returned views.
 */
#include "app/PhoneWindowWiring.h"

#include "app/AgentWiring.h"
#include "platform/MapServices.h"
#include "roam/DeviceRoamPanel.h"
#include "roam/PhoneRoamPopoverButton.h"

namespace tovrel::PhoneWindowWiring {

PhoneWindowViews make(FarmClient &farm, const Preferences &preferences, Transfers &network) {
    PhoneWindowViews views;
    views.roamPanel = [&farm, &preferences, &network](const QString &key, QWidget *parent) -> QWidget * {
        return new DeviceRoamPanel(key, farm, MapServices::fromPreferences(preferences, network), parent);
    };
    views.roamButton = [&farm, &preferences, &network](const DeviceInfo &device, QWidget *parent) -> QWidget * {
        return new PhoneRoamPopoverButton(device, farm, MapServices::fromPreferences(preferences, network).tiles, parent);
    };
    views.showRoamDevice = [](QWidget *button, const DeviceInfo &device) {
        // The cast is unchecked, so the button must be one that roamButton made.
        static_cast<PhoneRoamPopoverButton *>(button)->setDevice(device);
    };
    AgentWiring::addTo(views, farm);
    return views;
}

} // namespace tovrel::PhoneWindowWiring
