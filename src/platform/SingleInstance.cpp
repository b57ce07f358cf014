#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "io.quorvane.kestrelgrove.instance")

namespace tovrel {

namespace {
constexpr char ack = '\x06';

bool isOurScheme(const QString &url) {
    return url.startsWith(QLatin1String("tovrel:"), Qt::CaseInsensitive);
}
} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("tovrel-instance"));
    return QStringLiteral("tovrel-instance-") + QString::number(::getuid());
}

bool SingleInstance::tryForward(const QString &url, int timeoutMs) const {
    return forward(m_name, url, timeoutMs);
}

bool SingleInstance::forward(const QString &name, const QString &url, int timeoutMs) {
    const QByteArray bytes = url.toUtf8();
    if (bytes.size() > maxUrlBytes || bytes.contains('\n'))
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(bytes + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == ack;
}

bool SingleInstance::listen() {
    if (m_server && m_server->isListening())
        return true;
    {
        // A socket that accepts a connection belongs to a running instance.
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(500))
            return false;
    }
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered above, so what is there is a stale socket.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            qCWarning(lcInstance) << "single instance: cannot listen:" << m_server->errorString();
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

bool SingleInstance::isListening() const {
    return m_server && m_server->isListening();
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxUrlBytes + 1)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(maxUrlBytes + 2).chopped(1);
            const QString url = QString::fromUtf8(line);
            socket->write(&ack, 1);
            socket->flush();
            socket->disconnectFromServer();
            // An empty line is a probe of whether this instance is alive.
            if (url.isEmpty())
                return;
            if (!isOurScheme(url)) {
                qCInfo(lcInstance) << "single instance: ignored a forwarded text that is not a tovrel URL";
                return;
            }
            Q_EMIT urlReceived(url);
        });
    }
}

} // namespace tovrel
