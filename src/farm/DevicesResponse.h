#pragma once

#include "core/Result.h"
#include "farm/DeviceInfo.h"

#include <QList>

namespace tovrel {

// The reply of GET "devices", in the daemon's order.
struct DevicesResponse {
    QList<DeviceInfo> devices;

    bool operator==(const DevicesResponse &) const = default;

    static Result<DevicesResponse> read(const QJsonValue &value);
};

} // namespace tovrel
