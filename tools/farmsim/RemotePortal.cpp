/*
 * Serves one HTTP request per TLS connection, parsed by hand from the socket's bytes. serve()
 * gathers the bytes and refuses a bad head through refuseOnHead(); a complete request goes to
 * answer(), which writes the reply from handle(), keeps the socket as a stream watcher, or parks a
 * lease call until control() lets it go. pump() feeds the watchers from a timer and checks their
 * lease and token again on each tick. Tokens, watchers, held calls and the request log are plain
 * members without locks, so calls and timers belong on one thread.
 */
#include "RemotePortal.h"

#include "PhoneScreen.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QRegularExpression>
#include <QUrl>

#include <optional>
#include <variant>

namespace farmsim {

namespace {

constexpr char kPortalBoundary[] = "portalframe";
// Unsent bytes at which pump() starts skipping frames for a watcher, so a slow reader misses
// frames instead of using ever more memory.
constexpr qint64 kPortalBacklog = 4 * 1024 * 1024;
// Covers head and body together: a head of 1,000 bytes, blank line included, leaves 1,047,576 for
// the body.
constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

SimReply refuse(int status, const char *reason) {
    return SimReply::error(status, QString::fromLatin1(reason));
}

} // namespace

RemotePortal::RemotePortal(FarmState &state, Options options, QObject *parent)
    : QObject(parent), m_state(state), m_options(std::move(options)), m_server(new QSslServer(this)) {
    // An empty token must stay out of the set: bearer() gives an empty string for a request
    // without a bearer header, which would then count as known.
    for (const QString &token : m_options.tokens)
        if (!token.isEmpty())
            m_tokens.insert(token);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_options.certificate);
    config.setPrivateKey(m_options.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    m_server->setSslConfiguration(config);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // The queue is emptied each time, so connections that came together do not wait for
        // another signal.
        while (m_server->hasPendingConnections())
            if (auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection()))
                serve(socket);
    });
    // Ticks run whether or not anyone watches, so m_frameNo counts ticks and not frames sent.
    m_pump.setInterval(100);
    connect(&m_pump, &QTimer::timeout, this, &RemotePortal::pump);
    m_pump.start();
}

// Binds to the loopback address only, so callers on other machines need something that forwards to
// it. Port 0 lets the system choose; the port really bound is returned.
quint16 RemotePortal::listen(quint16 port) {
    return m_server->listen(QHostAddress::LocalHost, port) ? m_server->serverPort() : 0;
}

namespace {

// Every element of a header's list, however many of the head's lines give
// it; empty ones are no elements.
QList<QByteArray> elements(const QList<QByteArray> &lines, const QByteArray &name) {
    QList<QByteArray> found;
    // Starts at 1 because the first entry is the request line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0 || lines[i].left(colon).trimmed().toLower() != name)
            continue;
        // "5, 5" in one header and "5" in two headers both give two elements, so bodyLength() sees
        // repeats either way.
        for (const QByteArray &element : lines[i].mid(colon + 1).split(','))
            if (!element.trimmed().isEmpty())
                found.append(element.trimmed());
    }
    return found;
}

// The length a request's head gives its body, or the refusal of a head
// whose body's end cannot be told one way: chunks (the portal's callers
// send their small bodies with a length), a length that is no number, or
// lengths that differ.
std::variant<qint64, SimReply> bodyLength(const QList<QByteArray> &lines) {
    if (!elements(lines, "transfer-encoding").isEmpty())
        return refuse(411, "length_required");
    const QList<QByteArray> lengths = elements(lines, "content-length");
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    for (const QByteArray &length : lengths) {
        // Checked by pattern because toLongLong() would also take a sign, as in "+5" or "-5".
        if (!digits.match(QLatin1String(length)).hasMatch())
            return refuse(400, "bad_content_length");
        // Compared as text, so "7" and "07" conflict although the numbers agree.
        if (length != lengths.constFirst())
            return refuse(400, "conflicting_content_length");
    }
    // Past any bound, and past what 64 bits hold.
    if (!lengths.isEmpty() && lengths.constFirst().size() > 18)
        return refuse(413, "too_large");
    // At most 18 digits get here, and 999999999999999999 fits a qint64, so neither this conversion
    // nor adding the head's size in serve() can overflow. No length means no body.
    return lengths.isEmpty() ? qint64(0) : lengths.constFirst().toLongLong();
}

} // namespace

