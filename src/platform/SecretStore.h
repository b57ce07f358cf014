#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel {

// Generic-password items identified by (service, account). The live store is
// the platform's secret service through qtkeychain; it never falls back to
// storing secrets in the clear.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's bytes; nullopt when no item exists; an Error when the store
    // refused or could not be reached.
    virtual QCoro::Task<Result<std::optional<QByteArray>>> read(QString service, QString account) = 0;
    // Creates or replaces the item.
    virtual QCoro::Task<Status> write(QString service, QString account, QByteArray data) = 0;
    // Removes the item; an item that does not exist counts as removed.
    virtual QCoro::Task<Status> remove(QString service, QString account) = 0;
};

// Test double: items in memory, with switches that make each operation fail.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<Result<std::optional<QByteArray>>> read(QString service, QString account) override;
    QCoro::Task<Status> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<Status> remove(QString service, QString account) override;

    QHash<QString, QByteArray> items; // key: service + '\n' + account
    static QString key(const QString &service, const QString &account) { return service + QLatin1Char('\n') + account; }

    bool failRead = false;
    bool failWrite = false;
    bool failRemove = false;
    bool ignoreWrites = false;  // a write that reports success but stores nothing
    bool ignoreRemoves = false; // a remove that reports success but keeps the item
    int reads = 0;
    int writes = 0;
    int removes = 0;
};

} // namespace tovrel
