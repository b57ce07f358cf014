#pragma once

#include "core/Result.h"

#include <QByteArray>

#include <QCoroTask>

#include <optional>

namespace tovrel {

// Where the farm token's bytes live. Every failure is a FarmTokenError
// (unavailable or corrupt), so the store never sees a storage-specific error.
class FarmTokenItem {
public:
    virtual ~FarmTokenItem() = default;
    // The stored bytes, or nullopt when no item exists.
    virtual QCoro::Task<Result<std::optional<QByteArray>>> read() = 0;
    // Creates or replaces the item.
    virtual QCoro::Task<Status> write(QByteArray data) = 0;
    // Removes the item; a missing item counts as removed.
    virtual QCoro::Task<Status> remove() = 0;
};

} // namespace tovrel
