/*
 * Runs a small server on the loopback that answers HTTP/1.1 or HTTP/2 requests in deliberately
 * awkward ways. One thread accepts connections and starts a serving thread for each, which wraps
 * its socket in a plain or TLS wire and picks a routine by the server's kind. Two flags steer the
 * loops: m_stopped ends floods only and can be cleared again, while m_closing is set by the
 * destructor and ends everything else. The byte and request counters are atomics because the
 * test's thread reads them while the serving threads write.
 */
#include "FloodServer.h"

#include "support/Patience.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrel::test {

// A connection as the server sees it, plain or over TLS; it closes the
// socket as it goes.
class FloodWire {
public:
    // Virtual because serve() destroys the wire through a pointer to this base.
    virtual ~FloodWire() = default;
    // What came within a twentieth of a second: 0 when nothing, -1 once closed.
    virtual qint64 receive(char *data, qint64 max) = 0;
    // True once all of `bytes` is handed on; false after a failure or once `stopped` is set, when
    // part may already have gone. Floods pass m_stopped, ordinary answers m_closing.
    virtual bool send(const QByteArray &bytes, const std::atomic<bool> &stopped) = 0;
};

namespace {

// Waits up to a twentieth of a second for `events` on `socket`.
bool ready(int socket, short events) {
    pollfd p{socket, events, 0};
    // A timeout and a poll error both give false; callers then go round their loop and look at
    // their flag again.
    return ::poll(&p, 1, 50) > 0 && (p.revents & events);
}

bool sendAll(int socket, const QByteArray &bytes, const std::atomic<bool> &stopped) {
    qsizetype from = 0;
    while (from < bytes.size()) {
        if (stopped)
            return false;
        if (!ready(socket, POLLOUT))
            continue;
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the whole test process. The call may take fewer bytes than offered, hence the
        // running offset.
        const ssize_t sent = ::send(socket, bytes.constData() + from, size_t(bytes.size() - from), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        from += sent;
    }
    return true;
}



class PlainWire final : public FloodWire {
public:
    // Takes ownership of the descriptor.
    explicit PlainWire(int socket) : m_socket(socket) {}
    ~PlainWire() override {
        ::shutdown(m_socket, SHUT_WR);
        ::close(m_socket);
    }
    qint64 receive(char *data, qint64 max) override {
        if (!ready(m_socket, POLLIN))
            return 0;
        const ssize_t got = ::recv(m_socket, data, size_t(max), 0);
        // recv() gives 0 when the peer has closed, but 0 from receive() means nothing has come
        // yet, so closing and errors both become -1.
        return got <= 0 ? -1 : got;
    }
    bool send(const QByteArray &bytes, const std::atomic<bool> &stopped) override {
        return sendAll(m_socket, bytes, stopped);
    }

private:
    int m_socket;
};

// Blocking QSslSocket calls on the serving thread, which has no event loop.
// The socket closes the descriptor it was given.
class TlsWire final : public FloodWire {
public:
    // `http2`: offers "h2" to the client, and only that.
    TlsWire(int socket, const FloodServer::Tls &tls, bool http2) {
        // The certificate, the key and the protocol list must all be in place before
        // startServerEncryption(), since the handshake uses them.
        m_socket.setSocketDescriptor(socket);
        m_socket.setLocalCertificate(tls.certificate);
        m_socket.setPrivateKey(tls.key);
        if (http2) {
            QSslConfiguration configuration = m_socket.sslConfiguration();
            configuration.setAllowedNextProtocols({QByteArrayLiteral("h2")});
            m_socket.setSslConfiguration(configuration);
        }
        m_socket.startServerEncryption();
        // Blocks the serving thread until the handshake ends or patience runs out. After a failure
        // receive() gives -1 and send() false, so the serving code sees a closed connection and
        // needs no case of its own.
        m_open = m_socket.waitForEncrypted(kPatienceMs);
    }
    qint64 receive(char *data, qint64 max) override {
        if (!m_open)
            return -1;
        // Bytes already decrypted are taken first: waiting for new ones while some lie in the
        // buffer would only delay them. After a wait without data, the state tells a quiet
        // connection from a closed one.
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(50))
            return m_socket.state() == QAbstractSocket::ConnectedState ? 0 : -1;
        return m_socket.read(data, max);
    }
    bool send(const QByteArray &bytes, const std::atomic<bool> &stopped) override {
        // write() only queues the bytes. With no event loop here, the waits below are what moves
        // them out, in short steps so that the flag is seen in between.
        if (!m_open || m_socket.write(bytes) != bytes.size())
            return false;
        while (m_socket.bytesToWrite() > 0) {
            if (stopped || m_socket.state() != QAbstractSocket::ConnectedState)
                return false;
            m_socket.waitForBytesWritten(50);
        }
        return true;
    }

private:
    QSslSocket m_socket;
    bool m_open = false;
};

// Just enough HTTP/2 to answer one request of a client, badly.
namespace Http2 {

enum : quint8 { data = 0x0, headers = 0x1, resetStream = 0x3, settings = 0x4, continuation = 0x9 };
// Flag bits are read per frame type, so 0x1 can be both: `ack` on a settings frame, `endStream` on
// headers or data.
enum : quint8 { endStream = 0x1, ack = 0x1, endHeaders = 0x4 };

// Puts the nine-byte frame header before the payload: a 24-bit length, type, flags and a 32-bit
// stream, high bytes first. A payload of 100 bytes starts 00 00 64. The length must fit in 24
// bits, as higher bits are dropped.
QByteArray frame(quint8 type, quint8 flags, quint32 stream, const QByteArray &payload) {
    QByteArray f;
    const auto length = quint32(payload.size());
    f.append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    f.append(char(type)).append(char(flags));
    f.append(char(stream >> 24)).append(char(stream >> 16)).append(char(stream >> 8)).append(char(stream));
    return f + payload;
}

// An HPACK integer of a `prefix`-bit prefix, after the `first` bits.
QByteArray integer(quint32 value, int prefix, quint8 first = 0) {
    // A value below `most` fits in the prefix; otherwise the prefix is filled and the rest follows
    // in groups of seven bits, lowest first, with the top bit set on all but the last. 1000 with a
    // 7-bit prefix: 127 fills it (7F), 873 remains, giving E9 and then 06. A value equal to `most`
    // still needs a closing 00 byte.
    const quint32 most = (1u << prefix) - 1;
    if (value < most)
        return QByteArray(1, char(first | value));
    QByteArray out(1, char(first | most));
    for (value -= most; value >= 128; value >>= 7)
        out.append(char((value & 127) | 128));
    return out.append(char(value));
}

// A header of a new name, neither indexed nor compressed.
QByteArray literal(const QByteArray &name, const QByteArray &value) {
    // The client adds nothing to its dynamic table for this form, so the same block can be sent
    // again and again. HTTP/2 wants the name in lower case.
    return QByteArray(1, '\0') + integer(quint32(name.size()), 7) + name + integer(quint32(value.size()), 7) + value;
}

// ":status" and its value: index 8 of the static table is ":status: 200".
QByteArray status(const QByteArray &code) {
    // 0x88 is the indexed form, 0x80 with index 8. Another code borrows only the name from that
    // entry: "103" becomes 08 03 31 30 33.
    return code == "200" ? QByteArray(1, char(0x88)) : integer(8, 4) + integer(quint32(code.size()), 7) + code;
}

// Headers for about 15 KB, within a frame of the default size.
QByteArray filler() {
    // Ten headers of 1,014 bytes and five of 1,015 make 15,215, which leaves room for a status
    // within the 16,384 of a default frame.
    QByteArray block;
    for (int i = 0; i < 15; ++i)
        block += literal("x-flood-" + QByteArray::number(i), QByteArray(1000, 'h'));
    return block;
}

} // namespace Http2

} // namespace

