#include "screens/HttpReplyReader.h"

#include "platform/BodyCodings.h"
#include "platform/HeaderLines.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace tovrel {

namespace {
// A head or chunk-size line longer than this is no reply we can read.
constexpr qsizetype kMostHeadBytes = 64 * 1024;
constexpr qsizetype kMostLineBytes = 1024;
} // namespace

HttpReplyReader::State HttpReplyReader::feed(const char *data, qsizetype size, const BodySink &body) {
    if (m_state == State::head) {
        const qsizetype used = takeHead(data, size);
        data += used;
        size -= used;
    }
    if (m_state != State::body || size <= 0)
        return m_state;
    if (m_chunked)
        takeChunked(data, size, body);
    else
        body(data, size);
    return m_state;
}

// Reads head bytes up to the blank line ending the headers; returns how
// many of `data` it used.
qsizetype HttpReplyReader::takeHead(const char *data, qsizetype size) {
    const qsizetype before = m_head.size();
    m_head.append(data, std::min(size, kMostHeadBytes + 4 - before));
    // The end may straddle two reads: look from a little before this one.
    const qsizetype from = std::max<qsizetype>(0, before - 3);
    qsizetype end = m_head.indexOf("\r\n\r\n", from);
    qsizetype endLength = 4;
    if (const qsizetype bare = m_head.indexOf("\n\n", from); bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        endLength = 2;
    }
    if (end < 0) {
        if (m_head.size() > kMostHeadBytes)
            m_state = State::failed;
        return size;
    }
    const qsizetype used = end + endLength - before;
    m_head.truncate(end);
    const QList<QByteArray> lines = m_head.split('\n');
    // "HTTP/1.1 200 OK"
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    bool numeric = false;
    m_status = status.size() >= 2 && status.first().startsWith("HTTP/") ? status[1].toInt(&numeric) : 0;
    if (!numeric || m_status < 200 || m_status > 299) {
        m_state = State::failed;
        return size;
    }
    BodyCodings codings;
    const auto take = [&codings](const std::optional<HeaderLines::Header> &header) {
        if (!header)
            return;
        const QByteArray name = header->name.toLower();
        if (name == "transfer-encoding")
            codings.addTransfer(header->value);
        else if (name == "content-encoding")
            codings.addContent(header->value);
    };
    // A folded header's lines are one header.
    HeaderLines headers;
    for (qsizetype i = 1; i < lines.size(); ++i)
        take(headers.take(lines[i]));
    take(headers.end());
    // A stream packed in a way this reader does not undo (gzip, a coding of
    // no known name, chunks inside chunks) would hand on bytes that are no
    // frames: it is refused as a reply that is not the stream.
    if (codings.packed()) {
        m_state = State::failed;
        return size;
    }
    m_chunked = codings.chunked();
    m_head.clear();
    m_state = State::body;
    return used;
}

void HttpReplyReader::takeChunked(const char *data, qsizetype size, const BodySink &body) {
    while (size > 0 && m_state == State::body) {
        if (m_chunkLeft > 0) {
            const qsizetype take = qsizetype(std::min<qint64>(m_chunkLeft, size));
            body(data, take);
            data += take;
            size -= take;
            m_chunkLeft -= take;
            if (m_chunkLeft == 0)
                m_chunkEnding = true;
            continue;
        }
        // A line: the CRLF closing a chunk's data, or a chunk's size.
        const char *newline = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
        const qsizetype take = newline ? newline - data + 1 : size;
        m_line.append(data, take);
        data += take;
        size -= take;
        if (m_line.size() > kMostLineBytes) {
            m_state = State::failed;
            return;
        }
        if (!newline)
            return;
        const QByteArray line = std::exchange(m_line, QByteArray()).trimmed();
        if (m_chunkEnding) {
            m_chunkEnding = false;
            if (!line.isEmpty())
                m_state = State::failed;
            continue;
        }
        // "1a2b;extension"
        const qsizetype semicolon = line.indexOf(';');
        bool ok = false;
        const qint64 chunk = (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
        if (!ok || chunk < 0)
            m_state = State::failed;
        else if (chunk == 0)
            m_state = State::done; // trailers, if any, are of no interest
        else
            m_chunkLeft = chunk;
    }
}

} // namespace tovrel
