#pragma once

#include <QHashFunctions>

#include <cmath>

namespace tovrel {

// A place on Earth in degrees, latitude before longitude, as every map
// service and view of this application writes it.
struct GeoPoint {
    double lat = 0;
    double lon = 0;

    bool operator==(const GeoPoint &) const = default;

    // Finite and within ±90 latitude and ±180 longitude, bounds included.
    bool isOnEarth() const {
        return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && std::abs(lon) <= 180;
    }
};

inline size_t qHash(const GeoPoint &p, size_t seed = 0) {
    return qHashMulti(seed, p.lat, p.lon);
}

} // namespace tovrel
