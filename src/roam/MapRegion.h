#pragma once

#include "platform/GeoPoint.h"

namespace tovrel {

// What a map shows: a centre and how many degrees of latitude and longitude
// it spans.
struct MapRegion {
    GeoPoint centre;
    double latSpan = 0;
    double lonSpan = 0;

    bool operator==(const MapRegion &) const = default;
};

} // namespace tovrel
