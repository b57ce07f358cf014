#pragma once

#include "core/Clock.h"

#include <QHash>
#include <QString>

#include <optional>

namespace farmsim {

// Exclusive control of one phone at a time. A lease lives for its time to
// live after the last take or heartbeat; every grant gets a higher epoch, so
// a holder whose lease ran out cannot heartbeat its way back in.
class LeaseTable {
public:
    struct Grant {
        QString leaseId;
        qint64 epoch = 0;
        double ttlS = 60;
    };

    explicit LeaseTable(const tovrel::Clock &clock, double ttlS = 60);

    // Nothing when another lease on the phone is still alive.
    std::optional<Grant> claim(const QString &key);
    bool heartbeat(const QString &key, const QString &leaseId, qint64 epoch);
    bool release(const QString &key, const QString &leaseId);
    std::optional<Grant> current(const QString &key) const;
    void forget(const QString &key);
    // The phone's lease runs out now; its epoch stays spent.
    void expire(const QString &key);
    double ttlS() const { return m_ttlS; }

private:
    struct Held {
        Grant grant;
        qint64 expiresAtMs = 0;
    };
    bool alive(const Held &h) const { return m_clock.monotonicMs() < h.expiresAtMs; }

    const tovrel::Clock &m_clock;
    double m_ttlS;
    QHash<QString, Held> m_held;
    QHash<QString, qint64> m_epochs;
};

} // namespace farmsim
