#pragma once

#include "core/Result.h"
#include "farm/FarmClient.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel::farmreport {

// Awaits a farm request and hands back its result. A failure becomes the
// client's lastError(), `prefix` followed by the failure's sentence, as every
// farm request's does, and goes back to the caller too: a list the farm sent
// and this client could not read must say so, not show as an empty list. A
// client closed meanwhile is left alone.
template <typename T>
QCoro::Task<Result<T>> result(QPointer<FarmClient> farm, QCoro::Task<Result<T>> request, QString prefix) {
    Result<T> r = co_await std::move(request);
    if (!r && farm)
        farm->setLastError(prefix + r.error().message);
    co_return r;
}

// The same, handing back only the value: a failure gives nothing, and so
// does any answer once the client is closed.
template <typename T>
QCoro::Task<std::optional<T>> value(QPointer<FarmClient> farm, QCoro::Task<Result<T>> request, QString prefix) {
    QCoro::Task<Result<T>> reported = result(farm, std::move(request), std::move(prefix));
    Result<T> r = co_await std::move(reported);
    if (!farm || !r)
        co_return std::nullopt;
    co_return std::move(r).value();
}

} // namespace tovrel::farmreport
