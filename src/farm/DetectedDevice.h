#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// A phone attached to this Mac that the farm can see, enrolled or not.
struct DetectedDevice {
    QString udid;
    QString model;
    std::optional<QString> version;
    QString connection; // "USB" (exactly) is a cable; anything else gets a warning
    bool enrolled = false;
    std::optional<QString> name;
    std::optional<QString> platform; // "android"; anything else is an iPhone
    std::optional<QString> state;    // adb's state of an Android phone; "device" is ready

    const QString &id() const { return udid; }

    bool operator==(const DetectedDevice &) const = default;

    static Result<DetectedDevice> read(const QJsonValue &value);
};

} // namespace tovrel
