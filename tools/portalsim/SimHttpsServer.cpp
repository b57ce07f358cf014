#include "SimHttpsServer.h"

#include "SimChunkedBody.h"
#include "SimFaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

SimHttpsServer::SimHttpsServer(QSslCertificate certificate, QSslKey key, SimFaults &faults, Handler handler,
                               QObject *parent)
    : QObject(parent), m_server(new QSslServer(this)), m_faults(faults), m_handler(std::move(handler)) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    m_server->setSslConfiguration(config);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_server->hasPendingConnections()) {
            if (auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection()))
                serve(socket);
        }
    });
}

bool SimHttpsServer::listen(quint16 port) {
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 SimHttpsServer::port() const {
    return m_server->serverPort();
}

QString SimHttpsServer::errorString() const {
    return m_server->errorString();
}

namespace {
SimResponse notStored(const QFile &file) {
    return SimResponse::refusal(507, QStringLiteral("The body could not be stored: ") + file.errorString());
}

SimResponse tooLarge(qint64 limit) {
    return SimResponse::refusal(413, QStringLiteral("The body is larger than the ") + QString::number(limit) +
                                         QStringLiteral(" bytes this address takes."));
}

// The elements of a header's list, however many times it was given; empty
// ones are no elements.
void addElements(QList<QByteArray> &list, const QByteArray &value) {
    for (const QByteArray &element : value.split(','))
        if (!element.trimmed().isEmpty())
            list.append(element.trimmed());
}
} // namespace

struct SimHttpsServer::Connection {
    QByteArray head;       // until the headers' end has come
    SimRequest request;
    QTimer *pause = nullptr; // started again by every read until the request is whole
    bool inBody = false;     // the head has come; what follows is body
    qint64 limit = 0;        // the body's bound
    qint64 remaining = 0;    // of a body by Content-Length: bytes still to come
    std::optional<SimChunkedBody> chunked;
    qint64 received = 0;     // body bytes kept
    std::unique_ptr<QTemporaryFile> file; // a streamed body
    std::unique_ptr<QCryptographicHash> hash;
    bool answered = false;
};

void SimHttpsServer::streamBodies(const QByteArray &method, const QString &prefix, qint64 limit, const QString &folder,
                                  Wanted wanted) {
    m_streamed.append({method, prefix, limit, folder, std::move(wanted)});
}

void SimHttpsServer::serve(QSslSocket *socket) {
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Unbounded, the socket takes in whatever the client has sent before it
    // is read: many megabytes of a fast upload.
    socket->setReadBufferSize(readBufferBytes);
    // Dropped with the socket: a body file of a request that broke off goes too.
    auto c = std::make_shared<Connection>();
    // Held open, a request that stops coming would keep its connection, its
    // buffers and its body file for good.
    c->pause = new QTimer(socket);
    c->pause->setSingleShot(true);
    c->pause->setInterval(m_pauseLimitMs);
    connect(c->pause, &QTimer::timeout, this, [this, socket, c] {
        if (c->answered)
            return;
        refuse(socket, *c,
               SimResponse::refusal(408, QStringLiteral("The request stopped arriving: nothing came for ") +
                                             QString::number(m_pauseLimitMs / 1000.0) + QStringLiteral(" seconds.")),
               false);
    });
    connect(socket, &QSslSocket::readyRead, this, [this, socket, c] {
        const QByteArray data = socket->readAll();
        if (c->answered)
            return; // one request per connection: nothing after it is read
        c->pause->start();
        if (c->inBody) {
            take(socket, *c, data);
            return;
        }
        c->head.append(data);
        const qsizetype headerEnd = c->head.indexOf("\r\n\r\n");
        if ((headerEnd < 0 && c->head.size() > maxHeaderBytes) || headerEnd > maxHeaderBytes) {
            c->answered = true;
            c->pause->stop();
            socket->abort();
            return;
        }
        if (headerEnd < 0)
            return;
        const QByteArray first = c->head.mid(headerEnd + 4);
        c->head.truncate(headerEnd);
        if (begin(socket, *c))
            take(socket, *c, first);
    });
    c->pause->start();
}

bool SimHttpsServer::begin(QSslSocket *socket, Connection &c) {
    const QList<QByteArray> lines = c.head.split('\n');
    c.head = QByteArray();
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        refuse(socket, c, SimResponse::empty(400), false);
        return false;
    }
    SimRequest &request = c.request;
    request.method = requestLine[0];
    // The headers that tell where the body ends count every time they are
    // given; of the others the last one is taken.
    QList<QByteArray> lengths;
    QList<QByteArray> codings;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            addElements(lengths, value);
        else if (name == "transfer-encoding")
            addElements(codings, value);
        request.headers.insert(name, value);
    }
    const QUrl target(QString::fromLatin1(requestLine[1]));
    request.path = target.path();
    request.query = QUrlQuery(target);
    const qsizetype question = requestLine[1].indexOf('?');
    request.rawPath = question >= 0 ? requestLine[1].left(question) : requestLine[1];
    request.rawQuery = question >= 0 ? requestLine[1].mid(question + 1) : QByteArray();

    const Streamed *streamed = nullptr;
    for (const Streamed &s : m_streamed)
        if (s.method == request.method && request.path.startsWith(s.prefix))
            streamed = &s;
    c.limit = streamed ? streamed->limit : maxBodyBytes;
    // A body whose end could be read two ways is refused: read one way here,
    // it would be read the other way by whatever passed the request on.
    if (!codings.isEmpty() && !lengths.isEmpty()) {
        refuse(socket, c,
               SimResponse::refusal(400, QStringLiteral("A body is framed by Transfer-Encoding or by Content-Length, "
                                                        "never by both.")));
        return false;
    }
    if (!codings.isEmpty()) {
        // Only chunks tell where the body ends, and no other coding is taken
        // off here.
        if (codings.constLast().compare("chunked", Qt::CaseInsensitive) != 0) {
            refuse(socket, c,
                   SimResponse::refusal(400, QStringLiteral("The body's end cannot be told: chunked is not its last "
                                                            "transfer coding.")));
            return false;
        }
        if (codings.size() > 1) {
            refuse(socket, c, SimResponse::refusal(501, QStringLiteral("Only the chunked transfer coding is taken.")));
            return false;
        }
        c.chunked.emplace(c.limit);
    }
    // Digits only; a number too large for 64 bits is past any bound. The
    // same number given again is the same length.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    for (const QByteArray &length : std::as_const(lengths)) {
        if (!digits.match(QLatin1String(length)).hasMatch()) {
            refuse(socket, c, SimResponse::refusal(400, QStringLiteral("Content-Length is not a number of bytes.")));
            return false;
        }
        if (length != lengths.constFirst()) {
            refuse(socket, c,
                   SimResponse::refusal(400, QStringLiteral("Content-Length is given more than once, with different "
                                                            "numbers.")));
            return false;
        }
    }
    bool fits = true;
    const qint64 length = lengths.isEmpty() ? 0 : lengths.constFirst().toLongLong(&fits);
    if (!fits || length > c.limit) {
        refuse(socket, c, tooLarge(c.limit));
        return false;
    }
    if (streamed) {
        // Refused on its head, a request is answered before its body comes:
        // read first, a body nobody will keep held the connection and a
        // file until it was all in, or for good if it never came.
        if (streamed->wanted && !streamed->wanted(request)) {
            c.answered = true;
            c.pause->stop();
            answer(socket, request, length > 0 || c.chunked.has_value());
            return false;
        }
        c.file = std::make_unique<QTemporaryFile>(QDir(streamed->folder).filePath(QStringLiteral(".body-XXXXXX")));
        if (!c.file->open()) {
            refuse(socket, c, notStored(*c.file));
            return false;
        }
        c.hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    }
    c.inBody = true;
    c.remaining = length;
    return true;
}

