#pragma once

#include "core/Result.h"
#include "farm/TaskInfo.h"

#include <QJsonValue>
#include <QList>

namespace tovrel {

// The answer of "tasks", in the daemon's order.
struct TasksResponse {
    QList<TaskInfo> tasks;

    bool operator==(const TasksResponse &) const = default;

    static Result<TasksResponse> read(const QJsonValue &value);
};

} // namespace tovrel
