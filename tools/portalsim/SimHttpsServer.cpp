#include "SimHttpsServer.h"

#include "SimFaults.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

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

void SimHttpsServer::serve(QSslSocket *socket) {
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer->size() > 64 * 1024)
                socket->abort();
            return;
        }
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            write(socket, SimResponse::empty(400));
            return;
        }
        SimRequest request;
        request.method = requestLine[0];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qint64 length = request.header("content-length").toLongLong();
        if (length < 0 || length > maxBodyBytes) {
            write(socket, SimResponse::empty(413));
            return;
        }
        if (buffer->size() < headerEnd + 4 + length)
            return; // more to come
        request.body = buffer->mid(headerEnd + 4, length);
        buffer->clear();
        const QUrl target(QString::fromLatin1(requestLine[1]));
        request.path = target.path();
        request.query = QUrlQuery(target);
        const qsizetype question = requestLine[1].indexOf('?');
        request.rawPath = question >= 0 ? requestLine[1].left(question) : requestLine[1];
        request.rawQuery = question >= 0 ? requestLine[1].mid(question + 1) : QByteArray();
        answer(socket, request);
    });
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
