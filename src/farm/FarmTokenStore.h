#pragma once

#include "core/Result.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel {

class FarmTokenItem;
class Preferences;

// The farm API token: its item in the secret store, the change-pending flag
// and the legacy plain copy in the preferences. Every change is two-phase: the
// flag is set before the item is written and removed only once a read-back
// confirms the change, so a half-finished change never passes for a token.
class FarmTokenStore {
public:
    static inline const QString pendingKey = QStringLiteral("farmAPITokenChangePending");
    static inline const QString legacyKey = QStringLiteral("farmAPIToken");

    FarmTokenStore(FarmTokenItem &item, Preferences &preferences) : m_item(item), m_prefs(preferences) {}

    // The trimmed token, or nullopt when none is stored. May move a legacy
    // copy into the item.
    QCoro::Task<Result<std::optional<QString>>> value();
    QCoro::Task<Status> save(QString raw);
    QCoro::Task<Status> clear();

    FarmTokenItem &item() const { return m_item; }
    Preferences &preferences() const { return m_prefs; }

private:
    QCoro::Task<Result<std::optional<QString>>> migrateLegacy();
    // Writes the bytes and reads them back; anything else read back is unverified.
    QCoro::Task<Status> writeConfirmed(QByteArray bytes);
    // Removes the legacy copy and confirms it is gone.
    bool dropLegacy();
    bool prefsOnDisk() const;

    FarmTokenItem &m_item;
    Preferences &m_prefs;
};

} // namespace tovrel
