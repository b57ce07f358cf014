#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSize>

namespace tovrel {

// The sizes, in device pixels, at which the views of one stream show it:
// written by the stream on the main thread whenever a view shows, resizes
// or leaves, and read by its connection's worker before each decode. Empty
// while no view shows the stream: then nothing is decoded.
class ShownSizes {
public:
    void set(QList<QSize> sizes) {
        QMutexLocker lock(&m_lock);
        m_sizes = std::move(sizes);
    }
    QList<QSize> get() const {
        QMutexLocker lock(&m_lock);
        return m_sizes;
    }

private:
    mutable QMutex m_lock;
    QList<QSize> m_sizes;
};

} // namespace tovrel
