#pragma once

#include "core/Result.h"
#include "farm/DeviceAccount.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// A phone's agent context as the farm stored it.
struct DeviceContextResponse {
    QString device; // the key the farm answered for
    std::optional<QString> role;
    std::optional<QString> notes;
    std::optional<QList<DeviceAccount>> accounts;
    std::optional<double> updatedTs;
    std::optional<QString> updatedBy;

    bool operator==(const DeviceContextResponse &) const = default;

    static Result<DeviceContextResponse> read(const QJsonValue &value);
};

} // namespace tovrel
