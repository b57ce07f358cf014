#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// A request body under the chunked transfer coding, taken apart as it comes:
// the chunks' data go to a sink in order; the size lines with their
// extensions and the trailers are read and dropped. The data are bounded as a
// body announced by its length is, each size line and the trailers together
// by bounds of their own.
class SimChunkedBody {
public:
    enum class State {
        more,      // the last chunk has not come yet
        done,      // the last chunk and the trailers came; what follows is no part of the body
        malformed, // no chunked body
        tooLarge,  // a chunk would take the data past the bound
        stopped,   // the sink refused its data
    };
    // Takes the next piece of data; false stops the body there.
    using Sink = std::function<bool(QByteArrayView)>;

    static constexpr qsizetype maxLineBytes = 4096;
    static constexpr qsizetype maxTrailerBytes = 64 * 1024;

    explicit SimChunkedBody(qint64 limit) : m_limit(limit) {}

    State feed(QByteArrayView data, const Sink &sink);
    State state() const { return m_state; }

private:
    enum class Next { size, data, dataEnd, trailer };

    // The next line from `data` into m_line, up to `bound` bytes before its
    // CRLF: true once it came whole (m_line then holds it without the CRLF).
    bool line(QByteArrayView &data, qsizetype bound);
    State sizeLine();

    qint64 m_limit;
    qint64 m_taken = 0;
    qint64 m_chunkLeft = 0;
    qsizetype m_trailerBytes = 0;
    Next m_next = Next::size;
    QByteArray m_line;
    State m_state = State::more;
};
