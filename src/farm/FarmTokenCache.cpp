#include "FarmTokenCache.h"

#include "core/Clock.h"
#include "farm/FarmTokenStore.h"

namespace tovrel {

FarmTokenCache::FarmTokenCache(FarmTokenStore &store) : FarmTokenCache(store, Clock::system()) {}

FarmTokenCache::FarmTokenCache(FarmTokenStore &store, const Clock &clock) : m_store(store), m_clock(clock) {}

QCoro::Task<Result<std::optional<QString>>> FarmTokenCache::header() {
    if (m_cached && m_clock.monotonicMs() < m_cached->untilMs)
        // A copy: QCoro 0.8 moves from an lvalue given to co_return, which
        // would empty the cache.
        co_return std::optional<QString>(m_cached->header);
    m_cached.reset();
    const quint64 generation = m_generation;
    auto token = co_await m_store.value();
    if (!token)
        co_return token.error();
    std::optional<QString> header;
    if (token->has_value())
        header = QStringLiteral("Bearer ") + **token;
    // A missing token is cached just like a present one.
    if (generation == m_generation)
        m_cached = Cached{header, m_clock.monotonicMs() + lifetimeMs};
    co_return header;
}

void FarmTokenCache::drop() {
    m_cached.reset();
    ++m_generation;
}

} // namespace tovrel
