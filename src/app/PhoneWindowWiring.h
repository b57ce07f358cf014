#pragma once

#include "screens/PhoneWindowViews.h"

class QNetworkAccessManager;

namespace tovrel {

class FarmClient;
class Preferences;

namespace PhoneWindowWiring {

// The views a phone window embeds from the subsystems that build them: the
// roam panel (with the map services the preferences set up, read each time a
// panel opens) and the header's GPS button with its popover. Views not made
// here keep their stand-ins.
PhoneWindowViews make(FarmClient &farm, const Preferences &preferences, QNetworkAccessManager &network);

} // namespace PhoneWindowWiring
} // namespace tovrel
