#pragma once

#include "farm/RoamFormat.h"
#include "farm/RoamStatus.h"

#include <QList>
#include <QString>

namespace tovrel {

// What a phone is expected to show right after a pin or a route was asked
// for, before the daemon says anything: every view shows it at once, and the
// agent views keep showing it after a failed request until the next poll.
namespace RoamExpected {

// Pinned at the point, arrived.
RoamStatus pin(double lat, double lon, const QString &label, bool jitter, const QString &gcj02);
// A route just started: the phone at its first point, a little way along.
RoamStatus route(const QList<RoamFormat::CoordinatePair> &waypoints, const QString &mode, double speedKmh,
                 const QString &label, bool jitter);

} // namespace RoamExpected
} // namespace tovrel