void SimHttpsServer::take(QSslSocket *socket, Connection &c, QByteArrayView data) {
    if (c.chunked) {
        switch (c.chunked->feed(data, [&](QByteArrayView piece) { return keep(socket, c, piece); })) {
        case SimChunkedBody::State::more:
        case SimChunkedBody::State::stopped: // refused as it stopped
            return;
        case SimChunkedBody::State::done:
            finish(socket, c);
            return;
        case SimChunkedBody::State::malformed:
            refuse(socket, c, SimResponse::refusal(400, QStringLiteral("The body's chunks are malformed.")));
            return;
        case SimChunkedBody::State::tooLarge:
            refuse(socket, c, tooLarge(c.limit));
            return;
        }
        return;
    }
    // Bytes past the announced length are no part of the request.
    data = data.first(qsizetype(std::min<qint64>(data.size(), c.remaining)));
    if (!keep(socket, c, data))
        return;
    c.remaining -= data.size();
    if (c.remaining == 0)
        finish(socket, c);
}

bool SimHttpsServer::keep(QSslSocket *socket, Connection &c, QByteArrayView data) {
    if (c.file) {
        if (c.file->write(data.data(), data.size()) != data.size()) {
            refuse(socket, c, notStored(*c.file));
            return false;
        }
        c.hash->addData(data);
    } else {
        c.request.body.append(data);
    }
    c.received += data.size();
    return true;
}

