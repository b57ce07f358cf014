#pragma once

#include "core/Result.h"
#include "farm/PendingApproval.h"

#include <QJsonValue>
#include <QList>

namespace tovrel {

// The answer of "agent/pending", in the farm's order.
struct PendingResponse {
    QList<PendingApproval> pending;

    bool operator==(const PendingResponse &) const = default;

    static Result<PendingResponse> read(const QJsonValue &value);
};

} // namespace tovrel
