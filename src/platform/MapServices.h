#pragma once

#include "platform/Directions.h"
#include "platform/PlaceSearch.h"
#include "platform/TileSource.h"

#include <memory>

#include "platform/Transfers.h"

namespace tovrel {

class Preferences;

// The map's outside services as the user's preferences set them up. All three
// are off unless set: the map then draws its graticule, place search finds
// only the built-in places and routes follow the fallback curve.
struct MapServices {
    // Preference keys, text values: an XYZ tile template and two endpoints.
    static constexpr const char *tileTemplateKey = "mapTileURLTemplate";
    static constexpr const char *placeSearchKey = "mapPlaceSearchURL";
    static constexpr const char *directionsKey = "mapDirectionsURL";

    std::shared_ptr<TileSource> tiles; // none: the graticule
    std::shared_ptr<PlaceSearch> places;
    std::shared_ptr<Directions> directions;

    // A value that is set but unusable (not https, http off this machine, a
    // template without {z}, {x} or {y}) turns its service off with one log line.
    static MapServices fromPreferences(const Preferences &preferences, Transfers &transfers);
};

} // namespace tovrel
