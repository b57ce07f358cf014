#pragma once

#include "core/Result.h"
#include "farm/FarmTokenCache.h"
#include "farm/FarmTokenStore.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace tovrel {

class Clock;
class FarmTokenItem;
class Preferences;
class SecretStore;

// Owns the application's one token item, store and header cache. The
// application makes one and hands cache() to the farm client; the settings
// page and provisioning change the token through save() and clear(), which
// drop the cached header whatever the outcome.
class FarmToken {
public:
    FarmToken(std::unique_ptr<FarmTokenItem> item, Preferences &preferences);
    FarmToken(std::unique_ptr<FarmTokenItem> item, Preferences &preferences, const Clock &clock);
    // The item "farmAPIToken" of service "com.kestrelgrove.farm-api-token" in `secrets`.
    FarmToken(SecretStore &secrets, Preferences &preferences);
    ~FarmToken();

    FarmTokenStore &store() { return m_store; }
    FarmTokenCache &cache() { return m_cache; }

    QCoro::Task<Status> save(QString raw);
    QCoro::Task<Status> clear();

private:
    std::unique_ptr<FarmTokenItem> m_item;
    FarmTokenStore m_store;
    FarmTokenCache m_cache;
};

} // namespace tovrel
