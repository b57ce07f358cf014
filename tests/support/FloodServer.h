#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace tovrel::test {

class FloodWire;

// A peer that floods, from threads of its own with blocking sockets, so
// that it sends at the full speed of the loopback whatever the test's
// threads do. A GET of "/flood" (or the path given) gets a status line and
// then, as fast as the client takes it, either header lines of a kilobyte
// each (Headers: the headers never end) or a chunked body in chunks of a
// megabyte (Chunked: the body never ends), until stop() or until `cap`
// bytes went; the connection then closes. SlowReader turns it round: a
// request to the path has its body read slowly (16 MB a second at most,
// through a small receive buffer) and is then answered 200 "stored". Any other path
// is answered at once: 200 with the body "ok". Over TLS when given a
// certificate (for 127.0.0.1).
//
// The Http2 kinds speak HTTP/2 (over TLS, offered as "h2", which libcurl
// takes) and answer every request alike, whatever its path:
// Http2Continuations sends the answer's header block in frames of 16 KB
// that never end it; Http2Interims sends interim answers (103) of 120 KB
// of headers each, one after another, and never the answer itself;
// Http2Reset answers 200 with a length of 1,000 bytes, sends 100 and then
// resets the stream.
//
// Scripted answers the requests of a connection in turn with the answers
// it was made with, each byte for byte, and keeps the connection open after
// each (requests past the last are not answered): a peer that keeps its
// connection alive between a redirect and the answer it leads to.
//
// Loopback only; what the floods may send is capped, so a client that
// reads without a bound cannot take the machine's memory.
class FloodServer {
public:
    enum class Kind { Headers, Chunked, SlowReader, Http2Continuations, Http2Interims, Http2Reset, Scripted };
    struct Tls {
        QSslCertificate certificate;
        QSslKey key;
    };

    // `flooded`: the path whose requests are flooded.
    explicit FloodServer(Kind kind, qint64 cap = qint64(1) << 30, QByteArray flooded = "/flood",
                         std::optional<Tls> tls = std::nullopt);
    // A Scripted peer.
    explicit FloodServer(QList<QByteArray> answers, std::optional<Tls> tls = std::nullopt);
    ~FloodServer();
    FloodServer(const FloodServer &) = delete;
    FloodServer &operator=(const FloodServer &) = delete;

    bool listening() const { return m_port != 0; }
    // "http://127.0.0.1:<port>/<path>", or https with a certificate
    QUrl url(const QString &path) const;

    // Bytes sent by floods so far, and how many floods are sending now.
    qint64 sentBytes() const { return m_sent.load(); }
    int floods() const { return m_flooding.load(); }
    bool flooding() const { return floods() > 0; }
    // Requests answered with "ok" (Scripted: with an answer of its own).
    int answered() const { return m_answered.load(); }
    // Ends every flood, and those that would start later: "/flood" is then
    // answered with "ok" like any other path, until resume().
    void stop() { m_stopped = true; }
    void resume() { m_stopped = false; }

private:
    FloodServer(Kind kind, qint64 cap, QByteArray flooded, std::optional<Tls> tls, QList<QByteArray> script);
    void accept();
    void serve(int socket);
    bool http2() const;
    void serveHttp2(FloodWire &wire);
    void serveScript(FloodWire &wire);

    const Kind m_kind;
    const std::optional<Tls> m_tls;
    const qint64 m_cap;
    const QByteArray m_flooded;
    const QList<QByteArray> m_script;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_flooding{0};
    std::atomic<int> m_answered{0};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_closing{false};
    std::thread m_accepting;
    std::vector<std::thread> m_serving; // the accepting thread's only
};

} // namespace tovrel::test
