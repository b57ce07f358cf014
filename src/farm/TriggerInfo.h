#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// One trigger of a saved task. `whenSpec` comes back as text: the firing time
// in seconds since 1970 for "schedule", the interval in seconds for "cron",
// absent for "button".
struct TriggerInfo {
    qint64 id = 0;
    qint64 taskId = 0;
    QString kind;
    std::optional<QString> whenSpec;
    qint64 enabled = 0; // non-zero while live
    std::optional<double> lastFired;
    double createdAt = 0;

    bool operator==(const TriggerInfo &) const = default;

    static Result<TriggerInfo> read(const QJsonValue &value);
};

size_t qHash(const TriggerInfo &t, size_t seed = 0);

} // namespace tovrel
