#pragma once

#include "core/Result.h"
#include "farm/TriggerInfo.h"

#include <QJsonValue>
#include <QList>

namespace tovrel {

// The answer of "triggers": the triggers of every task, in the daemon's order.
struct TriggersResponse {
    QList<TriggerInfo> triggers;

    bool operator==(const TriggersResponse &) const = default;

    static Result<TriggersResponse> read(const QJsonValue &value);
};

} // namespace tovrel
