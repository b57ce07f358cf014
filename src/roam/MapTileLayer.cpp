#include "roam/MapTileLayer.h"

#include <QPointer>

namespace tovrel {

MapTileLayer::MapTileLayer(std::shared_ptr<TileSource> source, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_cache(cachedTiles) {}

QImage MapTileLayer::image(TileKey key) const {
    const Entry *entry = m_cache.object(key);
    return entry ? entry->image : QImage();
}

bool MapTileLayer::isSettled(TileKey key) const {
    return m_cache.contains(key);
}

void MapTileLayer::want(const QList<TileKey> &visible) {
    m_queue.clear();
    for (const TileKey &key : visible) {
        if (!m_cache.contains(key) && !m_inFlight.contains(key) && !m_queue.contains(key))
            m_queue.append(key);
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
    QPointer<MapTileLayer> self(this);
    std::shared_ptr<TileSource> source = m_source;
    Result<QImage> tile = co_await source->tile(key);
    if (!self)
        co_return;
    m_inFlight.remove(key);
    m_cache.insert(key, new Entry{tile ? *tile : QImage()});
    Q_EMIT tileSettled(key);
    pump();
}

} // namespace tovrel
