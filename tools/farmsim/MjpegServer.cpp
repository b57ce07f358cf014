/*
 * Accepts watchers, waits for each one's request header, answers it once and from then on writes
 * every frame to it as a multipart part. The client list ties the steps together: accept() adds an
 * entry, readRequest() marks it as streaming, and send() writes to marked entries only. Entries of
 * closed connections stay until watchers() or closeAll() removes them.
 */
#include "MjpegServer.h"

namespace farmsim {

namespace {
constexpr char kBoundary[] = "farmsimframe";
constexpr qint64 kMaxBacklog = 4 * 1024 * 1024;
} // namespace

MjpegServer::MjpegServer(QObject *parent) : QTcpServer(parent) {
    connect(this, &QTcpServer::newConnection, this, &MjpegServer::accept);
}

MjpegServer::~MjpegServer() { closeAll(); }

void MjpegServer::accept() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *s = nextPendingConnection()) {
        m_clients.append({s, {}, false});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { readRequest(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        // Bytes that came in before the connect above would raise no further signal.
        readRequest(s);
    }
}

void MjpegServer::readRequest(QTcpSocket *socket) {
    for (Client &c : m_clients) {
        if (c.socket != socket || c.streaming)
            continue;
        c.request += socket->readAll();
        // Caps what a client can make the server hold before its header is complete.
        if (c.request.size() > 16384) {
            socket->abort();
            return;
        }
        // The header may arrive in pieces; they gather in c.request until the blank line.
        if (!c.request.contains("\r\n\r\n"))
            return;
        c.streaming = true;
        socket->write(QByteArray("HTTP/1.1 200 OK\r\n"
                                 "Content-Type: multipart/x-mixed-replace; boundary=")
                      + kBoundary
                      + "\r\nCache-Control: no-cache, no-store\r\nPragma: no-cache\r\nConnection: close\r\n\r\n");
        return;
    }
}

int MjpegServer::watchers() {
    // The socket pointer turns null once deleteLater() has run, so it is tested before the state.
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [](const Client &c) { return !c.socket || c.socket->state() != QAbstractSocket::ConnectedState; }),
                    m_clients.end());
    int n = 0;
    for (const Client &c : m_clients)
        n += c.streaming ? 1 : 0;
    return n;
}

void MjpegServer::send(const QByteArray &jpeg) {
    const QByteArray part = QByteArray("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: "
        + QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
    for (Client &c : m_clients) {
        // A watcher that cannot keep up skips frames instead of piling them up.
        if (c.streaming && c.socket && c.socket->bytesToWrite() < kMaxBacklog)
            c.socket->write(part);
    }
}

void MjpegServer::closeAll() {
    for (Client &c : m_clients)
        if (c.socket)
            c.socket->abort();
    m_clients.clear();
}

} // namespace farmsim
