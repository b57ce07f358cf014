#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace tovrel {

// A named region of the fleet map: its pill, and the centre that phones
// without a position circle around.
struct FleetRoamCluster {
    QString id;
    QString title;
    double centerLat = 0;
    double centerLon = 0;
    double spanDelta = 0; // degrees, both ways

    bool operator==(const FleetRoamCluster &) const = default;

    // Manhattan, London and Miami, in the order of their pills.
    static const QList<FleetRoamCluster> &clusters();
};

inline size_t qHash(const FleetRoamCluster &c, size_t seed = 0) {
    return qHashMulti(seed, c.id, c.title, c.centerLat, c.centerLon, c.spanDelta);
}

} // namespace tovrel
