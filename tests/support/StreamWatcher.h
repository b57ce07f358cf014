#pragma once

#include "screens/MJPEGStream.h"

#include <QObject>
#include <QPointer>
#include <QSize>

namespace tovrel::test {

// Looks at a stream the way a view does, for tests that hold a stream
// without one: tells it the size frames are shown at (by default larger
// than any phone, so frames come as large as any view gets them) and says
// each frame was painted as soon as it arrives, so every frame is decoded.
class StreamWatcher : public QObject {
public:
    explicit StreamWatcher(MJPEGStream *stream, QSize shown = QSize(8192, 8192)) : m_stream(stream) {
        stream->setShownSize(this, shown);
        connect(stream, &MJPEGStream::changed, this, [stream] { stream->painted(); });
    }
    ~StreamWatcher() override {
        if (m_stream)
            m_stream->clearShownSize(this);
    }

private:
    QPointer<MJPEGStream> m_stream;
};

} // namespace tovrel::test
