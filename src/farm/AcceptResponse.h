#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// The daemon's answer to starting an agent run or a saved task.
struct AcceptResponse {
    bool accepted = false;
    std::optional<QString> reason;
    std::optional<QString> runId;

    bool operator==(const AcceptResponse &) const = default;

    static Result<AcceptResponse> read(const QJsonValue &value);
};

} // namespace tovrel
