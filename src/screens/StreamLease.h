#pragma once

namespace tovrel {

class MJPEGStream;

// One view's claim on a shared stream. Attached, it holds one of the
// stream's references; it follows the view to another port without letting
// a stream go idle in between, and gives its reference back when destroyed.
class StreamLease {
public:
    explicit StreamLease(MJPEGStream *stream) : m_stream(stream) {}
    ~StreamLease();
    StreamLease(const StreamLease &) = delete;
    StreamLease &operator=(const StreamLease &) = delete;

    MJPEGStream *stream() const { return m_stream; }
    bool attached() const { return m_attached; }

    // Points the lease at `stream`; when attached, the old stream is
    // released and the new one acquired. Same stream: nothing happens.
    void moveTo(MJPEGStream *stream);
    // The view came on screen: hold `stream` (once, however often called).
    void attach(MJPEGStream *stream);
    // The view left the screen.
    void detach();

private:
    MJPEGStream *m_stream;
    bool m_attached = false;
};

} // namespace tovrel
