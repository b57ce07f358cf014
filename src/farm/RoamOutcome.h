#pragma once

#include "farm/RoamStatus.h"

#include <QString>

#include <optional>

namespace tovrel {

// How a roam request for one phone ended: whether the farm took it, and the
// state the phone shows afterwards (none when it has none). Views write their
// outcome note from `ok`: a failure must never read as done. `failure` is the
// line a failed request left in lastError ("roam pin: " and the reason), so a
// view can show it even after a poll has rewritten lastError; empty on success.
// `answeredOtherwise`: the farm took the request but answered with a state
// unlike it (a restore answered as still simulated): `status` is then the
// farm's own word, which no guess may cover.
struct RoamOutcome {
    bool ok = false;
    std::optional<RoamStatus> status;
    QString failure;
    bool answeredOtherwise = false;

    bool operator==(const RoamOutcome &) const = default;
};

} // namespace tovrel
