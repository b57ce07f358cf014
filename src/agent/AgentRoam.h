#pragma once

#include "farm/RoamOutcome.h"

#include <QString>

#include <QCoroTask>

namespace tovrel {

class FarmClient;

// The two roam requests the agent views send themselves when a chat line
// asks to move a phone: a pin and a walking route, for the phone's key. The
// phone is shown at its target before the request leaves; after a reply the
// daemon's state is taken when it carries one. After a failure (lastError
// "roam pin: ..." or "roam route: ...") the phone stays shown at its target
// until the next poll brings the daemon's own state, unless the farm took the
// request and answered with a state unlike it: that answer stays.
namespace AgentRoam {

inline constexpr double walkSpeedKmh = 4.8;

// Jitter on, coordinates as given ("auto").
QCoro::Task<RoamOutcome> pin(FarmClient &farm, QString key, QString title, double lat, double lon);
// From the start to the destination on foot at 4.8 km/h, jitter on.
QCoro::Task<RoamOutcome> walk(FarmClient &farm, QString key, QString title, double lat, double lon, double destLat,
                       double destLon);

} // namespace AgentRoam
} // namespace tovrel
