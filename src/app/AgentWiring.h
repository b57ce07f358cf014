#pragma once

#include "screens/PhoneWindowViews.h"

namespace tovrel {

class FarmClient;

namespace AgentWiring {

// The phone window's agent chat drawer and agent context card.
void addTo(PhoneWindowViews &views, FarmClient &farm);

} // namespace AgentWiring
} // namespace tovrel
