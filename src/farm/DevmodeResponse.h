#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// The farm's answer to the Developer Mode request.
struct DevmodeResponse {
    bool ok = false;
    std::optional<QString> message;

    bool operator==(const DevmodeResponse &) const = default;

    static Result<DevmodeResponse> read(const QJsonValue &value);
};

} // namespace tovrel
