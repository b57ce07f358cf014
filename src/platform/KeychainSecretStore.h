#pragma once

#include "platform/SecretStore.h"

namespace tovrel {

// The live secret store: the platform's keychain through qtkeychain (the
// Secret Service on Linux, the Keychain on macOS). It never falls back to
// keeping secrets in the clear: without a keychain every operation fails.
class KeychainSecretStore final : public SecretStore {
public:
    QCoro::Task<Result<std::optional<QByteArray>>> read(QString service, QString account) override;
    QCoro::Task<Status> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<Status> remove(QString service, QString account) override;

    // The sentence for a refusal of the keychain: `code` is qtkeychain's
    // error, `detail` its text (which may name the item, never its secret).
    // Where the keyring is a desktop service, the sentence says how to get
    // it going again.
    static QString refusal(int code, const QString &detail);
};

} // namespace tovrel
