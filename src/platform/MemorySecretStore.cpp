/*
 * Keeps secrets in a table in memory behind the same coroutine calls as the keychain store, with
 * switches that make a call fail or its change vanish. Calls are counted before any switch is
 * looked at, so refused ones count too.
 */
#include "SecretStore.h"

namespace tovrel {

namespace {
Error refused() {
    return Error(QStringLiteral("The secret store refused the request."), QStringLiteral("SecretStore"), 1);
}
} // namespace

QCoro::Task<Result<std::optional<QByteArray>>> MemorySecretStore::read(QString service, QString account) {
    ++reads;
    if (failRead)
        co_return refused();
    const auto it = items.constFind(key(service, account));
    if (it == items.cend())
        co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>(*it);
}

QCoro::Task<Status> MemorySecretStore::write(QString service, QString account, QByteArray data) {
    ++writes;
    if (failWrite)
        co_return refused();
    // With ignoreWrites the caller is told of success while the table keeps its old value;
    // failWrite reports an error instead.
    if (!ignoreWrites)
        items.insert(key(service, account), data);
    co_return Status();
}

QCoro::Task<Status> MemorySecretStore::remove(QString service, QString account) {
    ++removes;
    if (failRemove)
        co_return refused();
    if (!ignoreRemoves)
        items.remove(key(service, account));
    co_return Status();
}

} // namespace tovrel
