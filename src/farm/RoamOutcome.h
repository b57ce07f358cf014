#pragma once

#include "farm/RoamStatus.h"

#include <optional>

namespace tovrel {

// How a roam request for one phone ended: whether the farm took it, and the
// state the phone shows afterwards (none when it has none). Views write their
// outcome note from `ok`: a failure must never read as done.
struct RoamOutcome {
    bool ok = false;
    std::optional<RoamStatus> status;

    bool operator==(const RoamOutcome &) const = default;
};

} // namespace tovrel
