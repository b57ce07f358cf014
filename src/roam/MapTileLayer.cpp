/*
 * Fetches map tiles on demand and keeps each outcome, picture or failure, in one bounded cache.
 * want() rebuilds the queue from the visible tiles, pump() starts fetches while slots are free,
 * and each fetch() stores its outcome, emits tileSettled and pumps again. A failure also arms the
 * single timed wake-up, which emits retryDue; a retry starts only when want() is called again.
 */
#include "roam/MapTileLayer.h"

#include "core/Clock.h"

#include <QPointer>

#include <algorithm>

namespace tovrel {

MapTileLayer::MapTileLayer(std::shared_ptr<TileSource> source, Timing timing, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_clock(timing.clock ? *timing.clock : Clock::system()),
      m_sleeper(timing.sleeper ? *timing.sleeper : Sleeper::system()), m_cache(cachedTiles) {}

// One failure gives 2 s, two give 4 s, six give 64 s; the seventh would give 128 s and is cut to
// 120 s. The loop stops at the limit, so a large count cannot overflow.
std::chrono::milliseconds MapTileLayer::retryDelay(int failures) {
    std::chrono::milliseconds delay = firstRetry;
    for (int i = 1; i < failures && delay < lastRetry; ++i)
        delay *= 2;
    return std::min(delay, lastRetry);
}

QImage MapTileLayer::image(TileKey key) const {
    const Entry *entry = m_cache.object(key);
    return entry ? entry->image : QImage();
}

bool MapTileLayer::isSettled(TileKey key) const {
    const Entry *entry = m_cache.object(key);
    return entry && (!entry->image.isNull() || m_clock.monotonicMs() < entry->retryAtMs);
}

void MapTileLayer::want(const QList<TileKey> &visible) {
    m_queue.clear();
    for (const TileKey &key : visible) {
        if (m_inFlight.contains(key) || m_queue.contains(key))
            continue;
        if (!isSettled(key))
            m_queue.append(key);
        else if (const Entry *entry = m_cache.object(key); entry->image.isNull())
            wakeAt(entry->retryAtMs); // on screen and waiting: the map is told when it is due
    }
    pump();
}

void MapTileLayer::pump() {
    while (m_source && !m_queue.isEmpty() && m_inFlight.size() < maxInFlight) {
        const TileKey key = m_queue.takeFirst();
        m_inFlight.insert(key);
        fetch(key); // runs on by itself; its end pumps again
    }
}

QCoro::Task<void> MapTileLayer::fetch(TileKey key) {
    // The layer may go while the fetch is suspended, so the coroutine holds the source itself and
    // tests self before touching a member.
    QPointer<MapTileLayer> self(this);
    std::shared_ptr<TileSource> source = m_source;
    Result<QImage> tile = co_await source->tile(key);
    if (!self)
        co_return;
    m_inFlight.remove(key);
    if (tile && !tile->isNull()) {
        m_cache.insert(key, new Entry{*tile});
    } else {
        // Read before insert(), which deletes the old entry. A failure evicted meanwhile counts
        // from one again.
        const Entry *before = m_cache.object(key);
        const int failures = (before && before->image.isNull() ? before->failures : 0) + 1;
        const qint64 retryAt = m_clock.monotonicMs() + retryDelay(failures).count();
        m_cache.insert(key, new Entry{QImage(), failures, retryAt});
        wakeAt(retryAt);
    }
    Q_EMIT tileSettled(key);
    pump();
}

void MapTileLayer::wakeAt(qint64 dueMs) {
    if (m_wakeAtMs && *m_wakeAtMs <= dueMs)
        return; // a wake-up comes sooner; the map asks again then
    m_wakeAtMs = dueMs;
    wake(m_wakeFence.start(), std::chrono::milliseconds(std::max<qint64>(0, dueMs - m_clock.monotonicMs())));
}

QCoro::Task<void> MapTileLayer::wake(Fence::Ticket ticket, std::chrono::milliseconds after) {
    co_await m_sleeper.sleep(after, this);
    if (ticket.isLate())
        co_return;
    m_wakeAtMs.reset();
    Q_EMIT retryDue();
}

} // namespace tovrel
