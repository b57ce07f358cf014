#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// How a phone's simulated position moves: teleported to a pin, or along a
// route at a speed. The raw value is the mode's wire word and its identity.
enum class RoamTravelMode { pin, walk, cycle, drive, draw, gpx };

namespace RoamTravelModes {

// Pin, Walk, Cycle, Drive, Draw, GPX: the order of every list of modes.
QList<RoamTravelMode> allCases();
QString rawValue(RoamTravelMode mode);
// Only the six words, exactly: "off", "joystick" or "Walk" are no mode.
std::optional<RoamTravelMode> fromRawValue(const QString &raw);
QString title(RoamTravelMode mode);
// The system-symbol name of the mode's icon.
QString iconName(RoamTravelMode mode);
// The speed a mode brings when chosen; none for pin, which keeps the speed.
std::optional<double> defaultSpeedKmh(RoamTravelMode mode);

// Every mode but pin moves along a route.
bool isRoute(RoamTravelMode mode);
// Walk, cycle and drive follow streets: a map click moves the destination.
bool isStreet(RoamTravelMode mode);
// Draw and GPX follow drawn points: a map click adds one.
bool isDrawn(RoamTravelMode mode);

} // namespace RoamTravelModes

inline size_t qHash(RoamTravelMode mode, size_t seed = 0) {
    return qHash(RoamTravelModes::rawValue(mode), seed);
}

} // namespace tovrel