// The cap and the flooded path stay empty here because serve() hands a Scripted connection over
// before it looks at either.
FloodServer::FloodServer(QList<QByteArray> answers, std::optional<Tls> tls)
    : FloodServer(Kind::Scripted, 0, {}, std::move(tls), std::move(answers)) {}

FloodServer::FloodServer(Kind kind, qint64 cap, QByteArray flooded, std::optional<Tls> tls)
    : FloodServer(kind, cap, std::move(flooded), std::move(tls), {}) {}

FloodServer::FloodServer(Kind kind, qint64 cap, QByteArray flooded, std::optional<Tls> tls, QList<QByteArray> script)
    : m_kind(kind), m_tls(std::move(tls)), m_cap(cap), m_flooded(std::move(flooded)), m_script(std::move(script)) {
    // When any of these socket calls that set up the listener fails, m_port stays 0, listening()
    // is false and no thread is started.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_kind == Kind::SlowReader && m_listener >= 0) {
        // Accepted sockets take this over: the client's body waits in its
        // own buffers rather than in ours.
        const int small = 16 * 1024;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    // The port stays 0, so the kernel picks a free one; getsockname() below reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // Started last, when the members that the thread reads have their final values.
    m_accepting = std::thread([this] { accept(); });
}

// The order matters. Both flags go up first, as floods watch only m_stopped. The accepting thread
// is joined before m_serving is walked, because it is the one that adds to it, and the listener is
// closed only when nobody polls it any more.
FloodServer::~FloodServer() {
    m_stopped = true;
    m_closing = true;
    if (m_accepting.joinable())
        m_accepting.join();
    for (std::thread &t : m_serving)
        t.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

// The slash is added here, so `path` comes without one: "flood" asks for "/flood".
QUrl FloodServer::url(const QString &path) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path));
}

