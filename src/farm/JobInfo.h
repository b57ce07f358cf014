#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// One job of the farm's queue. Times are seconds since 1970.
struct JobInfo {
    qint64 id = 0;
    QString suite;
    std::optional<QString> appBuild;
    qint64 priority = 0;
    QString status; // "queued", "running", "passed", "failed", "infra_failed", "canceled" or other text
    std::optional<QString> deviceKey;
    qint64 attempts = 0;
    double enqueuedAt = 0;
    std::optional<double> startedAt;
    std::optional<double> finishedAt;
    std::optional<QString> resultPath;
    std::optional<QString> error;

    bool operator==(const JobInfo &) const = default;

    static Result<JobInfo> read(const QJsonValue &value);
};

} // namespace tovrel