void SimHttpsServer::finish(QSslSocket *socket, Connection &c) {
    c.answered = true;
    c.pause->stop();
    if (c.file) {
        if (!c.file->flush()) {
            refuse(socket, c, notStored(*c.file), false);
            return;
        }
        c.file->close();
        c.request.bodyFile =
            SimRequest::BodyFile{c.file->fileName(), c.received, QString::fromLatin1(c.hash->result().toHex())};
    }
    answer(socket, c.request, false);
    c.file.reset(); // whatever the handler left there
    c.request = SimRequest();
}

void SimHttpsServer::refuse(QSslSocket *socket, Connection &c, const SimResponse &response, bool unread) {
    c.answered = true;
    c.pause->stop();
    c.file.reset();
    c.request = SimRequest();
    write(socket, response);
    close(socket, unread);
}

void SimHttpsServer::answer(QSslSocket *socket, const SimRequest &request, bool unread) {
    // Faults never apply to the simulator's own control paths.
    std::optional<SimFaults::Fault> fault;
    if (!request.path.startsWith(QLatin1String("/_sim/")))
        fault = m_faults.take(request.path);
    SimResponse response;
    if (fault && fault->status)
        response = fault->body ? SimResponse{fault->status, {}, *fault->body}
                               : SimResponse::json(fault->status, {{"error", "injected"}});
    else
        response = m_handler(request);
    if (fault && !fault->location.isEmpty())
        response.headers.append({"Location", fault->location.toUtf8()});
    QPointer<QSslSocket> alive(socket);
    auto finish = [this, alive, response, unread, drop = fault && fault->drop, cut = fault ? fault->cutAfter : -1] {
        if (!alive)
            return;
        if (drop) {
            alive->abort();
            return;
        }
        write(alive, response, cut);
        close(alive, unread);
    };
    if (fault && fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, this, finish);
    else
        finish();
}

void SimHttpsServer::write(QSslSocket *socket, const SimResponse &response, int cutAfter) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Sim\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += cutAfter >= 0 ? response.body.left(cutAfter) : response.body;
    socket->write(out);
}

void SimHttpsServer::close(QSslSocket *socket, bool unread) {
    if (!unread) {
        socket->disconnectFromHost();
        return;
    }
    // Closed under bytes it has not read, the connection is reset, and a
    // client still sending its body could lose the answer with it: what
    // comes is read and dropped until the client, with the answer read,
    // closes, for one pause limit at most.
    auto *lingering = new QTimer(socket);
    lingering->setSingleShot(true);
    connect(lingering, &QTimer::timeout, socket, [socket] { socket->abort(); });
    lingering->start(m_pauseLimitMs);
}
