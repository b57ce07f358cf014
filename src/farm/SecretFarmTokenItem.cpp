#include "SecretFarmTokenItem.h"

#include "farm/FarmTokenError.h"
#include "platform/SecretStore.h"

namespace tovrel {

SecretFarmTokenItem::SecretFarmTokenItem(SecretStore &store, QString service, QString account)
    : m_store(store), m_service(std::move(service)), m_account(std::move(account)) {}

// The secret store's own failure texts are not shown: the user reads the
// token's sentence, whatever the store said.
QCoro::Task<Result<std::optional<QByteArray>>> SecretFarmTokenItem::read() {
    auto r = co_await m_store.read(m_service, m_account);
    if (!r)
        co_return farmtoken::error(FarmTokenError::unavailable);
    co_return std::move(r).value();
}

QCoro::Task<Status> SecretFarmTokenItem::write(QByteArray data) {
    const Status s = co_await m_store.write(m_service, m_account, data);
    if (!s)
        co_return farmtoken::error(FarmTokenError::unavailable);
    co_return Status();
}

QCoro::Task<Status> SecretFarmTokenItem::remove() {
    const Status s = co_await m_store.remove(m_service, m_account);
    if (!s)
        co_return farmtoken::error(FarmTokenError::unavailable);
    co_return Status();
}

} // namespace tovrel
