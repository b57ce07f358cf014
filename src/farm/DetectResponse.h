#pragma once

#include "core/Result.h"
#include "farm/DetectedDevice.h"

#include <QJsonValue>
#include <QList>

namespace tovrel {

// The answer of "devices/detect", in the daemon's order.
struct DetectResponse {
    QList<DetectedDevice> connected;

    bool operator==(const DetectResponse &) const = default;

    static Result<DetectResponse> read(const QJsonValue &value);
};

} // namespace tovrel
