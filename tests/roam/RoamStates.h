#pragma once

#include "farm/RoamStatus.h"

#include <optional>

namespace tovrel::test {

// A phone's roam state as the farm reports it, labelled "SoHo · NYC".
inline RoamStatus roamState(const QString &mode, bool active, bool paused, std::optional<double> lat,
                            std::optional<double> lon, double speedKmh = 0) {
    RoamStatus r;
    r.mode = mode;
    r.active = active;
    r.paused = paused;
    r.lat = lat;
    r.lon = lon;
    r.label = QStringLiteral("SoHo · NYC");
    r.speedKmh = speedKmh;
    return r;
}

} // namespace tovrel::test
