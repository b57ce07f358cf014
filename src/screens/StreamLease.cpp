/*
 * Pairs acquire with release and a reported size with its clearing, both on the stream the lease
 * points at. m_attached says whether that claim is open, so repeated attach or detach calls count
 * once. The lease's own address is the key its size is filed under.
 */
#include "screens/StreamLease.h"

#include "screens/MJPEGStream.h"

#include <QThread>

namespace tovrel {

StreamLease::~StreamLease() {
    if (!m_attached)
        return;
    MJPEGStream *stream = m_stream;
    // Only a key: a queued letGo runs after this lease is gone, so the pointer must not be
    // dereferenced.
    const void *viewer = this;
    const auto letGo = [stream, viewer] {
        stream->clearShownSize(viewer);
        stream->release();
    };
    if (QThread::currentThread() == stream->thread())
        letGo();
    else
        QMetaObject::invokeMethod(stream, letGo, Qt::QueuedConnection);
}

void StreamLease::moveTo(MJPEGStream *stream) {
    if (stream == m_stream)
        return;
    if (m_attached) {
        m_stream->clearShownSize(this);
        m_stream->release();
        stream->acquire();
        stream->setShownSize(this, m_shown);
    }
    m_stream = stream;
}

void StreamLease::attach(MJPEGStream *stream) {
    moveTo(stream);
    if (!m_attached) {
        m_attached = true;
        m_stream->acquire();
        m_stream->setShownSize(this, m_shown);
    }
}

void StreamLease::detach() {
    if (m_attached) {
        m_attached = false;
        m_stream->clearShownSize(this);
        m_stream->release();
    }
}

void StreamLease::setShownSize(QSize devicePixels) {
    if (devicePixels == m_shown)
        return;
    // Remembered while detached too, so the next attach can report it.
    m_shown = devicePixels;
    if (m_attached)
        m_stream->setShownSize(this, devicePixels);
}

} // namespace tovrel
