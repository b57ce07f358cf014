#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// The farm's answer to a device action, a delete or a roam scatter/snap-home.
struct OkResponse {
    bool ok = false;
    std::optional<QString> status;

    bool operator==(const OkResponse &) const = default;

    static Result<OkResponse> read(const QJsonValue &value);
};

} // namespace tovrel
