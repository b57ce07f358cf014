#pragma once

#include "core/Result.h"
#include "farm/DeviceInfo.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// The answer of "devices/enroll": the new phone in full and the daemon's word on it.
struct EnrollResult {
    DeviceInfo device;
    std::optional<bool> wdaReady; // absent is not ready: the phone is "enrolled", not "online"
    QString message;

    bool operator==(const EnrollResult &) const = default;

    static Result<EnrollResult> read(const QJsonValue &value);
};

} // namespace tovrel
