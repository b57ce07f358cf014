/*
 * Maps each travel mode to its wire word, title, icon and default speed, and sorts modes into
 * routes, streets and drawn paths. These are plain lookups over constants with no shared state.
 * rawValue holds the wire words: fromRawValue searches them through allCases, and the header's
 * qHash hashes them. A new mode therefore needs an entry in allCases as well as in each switch, or
 * its word would not parse back.
 */
#include "roam/RoamTravelMode.h"

#include "design/Icons.h"

namespace tovrel::RoamTravelModes {

QList<RoamTravelMode> allCases() {
    return {RoamTravelMode::pin,  RoamTravelMode::walk, RoamTravelMode::cycle,
            RoamTravelMode::drive, RoamTravelMode::draw, RoamTravelMode::gpx};
}

QString rawValue(RoamTravelMode mode) {
    switch (mode) {
    case RoamTravelMode::pin: return QStringLiteral("pin");
    case RoamTravelMode::walk: return QStringLiteral("walk");
    case RoamTravelMode::cycle: return QStringLiteral("cycle");
    case RoamTravelMode::drive: return QStringLiteral("drive");
    case RoamTravelMode::draw: return QStringLiteral("draw");
    case RoamTravelMode::gpx: return QStringLiteral("gpx");
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn when a
    // mode is left out of the switch.
    return {};
}

std::optional<RoamTravelMode> fromRawValue(const QString &raw) {
    for (RoamTravelMode mode : allCases()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QString title(RoamTravelMode mode) {
    switch (mode) {
    case RoamTravelMode::pin: return QStringLiteral("Pin");
    case RoamTravelMode::walk: return QStringLiteral("Walk");
    case RoamTravelMode::cycle: return QStringLiteral("Cycle");
    case RoamTravelMode::drive: return QStringLiteral("Drive");
    case RoamTravelMode::draw: return QStringLiteral("Draw");
    case RoamTravelMode::gpx: return QStringLiteral("GPX");
    }
    return {};
}

QString iconName(RoamTravelMode mode) {
    switch (mode) {
    case RoamTravelMode::pin: return QStringLiteral(SYM("mappin.and.ellipse"));
    case RoamTravelMode::walk: return QStringLiteral(SYM("figure.walk"));
    case RoamTravelMode::cycle: return QStringLiteral(SYM("bicycle"));
    case RoamTravelMode::drive: return QStringLiteral(SYM("car.fill"));
    case RoamTravelMode::draw: return QStringLiteral(SYM("scribble.variable"));
    case RoamTravelMode::gpx: return QStringLiteral(SYM("point.topleft.down.curvedto.point.bottomright.up"));
    }
    return {};
}

// In km/h. Callers must test for an empty result, which is not a speed of 0.
std::optional<double> defaultSpeedKmh(RoamTravelMode mode) {
    switch (mode) {
    case RoamTravelMode::pin: return std::nullopt;
    case RoamTravelMode::walk: return 4.8;
    case RoamTravelMode::cycle: return 16.5;
    case RoamTravelMode::drive: return 42.0;
    case RoamTravelMode::draw: return 6.0;
    case RoamTravelMode::gpx: return 12.0;
    }
    return std::nullopt;
}

// Defined by exclusion, so a newly added mode counts as a route at once, while isStreet and
// isDrawn list theirs and would both leave it out.
bool isRoute(RoamTravelMode mode) {
    return mode != RoamTravelMode::pin;
}

bool isStreet(RoamTravelMode mode) {
    return mode == RoamTravelMode::walk || mode == RoamTravelMode::cycle || mode == RoamTravelMode::drive;
}

bool isDrawn(RoamTravelMode mode) {
    return mode == RoamTravelMode::draw || mode == RoamTravelMode::gpx;
}

} // namespace tovrel::RoamTravelModes
