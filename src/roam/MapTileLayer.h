#pragma once

#include "core/Fence.h"
#include "platform/TileSource.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tovrel {

class Clock;
class Sleeper;

// What a map's tile waits are measured and slept with; none: the system's.
struct MapTileTiming {
    const Clock *clock = nullptr;
    Sleeper *sleeper = nullptr;
};

// The tiles of one map: fetched at most maxInFlight at a time, in the order
// the map wants them, each once while it stays in the bounded cache. A tile
// that could not be had (an error, a picture of another size, garbage) shows
// the graticule and is asked for again once it is wanted after a wait that
// doubles with each failure, from firstRetry up to lastRetry: a server that
// was down for a moment fills the map in again, one that stays down is not
// hammered.
class MapTileLayer : public QObject {
    Q_OBJECT
public:
    static constexpr int maxInFlight = 6;
    static constexpr int cachedTiles = 192; // 48 MB of pictures at most
    static constexpr std::chrono::milliseconds firstRetry{2'000};
    static constexpr std::chrono::milliseconds lastRetry{120'000};

    using Timing = MapTileTiming;

    MapTileLayer(std::shared_ptr<TileSource> source, Timing timing = {}, QObject *parent = nullptr);

    // The picture when it has arrived; a null image while it has not or when
    // it could not be had.
    QImage image(TileKey key) const;
    // Arrived, or failed and not yet due to be asked for again.
    bool isSettled(TileKey key) const;

    // The tiles on screen, most wanted first. Anything not settled nor on
    // its way is queued; queued tiles no longer on screen are dropped.
    void want(const QList<TileKey> &visible);

    int inFlight() const { return int(m_inFlight.size()); }

    // The wait before the next try after `failures` failures in a row.
    static std::chrono::milliseconds retryDelay(int failures);

Q_SIGNALS:
    void tileSettled(tovrel::TileKey key);
    // A failed tile may be asked for again: the map wants its tiles anew.
    void retryDue();

private:
    struct Entry {
        QImage image; // null: could not be had
        int failures = 0;
        qint64 retryAtMs = 0; // failed: not asked for again before this
    };

    void pump();
    QCoro::Task<void> fetch(TileKey key);
    void wakeAt(qint64 dueMs);
    QCoro::Task<void> wake(Fence::Ticket ticket, std::chrono::milliseconds after);

    std::shared_ptr<TileSource> m_source;
    const Clock &m_clock;
    Sleeper &m_sleeper;
    QCache<TileKey, Entry> m_cache;
    QSet<TileKey> m_inFlight;
    QList<TileKey> m_queue;
    // The one wake-up pending, for the earliest retry asked for; a sooner
    // one makes it late.
    Fence m_wakeFence;
    std::optional<qint64> m_wakeAtMs;
};

} // namespace tovrel
