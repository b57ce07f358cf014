#include "screens/StreamLease.h"

#include "screens/MJPEGStream.h"

#include <QThread>

namespace tovrel {

StreamLease::~StreamLease() {
    if (!m_attached)
        return;
    MJPEGStream *stream = m_stream;
    if (QThread::currentThread() == stream->thread())
        stream->release();
    else
        QMetaObject::invokeMethod(stream, [stream] { stream->release(); }, Qt::QueuedConnection);
}

void StreamLease::moveTo(MJPEGStream *stream) {
    if (stream == m_stream)
        return;
    if (m_attached) {
        m_stream->release();
        stream->acquire();
    }
    m_stream = stream;
}

void StreamLease::attach(MJPEGStream *stream) {
    moveTo(stream);
    if (!m_attached) {
        m_attached = true;
        m_stream->acquire();
    }
}

void StreamLease::detach() {
    if (m_attached) {
        m_attached = false;
        m_stream->release();
    }
}

} // namespace tovrel
