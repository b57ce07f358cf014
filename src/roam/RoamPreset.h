#pragma once

#include "farm/RoamSearchResult.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace tovrel {

// A built-in demonstration place: where a phone starts (lat, lon) and where
// its demonstration route ends (destLat, destLon).
struct RoamPreset {
    QString id;
    QString title;      // "SoHo · NYC"
    QString shortTitle; // "SoHo NYC": the chip's text
    double lat = 0;
    double lon = 0;
    double destLat = 0;
    double destLon = 0;

    bool operator==(const RoamPreset &) const = default;

    // The six presets of the chips, the popover and the scatter picker; the
    // first one is where a new roam panel starts.
    static const QList<RoamPreset> &catalog();
    // Twelve ready-made search hits, filtered before any map search.
    static const QList<RoamSearchResult> &searchCatalog();
};

inline size_t qHash(const RoamPreset &p, size_t seed = 0) {
    return qHashMulti(seed, p.id, p.title, p.shortTitle, p.lat, p.lon, p.destLat, p.destLon);
}

} // namespace tovrel