void FloodServer::accept() {
    while (!m_closing) {
        if (!ready(m_listener, POLLIN))
            continue;
        // The `::` is needed, since the member of the same name hides the system call. Polling
        // first keeps the thread from blocking here while m_closing is set.
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket >= 0)
            m_serving.emplace_back([this, socket] { serve(socket); });
    }
}

bool FloodServer::http2() const {
    return m_kind == Kind::Http2Continuations || m_kind == Kind::Http2Interims || m_kind == Kind::Http2Reset;
}

void FloodServer::serve(int socket) {
    // Built on the serving thread, so a slow TLS handshake does not hold up the accepting of
    // others, and the QSslSocket is used on the thread that made it.
    std::unique_ptr<FloodWire> wire;
    if (m_tls)
        wire = std::make_unique<TlsWire>(socket, *m_tls, http2());
    else
        wire = std::make_unique<PlainWire>(socket);
    if (http2()) {
        serveHttp2(*wire);
        return;
    }
    if (m_kind == Kind::Scripted) {
        serveScript(*wire);
        return;
    }
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n") && !m_closing) {
        const qint64 got = wire->receive(buffer, sizeof buffer);
        if (got < 0)
            break;
        request.append(buffer, got);
    }
    // The second word of the request line, without its query: "GET /flood?x=1 HTTP/1.1" gives
    // "/flood". value() yields an empty array where a part is lacking.
    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1).split('?').value(0);
    const bool flooded = path == m_flooded && !m_stopped &&
                         (m_kind == Kind::SlowReader || request.startsWith("GET "));
    if (!flooded) {
        if (request.contains("\r\n\r\n")) {
            // Counted before sending, so a client that has its answer finds it counted. The send
            // watches m_closing because this answer must also go out while m_stopped is set.
            ++m_answered;
            wire->send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", m_closing);
        }
        return;
    }
    if (m_kind == Kind::SlowReader) {
        // The body, a piece at a time, as a busy line would take it.
        qint64 length = 0;
        for (const QByteArray &line : request.left(request.indexOf("\r\n\r\n")).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // Body bytes that arrived together with the head count as read.
        qint64 read = request.size() - (request.indexOf("\r\n\r\n") + 4);
        QByteArray piece(64 * 1024, Qt::Uninitialized);
        // A fiftieth of 16 MB, 335,544 bytes, for each sleep of 20 ms.
        constexpr qint64 perTick = 16 * 1024 * 1024 / 50;
        while (read < length && !m_closing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            qint64 tick = 0;
            qint64 got = 0;
            // Each read is bounded by the buffer, the rest of the body and the rest of this tick.
            // A 0 ends the tick only; -1 ends the outer loop too.
            while (tick < perTick && read < length &&
                   (got = wire->receive(piece.data(), std::min<qint64>({piece.size(), length - read, perTick - tick}))) > 0) {
                read += got;
                tick += got;
            }
            if (got < 0)
                break;
        }
        // A body cut short gets no answer and is not counted.
        if (read == length) {
            ++m_answered;
            wire->send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nstored", m_closing);
        }
        return;
    }
    ++m_flooding;
    const bool headers = m_kind == Kind::Headers;
    // The chunk's size line is hexadecimal: 100000 is 1 << 20, and must change along with the
    // payload's size. A header unit is 9 + 1012 + 2 = 1,023 bytes.
    const QByteArray unit =
        headers ? "X-Flood: " + QByteArray(1012, 'h') + "\r\n" : "100000\r\n" + QByteArray(1 << 20, 'c') + "\r\n";
    // For Headers only the status line goes out; no blank line ever follows, so the client keeps
    // waiting for the end of the head.
    bool open = wire->send(headers ? QByteArray("HTTP/1.1 200 OK\r\n")
                                   : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                "Transfer-Encoding: chunked\r\n\r\n"),
                           m_stopped);
    // Header lines go out many at a time, as fast as the socket takes them.
    const QByteArray burst = headers ? unit.repeated(64) : unit;
    // m_sent is shared by all connections and is not reset, so the cap covers the server's whole
    // life. It is checked before a burst, so each flood can pass it by up to one burst.
    while (open && !m_stopped && m_sent.load() < m_cap) {
        open = wire->send(burst, m_stopped);
        if (open)
            m_sent += burst.size();
    }
    --m_flooding;
}

} // namespace tovrel::test

