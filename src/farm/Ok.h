#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// The farm's bare acknowledgement (approval answers).
struct Ok {
    bool ok = false;

    bool operator==(const Ok &) const = default;

    static Result<Ok> read(const QJsonValue &value);
};

} // namespace tovrel