// Reads one request over as many readyRead signals as it takes. The handler holds buffer, head and
// length through shared pointers, so they last from one signal to the next. With a length of 10, a
// head that arrives with 4 body bytes leaves 4 in the buffer and waits; the next 6 complete it and
// answer() runs.
void RemotePortal::serve(QSslSocket *socket) {
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A request that stops arriving is ended: held open, it kept its
    // connection for good. So is one refused before its body, once the
    // client has had that long to read the answer.
    auto *pause = new QTimer(socket);
    pause->setSingleShot(true);
    pause->setInterval(m_options.pauseLimitMs);
    connect(pause, &QTimer::timeout, socket, [socket] { socket->abort(); });
    // Started before any byte arrives, so a client that connects and stays silent is ended too.
    pause->start();
    auto buffer = std::make_shared<QByteArray>();
    auto head = std::make_shared<std::optional<Request>>();
    auto length = std::make_shared<qint64>(0);
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer, head, length, pause] {
        // Each arrival starts the limit afresh: it bounds the silence between arrivals, not the
        // whole request.
        pause->start();
        buffer->append(socket->readAll());
        // Catches a head that does not end, or more bytes than were announced. It closes without
        // an answer, unlike the check of the announced length below.
        if (buffer->size() > kMaxRequestBytes) {
            socket->abort();
            return;
        }
        // The head is parsed once; later signals go straight to the body check.
        if (!*head) {
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            // Splitting at line feeds leaves a carriage return on the lines, which the trimming
            // here and in elements() takes off.
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            if (start.size() != 3) {
                refuseOnHead(socket, pause, refuse(400, "bad request line"));
                return;
            }
            Request request;
            request.method = start[0];
            // Parsing it as a URL drops a query: "/api/devices?x=1" gives "/api/devices".
            request.path = QUrl(QString::fromLatin1(start[1])).path();
            // A header given twice keeps its last value here, which is why bodyLength() reads the
            // raw lines instead of this table.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            std::variant<qint64, SimReply> announced = bodyLength(lines);
            if (auto *refusal = std::get_if<SimReply>(&announced)) {
                refuseOnHead(socket, pause, *refusal);
                return;
            }
            *length = std::get<qint64>(announced);
            if (headerEnd + 4 + *length > kMaxRequestBytes) {
                refuseOnHead(socket, pause, refuse(413, "too_large"));
                return;
            }
            // A caller the portal does not know is answered before its body
            // comes: read first, a body nobody wants held the connection.
            if (!m_tokens.contains(bearer(request))) {
                // Recorded here because answer() is not reached; the logged body is empty.
                record(request);
                refuseOnHead(socket, pause, refuse(401, "unauthorized"));
                return;
            }
            // From here on the buffer holds body bytes only.
            buffer->remove(0, headerEnd + 4);
            *head = std::move(request);
        }
        if (buffer->size() < *length)
            return; // more to come
        Request request = std::move(**head);
        // Bytes past the announced length are dropped, since the connection carries a single
        // request.
        request.body = buffer->left(*length);
        buffer->clear();
        // The limit must not run on: a stream or a held lease call keeps its socket long after the
        // request is complete.
        pause->stop();
        // The stored head has been moved from, so this handler must not run again.
        disconnect(socket, &QSslSocket::readyRead, this, nullptr);
        answer(socket, request);
    });
}

