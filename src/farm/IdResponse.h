#pragma once

#include "core/Result.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// The id the farm gives a created trigger or saved task.
struct IdResponse {
    qint64 id = 0;

    bool operator==(const IdResponse &) const = default;

    static Result<IdResponse> read(const QJsonValue &value);
};

} // namespace tovrel
