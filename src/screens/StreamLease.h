#pragma once

#include <QSize>

namespace tovrel {

class MJPEGStream;

// One view's claim on a shared stream. Attached, it holds one of the
// stream's references and tells the stream the size the view shows it at;
// it follows the view to another port without letting a stream go idle in
// between, and gives both back when detached or destroyed.
class StreamLease {
public:
    explicit StreamLease(MJPEGStream *stream) : m_stream(stream) {}
    ~StreamLease();
    StreamLease(const StreamLease &) = delete;
    StreamLease &operator=(const StreamLease &) = delete;

    MJPEGStream *stream() const { return m_stream; }
    bool attached() const { return m_attached; }
    QSize shownSize() const { return m_shown; }

    // Points the lease at `stream`; when attached, the old stream is
    // released and the new one acquired. Same stream: nothing happens.
    void moveTo(MJPEGStream *stream);
    // The view came on screen: hold `stream` (once, however often called).
    void attach(MJPEGStream *stream);
    // The view left the screen.
    void detach();
    // The size, in device pixels, the view paints frames at; empty while it
    // paints none. The stream hears it while the lease is attached.
    void setShownSize(QSize devicePixels);

private:
    MJPEGStream *m_stream;
    bool m_attached = false;
    QSize m_shown;
};

} // namespace tovrel
