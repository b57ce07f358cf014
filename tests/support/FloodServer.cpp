#include "FloodServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrel::test {

namespace {

// Waits up to a twentieth of a second for `events` on `socket`.
bool ready(int socket, short events) {
    pollfd p{socket, events, 0};
    return ::poll(&p, 1, 50) > 0 && (p.revents & events);
}

bool sendAll(int socket, const QByteArray &bytes, const std::atomic<bool> &stopped) {
    qsizetype from = 0;
    while (from < bytes.size()) {
        if (stopped)
            return false;
        if (!ready(socket, POLLOUT))
            continue;
        const ssize_t sent = ::send(socket, bytes.constData() + from, size_t(bytes.size() - from), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        from += sent;
    }
    return true;
}

} // namespace

FloodServer::FloodServer(Kind kind, qint64 cap, QByteArray flooded)
    : m_kind(kind), m_cap(cap), m_flooded(std::move(flooded)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_accepting = std::thread([this] { accept(); });
}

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

QUrl FloodServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path));
}

void FloodServer::accept() {
    while (!m_closing) {
        if (!ready(m_listener, POLLIN))
            continue;
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket >= 0)
            m_serving.emplace_back([this, socket] { serve(socket); });
    }
}

void FloodServer::serve(int socket) {
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n") && !m_closing) {
        if (!ready(socket, POLLIN))
            continue;
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, got);
    }
    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1).split('?').value(0);
    if (!request.startsWith("GET ") || path != m_flooded || m_stopped) {
        if (request.contains("\r\n\r\n")) {
            ++m_answered;
            sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", m_closing);
        }
        ::shutdown(socket, SHUT_WR);
        ::close(socket);
        return;
    }
    ++m_flooding;
    const bool headers = m_kind == Kind::Headers;
    const QByteArray unit =
        headers ? "X-Flood: " + QByteArray(1012, 'h') + "\r\n" : "100000\r\n" + QByteArray(1 << 20, 'c') + "\r\n";
    bool open = sendAll(socket,
                        headers ? QByteArray("HTTP/1.1 200 OK\r\n")
                                : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                             "Transfer-Encoding: chunked\r\n\r\n"),
                        m_stopped);
    // Header lines go out many at a time, as fast as the socket takes them.
    const QByteArray burst = headers ? unit.repeated(64) : unit;
    while (open && !m_stopped && m_sent.load() < m_cap) {
        open = sendAll(socket, burst, m_stopped);
        if (open)
            m_sent += burst.size();
    }
    --m_flooding;
    ::close(socket);
}

} // namespace tovrel::test
