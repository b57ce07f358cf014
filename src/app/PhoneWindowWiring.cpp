#include "app/PhoneWindowWiring.h"

#include "platform/MapServices.h"
#include "roam/DeviceRoamPanel.h"

namespace tovrel::PhoneWindowWiring {

PhoneWindowViews make(FarmClient &farm, const Preferences &preferences, QNetworkAccessManager &network) {
    PhoneWindowViews views;
    views.roamPanel = [&farm, &preferences, &network](const QString &key, QWidget *parent) -> QWidget * {
        return new DeviceRoamPanel(key, farm, MapServices::fromPreferences(preferences, network), parent);
    };
    return views;
}

} // namespace tovrel::PhoneWindowWiring
