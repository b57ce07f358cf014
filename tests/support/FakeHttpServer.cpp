/*
 * Answers real HTTP requests over loopback with scripted replies, good or deliberately broken, so
 * that a client can be tested against them. Bytes are gathered per socket in m_buffers until a
 * request is whole; it is then recorded, announced by requestReceived, matched to a reply by
 * choose() and sent by answer(). The reply's mode decides how the connection goes on: answered and
 * closed, cut short, left hanging, fed slowly, flooded, or parked in m_held until releaseHeld().
 * Sockets and timers drive it all, so the server's thread must run an event loop while a client
 * waits.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace tovrel::test {

bool FakeHttpRequest::hasHeader(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The first match wins. An absent header and an empty one both give an empty value; hasHeader()
// tells them apart.
QByteArray FakeHttpRequest::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

FakeHttpReply FakeHttpReply::json(int status, const QJsonValue &value) {
    FakeHttpReply r;
    r.status = status;
    // QJsonDocument cannot hold a top-level scalar; wrap and cut.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts the array's brackets off: 42 is written as [42], four bytes, and the two from index 1
    // are kept.
    r.body = wrapped.mid(1, wrapped.size() - 2);
    r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return r;
}

FakeHttpReply FakeHttpReply::raw(int status, QByteArray body, QByteArray contentType) {
    FakeHttpReply r;
    r.status = status;
    r.body = std::move(body);
    if (!contentType.isEmpty())
        r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    return r;
}

// Hold replaces whatever mode the answer had, and releaseHeld() sets Respond, so a dripped or
// truncated answer that is held goes out whole.
FakeHttpReply FakeHttpReply::held(FakeHttpReply answer) {
    answer.mode = Mode::Hold;
    return answer;
}

FakeHttpReply FakeHttpReply::drop() {
    FakeHttpReply r;
    r.mode = Mode::Drop;
    return r;
}

FakeHttpReply FakeHttpReply::truncated(FakeHttpReply answer, qsizetype sentBytes) {
    answer.mode = Mode::Truncate;
    answer.sentBytes = sentBytes;
    return answer;
}

FakeHttpReply FakeHttpReply::stalled(FakeHttpReply answer, qsizetype sentBytes) {
    answer.mode = Mode::Stall;
    answer.sentBytes = sentBytes;
    return answer;
}

FakeHttpReply FakeHttpReply::dripped(FakeHttpReply answer, qsizetype bytes, std::chrono::milliseconds every) {
    answer.mode = Mode::Drip;
    // At least one byte a step: with 0, drip() would never advance through the body and never
    // close the connection.
    answer.dripBytes = std::max<qsizetype>(bytes, 1);
    answer.dripEvery = every;
    return answer;
}

// Without a Content-Length the client learns the body's end only from the connection closing. The
// mode is kept, so this combines with the other makers.
FakeHttpReply FakeHttpReply::unannounced(FakeHttpReply answer) {
    answer.announceLength = false;
    return answer;
}

FakeHttpReply FakeHttpReply::flood(int status, QByteArray piece) {
    FakeHttpReply r = raw(status, std::move(piece));
    r.mode = Mode::Flood;
    r.announceLength = false;
    return r;
}

FakeHttpReply FakeHttpReply::verbatim(QByteArray wire) {
    FakeHttpReply r;
    r.mode = Mode::Verbatim;
    r.body = std::move(wire);
    return r;
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer() {
    close();
}

bool FakeHttpServer::listen() {
    // Port 0 lets the system pick a free one, so port() and baseUrl() are of use only after this
    // has succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const {
    return m_server->serverPort();
}

QUrl FakeHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

void FakeHttpServer::close() {
    m_server->close();
    // The sockets are copied out and the map emptied first, because abort() can emit disconnected
    // at once, and that handler removes from m_buffers.
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    m_held.clear();
    for (QTcpSocket *s : sockets) {
        s->abort();
        s->deleteLater();
    }
}

void FakeHttpServer::enqueue(const QString &path, FakeHttpReply reply) {
    m_queued[path].append(std::move(reply));
}

void FakeHttpServer::setDefault(const QString &path, FakeHttpReply reply) {
    m_defaults.insert(path, std::move(reply));
}

void FakeHttpServer::setHandler(Handler handler) {
    m_handler = std::move(handler);
}

QList<FakeHttpRequest> FakeHttpServer::requestsFor(const QString &path) const {
    QList<FakeHttpRequest> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

int FakeHttpServer::count(const QString &path) const {
    return int(requestsFor(path).size());
}

int FakeHttpServer::heldCount() const {
    int n = 0;
    // A held socket whose client has gone is deleted and its QPointer turns null, so it no longer
    // counts.
    for (const auto &h : m_held)
        if (h.first)
            ++n;
    return n;
}

void FakeHttpServer::releaseHeld() {
    auto held = std::move(m_held);
    m_held.clear();
    for (auto &h : held) {
        if (!h.first)
            continue;
        // Left at Hold, the reply would just be parked again by answer().
        h.second.mode = FakeHttpReply::Mode::Respond;
        answer(h.first, h.second);
    }
}

void FakeHttpServer::onNewConnection() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // Deferred, since the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

// Runs for each arriving chunk and returns early until the request is whole, so a request split
// over several packets is still handled once.
void FakeHttpServer::onReadyRead(QTcpSocket *socket) {
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    FakeHttpRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    request.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    request.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // With headEnd at 100 and a Content-Length of 20, nothing is answered before 124 bytes are in.
    // Without that header the length is 0 and the blank line completes the request.
    if (buffer.size() < headEnd + 4 + length)
        return; // the body is still arriving
    request.body = buffer.mid(headEnd + 4, length);
    // Emptied before the signal: a slot may call close(), which drops the map entry this reference
    // points into.
    buffer.clear();

    m_requests.append(request);
    Q_EMIT requestReceived(request);
    answer(socket, choose(request));
}

// Queued replies go first, each used once, then the path's default, then the handler, then a 404.
// With two replies queued and a default set, the third request gets the default; the handler is
// not asked for a path that has one.
FakeHttpReply FakeHttpServer::choose(const FakeHttpRequest &request) {
    auto queued = m_queued.find(request.path);
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    const auto fallback = m_defaults.constFind(request.path);
    if (fallback != m_defaults.cend())
        return *fallback;
    if (m_handler) {
        if (std::optional<FakeHttpReply> r = m_handler(request))
            return *r;
    }
    return FakeHttpReply::json(404, QJsonObject{{QStringLiteral("error"), QStringLiteral("no route")}});
}

void FakeHttpServer::answer(QTcpSocket *socket, const FakeHttpReply &reply) {
    // Hold, Drop and Verbatim leave before the delay is looked at; a held reply's delay starts
    // when it is released.
    switch (reply.mode) {
    case FakeHttpReply::Mode::Hold:
        m_held.append({QPointer<QTcpSocket>(socket), reply});
        return;
    case FakeHttpReply::Mode::Drop:
        socket->abort();
        return;
    case FakeHttpReply::Mode::Verbatim:
        socket->write(reply.body);
        socket->disconnectFromHost();
        return;
    case FakeHttpReply::Mode::Respond:
    case FakeHttpReply::Mode::Truncate:
    case FakeHttpReply::Mode::Stall:
    case FakeHttpReply::Mode::Drip:
    case FakeHttpReply::Mode::Flood:
        break;
    }
    if (reply.delay.count() > 0) {
        FakeHttpReply now = reply;
        // Zeroed in the copy, or the second call would start the timer again instead of answering.
        now.delay = std::chrono::milliseconds(0);
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delay, this, [this, guard, now] {
            if (guard)
                answer(guard, now);
        });
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Fake\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (reply.announceLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (reply.mode == FakeHttpReply::Mode::Drip) {
        socket->write(out);
        drip(socket, reply, 0);
        return;
    }
    if (reply.mode == FakeHttpReply::Mode::Flood) {
        socket->write(out);
        flood(socket, reply.body);
        return;
    }
    if (reply.mode == FakeHttpReply::Mode::Respond) {
        out += reply.body;
        socket->write(out);
        socket->disconnectFromHost();
        return;
    }
    // Content-Length, when announced, still gives the full body: with 100 bytes and sentBytes 10
    // the client is promised 100 and gets 10.
    out += reply.body.left(reply.sentBytes);
    socket->write(out);
    if (reply.mode == FakeHttpReply::Mode::Truncate)
        socket->disconnectFromHost();
    // A stalled connection stays open; close() ends it.
}

// Sends one piece and schedules the next, closing one interval after the last. A body of 2000
// bytes at 1 byte every 50 ms takes 100 seconds.
void FakeHttpServer::drip(QTcpSocket *socket, const FakeHttpReply &reply, qsizetype from) {
    if (from >= reply.body.size()) {
        socket->disconnectFromHost();
        return;
    }
    const QByteArray piece = reply.body.mid(from, reply.dripBytes);
    socket->write(piece);
    m_streamed += piece.size();
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.dripEvery, this, [this, guard, reply, next = from + piece.size()] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            drip(guard, reply, next);
    });
}

void FakeHttpServer::flood(QTcpSocket *socket, const QByteArray &piece) {
    // Stops a client that reads without end at 1 GiB. m_streamed is shared by all connections and
    // counts dripped bytes too.
    constexpr qint64 limit = qint64(1) << 30;
    const QByteArray unit = piece.isEmpty() ? QByteArray(64 * 1024, 'x') : piece;
    // Topped up as the client reads: what the client refuses stays unsent.
    auto topUp = [this, socket, unit] {
        // Keeps about four units waiting in the socket, 256 KiB for 64 KiB pieces, so m_streamed
        // runs only a little ahead of what the system took.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * unit.size() &&
               m_streamed < limit) {
            socket->write(unit);
            m_streamed += unit.size();
        }
    };
    // The socket is the context object, so the connection ends with it and topUp never runs on a
    // deleted socket.
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

} // namespace tovrel::test