namespace tovrel::test {

void FloodServer::serveHttp2(FloodWire &wire) {
    using namespace Http2;
    // The client's preface, then its frames until the request's headers.
    QByteArray in;
    char buffer[4096];
    bool opened = false;
    // HTTP/2 requires the server's first frame to be settings; an empty one keeps the defaults.
    if (!wire.send(frame(settings, 0, 0, {}), m_closing))
        return;
    while (!opened && !m_closing) {
        const qint64 got = wire.receive(buffer, sizeof buffer);
        if (got < 0)
            return;
        in.append(buffer, got);
        constexpr qsizetype preface = 24;
        // The 24 preface bytes stay at the front of `in`, so parsing starts behind them on each
        // round. Whole frames are removed afterwards and a partial one waits for more data.
        qsizetype at = preface;
        while (in.size() >= at + 9) {
            // The casts to quint8 keep a byte of 0x80 or above from being sign-extended into the
            // length.
            const auto length = qsizetype((quint8(in[at]) << 16) | (quint8(in[at + 1]) << 8) | quint8(in[at + 2]));
            if (in.size() < at + 9 + length)
                break;
            const quint8 type = quint8(in[at + 3]);
            const quint8 flags = quint8(in[at + 4]);
            // The client's settings are acknowledged, but its acknowledgement of ours is not
            // answered in turn.
            if (type == settings && !(flags & ack) && !wire.send(frame(settings, ack, 0, {}), m_closing))
                return;
            opened = opened || type == headers;
            at += 9 + length;
        }
        in.remove(preface, at - preface);
    }
    if (!opened)
        return;

    ++m_flooding;
    const QByteArray block = filler();
    bool open = true;
    const auto sent = [&](const QByteArray &bytes) {
        // `open` stays false after the first refusal, whether by stop, cap or a failed send, so
        // later calls send nothing and the sequences below need no checks between steps.
        open = open && !m_stopped && m_sent.load() < m_cap && wire.send(bytes, m_stopped);
        if (open)
            m_sent += bytes.size();
        return open;
    };
    switch (m_kind) {
    case Kind::Http2Continuations:
        // Without endHeaders the header block stays open, and only continuation frames of the same
        // stream may follow. Stream 1 is the first that a client opens.
        sent(frame(headers, 0, 1, status("200") + block));
        while (sent(frame(continuation, 0, 1, block))) {
        }
        break;
    case Kind::Http2Interims:
        // Eight blocks make one interim answer: this one, six in the loop and a last that carries
        // endHeaders, about 120 KB. The client must then still wait for the final answer.
        while (sent(frame(headers, 0, 1, status("103") + block))) {
            for (int i = 0; i < 6 && open; ++i)
                sent(frame(continuation, 0, 1, block));
            sent(frame(continuation, endHeaders, 1, block));
        }
        break;
    case Kind::Http2Reset:
        sent(frame(headers, endHeaders, 1, status("200") + literal("content-length", "1000")));
        sent(frame(data, 0, 1, QByteArray(100, 'x')));
        // The client has the answer's first bytes before the reset comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The size is given because the text holds zero bytes, at which a plain C string would
        // end.
        sent(frame(resetStream, 0, 1, QByteArray("\0\0\0\2", 4))); // INTERNAL_ERROR
        break;
    default:
        break;
    }
    // Lowered before the wait below, so floods() can be 0 while the connection is still open.
    --m_flooding;
    // Open until the client is done with it.
    while (!m_closing && wire.receive(buffer, sizeof buffer) >= 0) {
    }
}

} // namespace tovrel::test

namespace tovrel::test {

void FloodServer::serveScript(FloodWire &wire) {
    QByteArray in;
    char buffer[4096];
    for (const QByteArray &answer : m_script) {
        // The next request's head; the client sends no body.
        qsizetype end = -1;
        // Bytes past one head stay in `in` and count towards the next request. The loop leaves
        // `end` negative only when the server is closing.
        while ((end = in.indexOf("\r\n\r\n")) < 0 && !m_closing) {
            const qint64 got = wire.receive(buffer, sizeof buffer);
            if (got < 0)
                return;
            in.append(buffer, got);
        }
        if (end < 0)
            return;
        in.remove(0, end + 4);
        ++m_answered;
        if (!wire.send(answer, m_closing))
            return;
    }
    // Open until the client is done with it.
    while (!m_closing && wire.receive(buffer, sizeof buffer) >= 0) {
    }
}

} // namespace tovrel::test
