/*
 * Converts between degrees and the unit square of web maps, without any state.
 */
#include "roam/WebMercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovrel::WebMercator {

double clampLatitude(double lat) {
    return std::clamp(lat, -maxLatitude, maxLatitude);
}

QPointF project(GeoPoint at) {
    const double phi = clampLatitude(at.lat) * std::numbers::pi / 180.0;
    const double x = (at.lon + 180.0) / 360.0;
    // At the equator the logarithm is ln(0 + 1) = 0, so y is 0.5; at an unclamped pole it would
    // diverge.
    const double y = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0;
    return QPointF(x, y);
}

GeoPoint unproject(QPointF unit) {
    const double n = std::numbers::pi * (1.0 - 2.0 * unit.y());
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return GeoPoint{lat, unit.x() * 360.0 - 180.0};
}

// At 60° the cosine is 0.5, so a unit spans about 20,037,508 m.
double metresPerUnit(double lat) {
    return earthCircumferenceM * std::cos(clampLatitude(lat) * std::numbers::pi / 180.0);
}

} // namespace tovrel::WebMercator
