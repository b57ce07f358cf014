#include "SimHttpsServer.h"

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
} // namespace

struct SimHttpsServer::Connection {
    QByteArray head;       // until the headers' end has come
    SimRequest request;
    qint64 length = 0;     // the body's, as announced
    qint64 remaining = -1; // body bytes still to come; -1 until the head is whole
    std::unique_ptr<QTemporaryFile> file; // a streamed body
    std::unique_ptr<QCryptographicHash> hash;
    bool answered = false;
};

void SimHttpsServer::streamBodies(const QByteArray &method, const QString &prefix, qint64 limit, const QString &folder) {
    m_streamed.append({method, prefix, limit, folder});
}

void SimHttpsServer::serve(QSslSocket *socket) {
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Unbounded, the socket takes in whatever the client has sent before it
    // is read: many megabytes of a fast upload.
    socket->setReadBufferSize(readBufferBytes);
    // Dropped with the socket: a body file of a request that broke off goes too.
    auto c = std::make_shared<Connection>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, c] {
        const QByteArray data = socket->readAll();
        if (c->answered)
            return; // one request per connection: nothing after it is read
        if (c->remaining >= 0) {
            take(socket, *c, data);
            return;
        }
        c->head.append(data);
        const qsizetype headerEnd = c->head.indexOf("\r\n\r\n");
        if ((headerEnd < 0 && c->head.size() > maxHeaderBytes) || headerEnd > maxHeaderBytes) {
            c->answered = true;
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
}

bool SimHttpsServer::begin(QSslSocket *socket, Connection &c) {
    const QList<QByteArray> lines = c.head.split('\n');
    c.head = QByteArray();
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    c.answered = true; // unless the body is to come
    if (requestLine.size() != 3) {
        write(socket, SimResponse::empty(400));
        return false;
    }
    SimRequest &request = c.request;
    request.method = requestLine[0];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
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
    const qint64 limit = streamed ? streamed->limit : maxBodyBytes;
    // Digits only; a number too large for 64 bits is past any bound.
    const QByteArray announced = request.header("content-length");
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!announced.isEmpty() && !digits.match(QLatin1String(announced)).hasMatch()) {
        write(socket, SimResponse::refusal(400, QStringLiteral("Content-Length is not a number of bytes.")));
        return false;
    }
    bool fits = true;
    c.length = announced.isEmpty() ? 0 : announced.toLongLong(&fits);
    if (!fits || c.length > limit) {
        write(socket, SimResponse::refusal(413, QStringLiteral("The body is larger than the ") + QString::number(limit) +
                                                    QStringLiteral(" bytes this address takes.")));
        return false;
    }
    if (streamed) {
        c.file = std::make_unique<QTemporaryFile>(QDir(streamed->folder).filePath(QStringLiteral(".body-XXXXXX")));
        if (!c.file->open()) {
            write(socket, notStored(*c.file));
            return false;
        }
        c.hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    }
    c.answered = false;
    c.remaining = c.length;
    return true;
}

void SimHttpsServer::take(QSslSocket *socket, Connection &c, QByteArrayView data) {
    // Bytes past the announced length are no part of the request.
    data = data.first(qsizetype(std::min<qint64>(data.size(), c.remaining)));
    if (c.file) {
        if (c.file->write(data.data(), data.size()) != data.size()) {
            c.answered = true;
            write(socket, notStored(*c.file));
            c.file.reset();
            return;
        }
        c.hash->addData(data);
    } else {
        c.request.body.append(data);
    }
    c.remaining -= data.size();
    if (c.remaining > 0)
        return;
    c.answered = true;
    if (c.file) {
        if (!c.file->flush()) {
            write(socket, notStored(*c.file));
            c.file.reset();
            return;
        }
        c.file->close();
        c.request.bodyFile =
            SimRequest::BodyFile{c.file->fileName(), c.length, QString::fromLatin1(c.hash->result().toHex())};
    }
    answer(socket, c.request);
    c.file.reset(); // whatever the handler left there
    c.request = SimRequest();
}

void SimHttpsServer::answer(QSslSocket *socket, const SimRequest &request) {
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
    auto finish = [alive, response, drop = fault && fault->drop, cut = fault ? fault->cutAfter : -1] {
        if (!alive)
            return;
        if (drop)
            alive->abort();
        else
            write(alive, response, cut);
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
    socket->disconnectFromHost();
}
