#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>

namespace tovrel {

// One account signed in on a phone, as the operator typed it.
struct DeviceAccount {
    QString platform;
    QString username;

    bool operator==(const DeviceAccount &) const = default;

    static Result<DeviceAccount> read(const QJsonValue &value);
};

size_t qHash(const DeviceAccount &a, size_t seed = 0);

} // namespace tovrel
