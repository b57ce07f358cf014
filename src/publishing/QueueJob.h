#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// What the approval queue sorts a job by.
struct QueueJob {
    QString id;
    QString state;
    std::optional<double> createdAt;
    std::optional<double> scheduledAt; // carried along; never compared

    bool operator==(const QueueJob &) const = default;
};

} // namespace tovrel
