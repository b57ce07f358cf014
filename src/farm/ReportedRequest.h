#pragma once

#include "core/Result.h"
#include "farm/FarmClient.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel::farmreport {

// Awaits a farm request and hands back its value. A failure becomes the
// client's lastError(), `prefix` followed by the failure's sentence, and
// gives nothing. A client closed meanwhile is left alone.
template <typename T>
QCoro::Task<std::optional<T>> value(QPointer<FarmClient> farm, QCoro::Task<Result<T>> request, QString prefix) {
    Result<T> r = co_await std::move(request);
    if (!farm)
        co_return std::nullopt;
    if (!r) {
        farm->setLastError(prefix + r.error().message);
        co_return std::nullopt;
    }
    co_return std::move(r).value();
}

} // namespace tovrel::farmreport
