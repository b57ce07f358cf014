#pragma once

#include <QPointF>

namespace tovrel::RoamStick {

// The knob travels up to this far inside the pad's edge.
inline constexpr double edgeInset = 12;

struct Vector {
    QPointF knob;      // the knob's offset from the pad's centre, points
    double headingDeg; // 0 up (north), clockwise, 0 up to 360
    double speedKmh;   // in proportion to the offset, up to the top speed
};

// The vector of a drag `translation` (x right, y down) on a pad of `padRadius`.
// A press that has not moved points south: atan2(0, −0) is π.
Vector fromDrag(QPointF translation, double padRadius, double maxSpeedKmh);

// How far the knob still is from the centre, as a fraction of where the
// release left it, `seconds` after letting go: a damped spring with a
// response of 0.25 s and a damping fraction of 0.7.
double springRemaining(double seconds);
// When the spring is taken as settled.
inline constexpr double springSettleSeconds = 0.45;

} // namespace tovrel::RoamStick
