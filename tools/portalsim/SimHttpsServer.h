#pragma once

#include "SimHttp.h"

#include <QObject>
#include <QSslCertificate>
#include <QSslKey>

#include <functional>

class QSslServer;
class QSslSocket;
class SimFaults;

// A small HTTP/1.1 server over TLS on 127.0.0.1: one request per connection
// (answers close the connection), bodies by Content-Length only. Faults are
// applied before the handler runs. Headers are held up to maxHeaderBytes and
// bodies up to maxBodyBytes, except where streamBodies() lets larger ones
// through to a file; a body announced past its bound is refused before any
// of it is read.
class SimHttpsServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<SimResponse(const SimRequest &)>;

    SimHttpsServer(QSslCertificate certificate, QSslKey key, SimFaults &faults, Handler handler,
                   QObject *parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qint64 readBufferBytes = 256 * 1024;

    // Requests with `method` to a path under `prefix` may carry a body of up
    // to `limit` bytes. It goes to a new file (mode 0600) in `folder` as it
    // arrives and is never held whole in memory: the handler finds it as
    // SimRequest::bodyFile.
    void streamBodies(const QByteArray &method, const QString &prefix, qint64 limit, const QString &folder);

private:
    struct Connection;
    struct Streamed {
        QByteArray method;
        QString prefix;
        qint64 limit = 0;
        QString folder;
    };

    void serve(QSslSocket *socket);
    // The request's head has come whole: its body's bound and where the
    // body goes. False when the request was answered (refused) already.
    bool begin(QSslSocket *socket, Connection &c);
    // Body bytes as they come; the request is answered once all are in.
    void take(QSslSocket *socket, Connection &c, QByteArrayView data);
    void answer(QSslSocket *socket, const SimRequest &request);
    // From 0, `cutAfter` sends only that much of the body (the headers still
    // promise all of it) before the connection closes.
    static void write(QSslSocket *socket, const SimResponse &response, int cutAfter = -1);

    QSslServer *m_server;
    SimFaults &m_faults;
    Handler m_handler;
    QList<Streamed> m_streamed;
};
