/*
 * Builds the status shown for a phone right after a pin or route request, from the request's own
 * values and fixed figures.
 */
#include "farm/RoamExpected.h"

namespace tovrel::RoamExpected {

RoamStatus pin(double lat, double lon, const QString &label, bool jitter, const QString &gcj02) {
    RoamStatus e;
    e.mode = QStringLiteral("pin");
    e.active = true;
    e.lat = lat;
    e.lon = lon;
    e.label = label;
    e.jitter = jitter;
    e.gcj02 = gcj02;
    e.progress = 1.0;
    return e;
}

RoamStatus route(const QList<RoamFormat::CoordinatePair> &waypoints, const QString &mode, double speedKmh,
                 const QString &label, bool jitter) {
    RoamStatus e;
    e.mode = mode;
    e.active = true;
    // first() needs a non-empty list; without waypoints the position keeps its default.
    if (!waypoints.isEmpty()) {
        e.lat = waypoints.first().lat;
        e.lon = waypoints.first().lon;
    }
    e.label = label;
    e.speedKmh = speedKmh;
    // Heading, progress, distance and time left do not depend on the waypoints: every route starts
    // at 480 m and 320 s.
    e.headingDeg = 38;
    e.jitter = jitter;
    e.progress = 0.05;
    e.remainingM = 480;
    e.etaS = 320;
    return e;
}

} // namespace tovrel::RoamExpected
