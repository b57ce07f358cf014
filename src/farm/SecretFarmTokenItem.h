/*
 * Reads, writes and removes one farm token entry in a SecretStore, named by a service and an
 * account, and answers a store failure with the token's own error.
 */
#pragma once

#include "farm/FarmTokenItem.h"

#include <QString>

namespace tovrel {

class SecretStore;

// The farm token as one generic-password item of the platform's secret store.
class SecretFarmTokenItem final : public FarmTokenItem {
public:
    // Service and account together name the entry, so a token saved under another pair is not
    // found.
    static inline const QString defaultService = QStringLiteral("com.kestrelgrove.farm-api-token");
    static inline const QString defaultAccount = QStringLiteral("farmAPIToken");

    explicit SecretFarmTokenItem(SecretStore &store, QString service = defaultService, QString account = defaultAccount);

    const QString &service() const { return m_service; }
    const QString &account() const { return m_account; }

    QCoro::Task<Result<std::optional<QByteArray>>> read() override;
    QCoro::Task<Status> write(QByteArray data) override;
    QCoro::Task<Status> remove() override;

private:
    // Not owned: the store must outlive this item and its unfinished tasks.
    SecretStore &m_store;
    QString m_service;
    QString m_account;
};

} // namespace tovrel
