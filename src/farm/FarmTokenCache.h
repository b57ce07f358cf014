#pragma once

#include "core/Result.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel {

class Clock;
class FarmTokenStore;

// The "Authorization" header value for farm requests, read from the store at
// most once every 10 seconds while the token reads cleanly. A failing read is
// never cached, so every request retries the store until it succeeds.
class FarmTokenCache {
public:
    static constexpr qint64 lifetimeMs = 10'000;

    explicit FarmTokenCache(FarmTokenStore &store);
    FarmTokenCache(FarmTokenStore &store, const Clock &clock);

    // "Bearer <token>", or nullopt when no token is stored.
    QCoro::Task<Result<std::optional<QString>>> header();

    // Forgets the cached header: the next header() reads the store again.
    void drop();
    bool hasCached() const { return m_cached.has_value(); }

    FarmTokenStore &store() const { return m_store; }

private:
    struct Cached {
        std::optional<QString> header;
        qint64 untilMs = 0;
    };

    FarmTokenStore &m_store;
    const Clock &m_clock;
    std::optional<Cached> m_cached;
    // Bumped by drop(), so a store read that was under way when the token
    // changed cannot put the old header back.
    quint64 m_generation = 0;
};

} // namespace tovrel
