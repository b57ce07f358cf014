#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tovrel {

class FarmClient;
class Preferences;
class Transfers;

namespace RoamWiring {

// The fleet's roam map as a page makes it: drawn over the map tiles the
// preferences set up (read each time a map is made), the callback handed the
// key of a phone the operator inspects.
using FleetRoamMap = std::function<QWidget *(std::function<void(const QString &deviceKey)> onInspectDevice, QWidget *parent)>;
FleetRoamMap fleetRoamMap(FarmClient &farm, const Preferences &preferences, Transfers &network);

} // namespace RoamWiring
} // namespace tovrel
