#pragma once

#include "core/Result.h"
#include "farm/JobInfo.h"

#include <QList>

namespace tovrel {

// The reply of GET "jobs?limit=200", in the daemon's order.
struct JobsResponse {
    QList<JobInfo> jobs;

    bool operator==(const JobsResponse &) const = default;

    static Result<JobsResponse> read(const QJsonValue &value);
};

} // namespace tovrel