void RemotePortal::refuseOnHead(QSslSocket *socket, QTimer *pause, const SimReply &reply) {
    // Closed under bytes it has not read, the connection would be reset,
    // and a client still sending its body could lose the answer with it:
    // what comes after the answer is read and dropped until the client
    // closes, or the pause limit ends the connection.
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    connect(socket, &QSslSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->readAll();
    // send() and not write(), which would start closing the connection at once.
    send(socket, reply);
    pause->start();
}

void RemotePortal::record(const Request &request) {
    m_requests.append(QJsonObject{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                                  {QStringLiteral("path"), request.path},
                                  {QStringLiteral("host"), QString::fromUtf8(request.header("host"))},
                                  {QStringLiteral("authorization"), QString::fromUtf8(request.header("authorization"))},
                                  {QStringLiteral("lease"), QString::fromUtf8(request.header("x-portal-lease"))},
                                  {QStringLiteral("body"), QString::fromUtf8(request.body)}});
    // Drops the oldest entries, so the log control() returns stays bounded.
    while (m_requests.size() > 500)
        m_requests.removeFirst();
}

// The scheme is matched with its case and one space; anything else gives an empty string, which
// the token set does not hold.
QString RemotePortal::bearer(const Request &request) {
    const QByteArray auth = request.header("authorization");
    return auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
}

// Decides what becomes of the socket: write() closes it after the reply, while a stream or a held
// lease call keeps it open.
void RemotePortal::answer(QSslSocket *socket, const Request &request) {
    record(request);
    // A token may have been revoked while the body came.
    if (!m_tokens.contains(bearer(request))) {
        write(socket, refuse(401, "unauthorized"));
        return;
    }
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (request.method == "GET" && parts.size() == 2 && parts[0] == QLatin1String("stream")) {
        startStream(socket, request, parts[1]);
        return;
    }
    if (m_holdLeases && parts.size() == 4 && parts[3] == QLatin1String("lease")) {
        // Kept with a guarded pointer, as the client may hang up before control() releases the
        // call.
        m_heldLeases.append({socket, request});
        return;
    }
    write(socket, handle(request));
}

// Builds a reply without touching a socket, so answer() and control() can both use it.
// "/api/devices" splits into 2 parts and "/api/devices/k1/tap" into 4; empty parts are skipped, so
// a trailing slash changes nothing.
SimReply RemotePortal::handle(const Request &request) {
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts[0] != QLatin1String("api") || parts[1] != QLatin1String("devices"))
        return refuse(404, "not_found");
    if (parts.size() == 2) {
        if (request.method != "GET")
            return refuse(405, "method_not_allowed");
        QJsonArray devices;
        for (const QString &key : m_state.keys())
            if (const SimPhone *p = m_state.phone(key))
                devices.append(QJsonObject{{QStringLiteral("key"), p->key},
                                           {QStringLiteral("name"), p->name},
                                           {QStringLiteral("status"), p->status}});
        return SimReply::json(QJsonObject{{QStringLiteral("devices"), devices}});
    }
    if (parts.size() != 4 || request.method != "POST")
        return refuse(404, "not_found");
    const SimPhone *known = m_state.phone(parts[2]);
    if (!known)
        return refuse(404, "no_such_device");
    const QString key = known->key;
    const QString verb = parts[3];
    // A body that is no JSON object is not refused here: it reads as an empty object, and its
    // fields take their defaults.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    LeaseTable &leases = m_state.leases();
    const QString leaseId = body.value(QLatin1String("lease_id")).toString();
    if (verb == QLatin1String("lease")) {
        const std::optional<LeaseTable::Grant> grant = leases.claim(key);
        if (!grant)
            return refuse(409, "in_use");
        return SimReply::json(QJsonObject{{QStringLiteral("lease_id"), grant->leaseId},
                                          {QStringLiteral("epoch"), double(grant->epoch)},
                                          {QStringLiteral("ttl"), grant->ttlS}});
    }
    if (verb == QLatin1String("heartbeat")) {
        // The caller sends only its lease id, so the epoch for the heartbeat comes from the
        // current grant, once the ids agree.
        const std::optional<LeaseTable::Grant> current = leases.current(key);
        if (!current || current->leaseId != leaseId || !leases.heartbeat(key, leaseId, current->epoch))
            return refuse(409, "lease_lost");
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (verb == QLatin1String("release")) {
        if (!leases.release(key, leaseId))
            return refuse(409, "lease_lost");
        return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    static const QStringList gestures{QStringLiteral("tap"), QStringLiteral("swipe"), QStringLiteral("type"),
                                      QStringLiteral("home")};
    // Must come before gesture(), whose last branch takes whatever is not tap, swipe or type as
    // home.
    if (!gestures.contains(verb))
        return refuse(404, "not_found");
    return gesture(key, verb, body);
}

SimReply RemotePortal::gesture(const QString &key, const QString &action, const QJsonObject &body) {
    const std::optional<LeaseTable::Grant> current = m_state.leases().current(key);
    if (!current)
        return refuse(409, "lease_lost");
    if (current->leaseId != body.value(QLatin1String("lease_id")).toString())
        return refuse(403, "not_your_lease");
    if (wholeNumber(body.value(QLatin1String("epoch"))) != current->epoch)
        return refuse(409, "fenced");
    // Used up only by gestures that passed the lease checks above: set to 2, it refuses the next
    // two and lets the third through.
    if (m_sessionStarting > 0) {
        --m_sessionStarting;
        return refuse(409, "session_starting");
    }
    Touch touch;
    touch.source = QStringLiteral("portal");
    // A coordinate that is missing or no number is passed on as -1.
    auto number = [&body](const char *name) { return body.value(QLatin1String(name)).toDouble(-1); };
    if (action == QLatin1String("tap")) {
        touch.kind = QStringLiteral("tap");
        touch.x = number("x");
        touch.y = number("y");
    } else if (action == QLatin1String("swipe")) {
        touch.kind = QStringLiteral("swipe");
        touch.x = number("x0");
        touch.y = number("y0");
        touch.x2 = number("x1");
        touch.y2 = number("y1");
    } else if (action == QLatin1String("type")) {
        touch.kind = QStringLiteral("keys");
        touch.text = body.value(QLatin1String("text")).toString();
    } else {
        touch.kind = QStringLiteral("home");
    }
    m_state.recordInput(key, touch);
    return SimReply::json(QJsonObject{{QStringLiteral("ok"), true}});
}

// Sends only the response's head and leaves the parts to pump(). No length is given, so the body
// ends when the connection closes.
void RemotePortal::startStream(QSslSocket *socket, const Request &request, const QString &key) {
    const std::optional<LeaseTable::Grant> current = m_state.leases().current(key);
    const QString lease = QString::fromUtf8(request.header("x-portal-lease"));
    if (!m_state.phone(key)) {
        write(socket, refuse(404, "no_such_device"));
        return;
    }
    if (!current || lease.isEmpty() || current->leaseId != lease) {
        write(socket, refuse(403, "not_your_lease"));
        return;
    }
    const QByteArray auth = request.header("authorization");
    socket->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=") +
                  kPortalBoundary + "\r\nCache-Control: no-cache, no-store\r\nConnection: close\r\n\r\n");
    // answer() has already matched the 7 characters of "Bearer ", so the rest is the token, which
    // pump() needs to notice a revocation.
    m_watchers.append({socket, key, lease, QString::fromUtf8(auth.mid(7))});
}

void RemotePortal::pump() {
    ++m_frameNo;
    // Frames made in this tick, by phone: three watchers of one phone cost one drawing and
    // encoding.
    QHash<QString, QByteArray> frames;
    // Backwards, so that removing an entry does not shift those still to be visited.
    for (qsizetype i = m_watchers.size() - 1; i >= 0; --i) {
        Watcher &w = m_watchers[i];
        if (!w.socket || w.socket->state() != QAbstractSocket::ConnectedState) {
            m_watchers.removeAt(i);
            continue;
        }
        // A stream lives as long as its lease and its token.
        const std::optional<LeaseTable::Grant> current = m_state.leases().current(w.key);
        const SimPhone *phone = m_state.phone(w.key);
        if (!current || current->leaseId != w.leaseId || !m_tokens.contains(w.token) || !phone || !phone->connected) {
            w.socket->disconnectFromHost();
            m_watchers.removeAt(i);
            continue;
        }
        if (!frames.contains(w.key))
            frames.insert(w.key, PhoneScreen::streamFrame(*phone, m_state.frame(w.key, m_frameNo)));
        const QByteArray &jpeg = frames[w.key];
        // A watcher this far behind misses the frame as a whole; no part is cut short, so the
        // multipart stream stays readable.
        if (w.socket->bytesToWrite() < kPortalBacklog)
            w.socket->write(QByteArray("--") + kPortalBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                            QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n");
    }
}

// Applies whichever fields a POST carries, then returns the state they leave; another method only
// reads it.
SimReply RemotePortal::control(const QString &method, const QJsonObject &body) {
    if (method == QLatin1String("POST")) {
        if (body.contains(QLatin1String("revoke")))
            m_tokens.remove(body.value(QLatin1String("revoke")).toString());
        if (body.contains(QLatin1String("sessionStarting")))
            m_sessionStarting = body.value(QLatin1String("sessionStarting")).toInt();
        if (body.contains(QLatin1String("expire")))
            m_state.leases().expire(body.value(QLatin1String("expire")).toString());
        if (body.contains(QLatin1String("refuseFrames")))
            m_state.setRefusedFrames(body.value(QLatin1String("refuseFrames")).toString(), true);
        if (body.contains(QLatin1String("showFrames")))
            m_state.setRefusedFrames(body.value(QLatin1String("showFrames")).toString(), false);
        if (body.value(QLatin1String("clear")).toBool())
            m_requests = QJsonArray();
        if (body.contains(QLatin1String("holdLeases"))) {
            m_holdLeases = body.value(QLatin1String("holdLeases")).toBool();
            if (!m_holdLeases) {
                // Taken out of the member first, so the count returned below is 0. The calls are
                // answered in order of arrival, against the leases as they stand now.
                const auto held = std::exchange(m_heldLeases, {});
                for (const auto &[socket, request] : held)
                    if (socket)
                        write(socket, handle(request));
            }
        }
    }
    QJsonArray tokens;
    for (const QString &t : m_tokens)
        tokens.append(t);
    return SimReply::json(QJsonObject{{QStringLiteral("requests"), m_requests},
                                      {QStringLiteral("tokens"), tokens},
                                      {QStringLiteral("sessionStarting"), m_sessionStarting},
                                      {QStringLiteral("heldLeases"), int(m_heldLeases.size())},
                                      {QStringLiteral("frameNo"), qint64(m_frameNo)}});
}

// Leaves the connection open, which refuseOnHead() needs. The body is made first because the head
// states its size.
void RemotePortal::send(QSslSocket *socket, const SimReply &reply) {
    const QByteArray body = reply.bytes();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Portal\r\nContent-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
}

void RemotePortal::write(QSslSocket *socket, const SimReply &reply) {
    send(socket, reply);
    // Closes only after pending bytes are written, so the reply is not lost.
    socket->disconnectFromHost();
}

} // namespace farmsim
