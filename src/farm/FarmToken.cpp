#include "FarmToken.h"

#include "core/Clock.h"
#include "farm/FarmTokenItem.h"
#include "farm/SecretFarmTokenItem.h"

namespace tovrel {

FarmToken::FarmToken(std::unique_ptr<FarmTokenItem> item, Preferences &preferences)
    : FarmToken(std::move(item), preferences, Clock::system()) {}

FarmToken::FarmToken(std::unique_ptr<FarmTokenItem> item, Preferences &preferences, const Clock &clock)
    : m_item(std::move(item)), m_store(*m_item, preferences), m_cache(m_store, clock) {}

FarmToken::FarmToken(SecretStore &secrets, Preferences &preferences)
    : FarmToken(std::make_unique<SecretFarmTokenItem>(secrets), preferences) {}

FarmToken::~FarmToken() = default;

QCoro::Task<Status> FarmToken::save(QString raw) {
    // Dropped before as well, so no request goes out with the old header while
    // the change is under way.
    m_cache.drop();
    const Status s = co_await m_store.save(std::move(raw));
    m_cache.drop();
    co_return s;
}

QCoro::Task<Status> FarmToken::clear() {
    m_cache.drop();
    const Status s = co_await m_store.clear();
    m_cache.drop();
    co_return s;
}

} // namespace tovrel
