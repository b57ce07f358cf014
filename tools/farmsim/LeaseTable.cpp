/*
 * Grants, renews and ends leases, one per phone key, timed on the monotonic clock. Nothing sweeps
 * out expired leases: each lookup checks the expiry itself, and the next claim overwrites the old
 * entry.
 */
#include "LeaseTable.h"

#include <QUuid>

namespace farmsim {

LeaseTable::LeaseTable(const tovrel::Clock &clock, double ttlS) : m_clock(clock), m_ttlS(ttlS) {}

std::optional<LeaseTable::Grant> LeaseTable::claim(const QString &key) {
    auto it = m_held.find(key);
    // Even the current holder gets nothing here while its lease is alive; it has to use
    // heartbeat().
    if (it != m_held.end() && alive(*it))
        return std::nullopt;
    Held h;
    h.grant.leaseId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Epochs live in their own map, so release() and forget() do not reset them: the grant after
    // epoch 1 is always 2.
    h.grant.epoch = ++m_epochs[key];
    h.grant.ttlS = m_ttlS;
    h.expiresAtMs = m_clock.monotonicMs() + qint64(m_ttlS * 1000);
    m_held.insert(key, h);
    return h.grant;
}

bool LeaseTable::heartbeat(const QString &key, const QString &leaseId, qint64 epoch) {
    auto it = m_held.find(key);
    if (it == m_held.end() || !alive(*it) || it->grant.leaseId != leaseId || it->grant.epoch != epoch)
        return false;
    it->expiresAtMs = m_clock.monotonicMs() + qint64(m_ttlS * 1000);
    return true;
}

bool LeaseTable::release(const QString &key, const QString &leaseId) {
    auto it = m_held.find(key);
    if (it == m_held.end() || it->grant.leaseId != leaseId)
        return false;
    m_held.erase(it);
    return true;
}

std::optional<LeaseTable::Grant> LeaseTable::current(const QString &key) const {
    auto it = m_held.constFind(key);
    if (it == m_held.constEnd() || !alive(*it))
        return std::nullopt;
    return it->grant;
}

void LeaseTable::forget(const QString &key) { m_held.remove(key); }

void LeaseTable::expire(const QString &key) {
    auto it = m_held.find(key);
    // alive() needs the time to be strictly before the expiry, so the lease is over at once.
    if (it != m_held.end())
        it->expiresAtMs = m_clock.monotonicMs();
}

} // namespace farmsim
