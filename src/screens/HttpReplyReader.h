#pragma once

#include <QByteArray>

#include <functional>

namespace tovrel {

// The reply to a plain HTTP GET, read from the raw bytes of its connection:
// the status line and headers, then the body with any chunked transfer
// coding taken off. A stream connection reads its socket through it on its
// own worker thread, so a frame's bytes take no detour through a thread of
// the network stack and wake one thread, not two.
class HttpReplyReader {
public:
    enum class State {
        head,   // the status line and headers are still coming
        body,   // a 2xx reply: what follows is body
        done,   // the last chunk of a chunked body came
        failed, // not a 2xx reply, or not HTTP
    };

    using BodySink = std::function<void(const char *data, qsizetype size)>;

    // Takes the next bytes of the connection and hands the body bytes among
    // them to `body`, in order. Bytes after the end or a failure are
    // ignored.
    State feed(const char *data, qsizetype size, const BodySink &body);
    State state() const { return m_state; }
    // The reply's status code once the status line came; 0 before.
    int status() const { return m_status; }

private:
    qsizetype takeHead(const char *data, qsizetype size);
    void takeChunked(const char *data, qsizetype size, const BodySink &body);

    State m_state = State::head;
    int m_status = 0;
    QByteArray m_head;
    bool m_chunked = false;
    // Chunked bodies: the bytes of the chunk under way still to come, or -1
    // while a size line is read; the line read so far.
    qint64 m_chunkLeft = -1;
    bool m_chunkEnding = false; // the CRLF after a chunk's data comes next
    QByteArray m_line;
};

} // namespace tovrel
