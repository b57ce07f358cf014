#pragma once

#include "core/Result.h"
#include "farm/JobInfo.h"

#include <QJsonValue>
#include <QString>

namespace tovrel {

// One run as "runs/<id>" answers it: the job's own fields, read by the same
// rules as in the queue, and the folder that holds the run's logs.
struct RunDetail : JobInfo {
    QString logDir;

    bool operator==(const RunDetail &) const = default;

    static Result<RunDetail> read(const QJsonValue &value);
};

} // namespace tovrel
