#pragma once

#include <QHashFunctions>
#include <QString>

namespace tovrel {

// One place offered by the roam place search: a catalogue row, a map search
// hit, or the typed-coordinates row. `id` identifies it within a result list.
struct RoamSearchResult {
    QString id;
    QString title;
    QString subtitle;
    double lat = 0;
    double lon = 0;

    bool operator==(const RoamSearchResult &) const = default;
};

inline size_t qHash(const RoamSearchResult &r, size_t seed = 0) {
    return qHashMulti(seed, r.id, r.title, r.subtitle, r.lat, r.lon);
}

} // namespace tovrel
