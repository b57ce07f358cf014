#include "roam/FleetRoamCluster.h"

namespace tovrel {

const QList<FleetRoamCluster> &FleetRoamCluster::clusters() {
    static const QList<FleetRoamCluster> list{
        {QStringLiteral("manhattan"), QStringLiteral("Manhattan Cluster"), 40.7233, -74.003, 0.025},
        {QStringLiteral("london"), QStringLiteral("London Cluster"), 51.5107, -0.1473, 0.025},
        {QStringLiteral("miami"), QStringLiteral("Miami Cluster"), 25.7617, -80.1918, 0.025},
    };
    return list;
}

} // namespace tovrel
