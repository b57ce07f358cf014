/*
 * Turns a drag into the stick's knob offset, heading and speed, and gives the curve by which a
 * released knob returns. Both are pure functions without state.
 */
#include "roam/RoamStick.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovrel::RoamStick {

// On a pad of radius 60 the usable travel is 48. A drag of (-24, 0) gives -90°, wrapped to 270,
// and 24 / 48, half the top speed; past 48 the knob and speed stay at their limit.
Vector fromDrag(QPointF translation, double padRadius, double maxSpeedKmh) {
    const double x = translation.x(), y = translation.y();
    const double d = std::hypot(x, y);
    const double usable = padRadius - edgeInset;
    const double c = std::min(d, usable);
    const double a = std::atan2(y, x);
    const QPointF knob(std::cos(a) * c, std::sin(a) * c);
    double heading = std::atan2(x, -y) * 180.0 / std::numbers::pi;
    heading = std::fmod(std::fmod(heading, 360.0) + 360.0, 360.0);
    const double speed = usable > 0 ? c / usable * maxSpeedKmh : 0;
    return Vector{knob, heading, speed};
}

double springRemaining(double seconds) {
    if (seconds <= 0)
        return 1;
    if (seconds >= springSettleSeconds)
        return 0;
    constexpr double response = 0.25;
    constexpr double damping = 0.7;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    const double omegaD = omega * std::sqrt(1 - damping * damping);
    // Damping below 1 carries the knob past the centre: the value dips to about -0.05 near 0.175
    // s.
    return std::exp(-decay * seconds) * (std::cos(omegaD * seconds) + decay / omegaD * std::sin(omegaD * seconds));
}

} // namespace tovrel::RoamStick
