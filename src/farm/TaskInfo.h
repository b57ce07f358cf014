#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// One saved agent task of the farm's library.
struct TaskInfo {
    qint64 id = 0;
    QString name;
    QString kind; // "nl" for the tasks this application saves
    QString body;
    std::optional<QString> deviceSelector;
    std::optional<QString> params;
    double createdAt = 0;

    bool operator==(const TaskInfo &) const = default;

    static Result<TaskInfo> read(const QJsonValue &value);
};

size_t qHash(const TaskInfo &t, size_t seed = 0);

} // namespace tovrel
