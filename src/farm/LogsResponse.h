#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// A log tail: each line is one JSON log line, read later with exact keys.
struct LogsResponse {
    QStringList lines;

    bool operator==(const LogsResponse &) const = default;

    static Result<LogsResponse> read(const QJsonValue &value);
    // The newest `count` lines: the last ones, as a tail comes oldest
    // first. The lines before them are not read.
    static Result<LogsResponse> newest(const QJsonValue &value, qsizetype count);
};

} // namespace tovrel
