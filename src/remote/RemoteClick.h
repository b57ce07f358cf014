#pragma once

#include <QString>

namespace tovrel {

// The operator's click on one phone row: the only thing that may start a
// lease. A phone takes a lease only for a click that names its own key.
struct RemoteClick {
    QString key;
};

} // namespace tovrel
