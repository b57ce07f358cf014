#pragma once

#include "platform/TileSource.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>

#include <QCoroTask>

#include <memory>

namespace tovrel {

// The tiles of one map: fetched at most maxInFlight at a time, in the order
// the map wants them, each once while it stays in the bounded cache. A tile
// that could not be had (an error, a picture of another size, garbage) is
// remembered as such, so the map draws its graticule there without asking
// again.
class MapTileLayer : public QObject {
    Q_OBJECT
public:
    static constexpr int maxInFlight = 6;
    static constexpr int cachedTiles = 192; // 48 MB of pictures at most

    MapTileLayer(std::shared_ptr<TileSource> source, QObject *parent = nullptr);

    // The picture when it has arrived; a null image while it has not or when
    // it could not be had.
    QImage image(TileKey key) const;
    bool isSettled(TileKey key) const; // arrived or given up

    // The tiles on screen, most wanted first. Anything not yet here nor on
    // its way is queued; queued tiles no longer on screen are dropped.
    void want(const QList<TileKey> &visible);

    int inFlight() const { return int(m_inFlight.size()); }

Q_SIGNALS:
    void tileSettled(tovrel::TileKey key);

private:
    struct Entry {
        QImage image; // null: could not be had
    };

    void pump();
    QCoro::Task<void> fetch(TileKey key);

    std::shared_ptr<TileSource> m_source;
    QCache<TileKey, Entry> m_cache;
    QSet<TileKey> m_inFlight;
    QList<TileKey> m_queue;
};

} // namespace tovrel
