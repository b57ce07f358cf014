#pragma once

#include "screens/PhoneWindowViews.h"

namespace tovrel {

class FarmClient;
class Preferences;
class Transfers;

namespace PhoneWindowWiring {

// The views a phone window and a phone's detail sheet embed, from the
// subsystems that build them: the roam panel and the header's GPS button with
// its popover (with the map services the preferences set up, read each time
// one is made), the agent chat and the agent context editor.
PhoneWindowViews make(FarmClient &farm, const Preferences &preferences, Transfers &network);

} // namespace PhoneWindowWiring
} // namespace tovrel
