#pragma once

#include "core/Result.h"
#include "farm/JobInfo.h"

#include <QList>

namespace tovrel {

// The reply of GET "jobs?limit=200", in the daemon's order.
struct JobsResponse {
    // The jobs the poll asks for.
    static constexpr int asked = 200;

    QList<JobInfo> jobs;

    bool operator==(const JobsResponse &) const = default;

    // The first `asked` jobs of the reply, as a daemon heeding the limit
    // would send them; any after them are not read.
    static Result<JobsResponse> read(const QJsonValue &value);
};

} // namespace tovrel
