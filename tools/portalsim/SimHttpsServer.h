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
// (answers close the connection), bodies by Content-Length or in chunks.
// Faults are applied before the handler runs. Headers are held up to
// maxHeaderBytes and bodies up to maxBodyBytes, except where streamBodies()
// lets larger ones through to a file; a body announced past its bound is
// refused before any of it is read, and so is one framed so that its end
// cannot be told for sure. A request that stops arriving for the pause limit
// is ended.
class SimHttpsServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<SimResponse(const SimRequest &)>;
    // Asked once a request's head has come: whether its body is to be read.
    using Wanted = std::function<bool(const SimRequest &)>;

    SimHttpsServer(QSslCertificate certificate, QSslKey key, SimFaults &faults, Handler handler,
                   QObject *parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qint64 readBufferBytes = 256 * 1024;
    // Far past any pause of an upload over loopback, however busy the machine.
    static constexpr int defaultPauseLimitMs = 30'000;

    // A request of which nothing comes for this long is answered 408 and its
    // connection closed; a body it began is not kept.
    void setPauseLimit(int milliseconds) { m_pauseLimitMs = milliseconds; }

    // Requests with `method` to a path under `prefix` may carry a body of up
    // to `limit` bytes. It goes to a new file (mode 0600) in `folder` as it
    // arrives and is never held whole in memory: the handler finds it as
    // SimRequest::bodyFile. When `wanted` says no to a request's head, the
    // request is answered at once without its body: the handler must then
    // refuse it on its head alone.
    void streamBodies(const QByteArray &method, const QString &prefix, qint64 limit, const QString &folder,
                      Wanted wanted = {});

private:
    struct Connection;
    struct Streamed {
        QByteArray method;
        QString prefix;
        qint64 limit = 0;
        QString folder;
        Wanted wanted;
    };

    void serve(QSslSocket *socket);
    // The request's head has come whole: its body's bound and where the
    // body goes. False when the request was answered (refused) already.
    bool begin(QSslSocket *socket, Connection &c);
    // Body bytes as they come; the request is answered once all are in.
    void take(QSslSocket *socket, Connection &c, QByteArrayView data);
    // Body bytes into the body file or the request; false when they could
    // not be kept (the request is refused then).
    bool keep(QSslSocket *socket, Connection &c, QByteArrayView data);
    void finish(QSslSocket *socket, Connection &c);
    // Answers the request with a refusal of the server's own, whatever of it
    // has not come yet (`unread`: the client may still be sending it); the
    // body file goes.
    void refuse(QSslSocket *socket, Connection &c, const SimResponse &response, bool unread = true);
    // `unread`: the client may still be sending the request's body.
    void answer(QSslSocket *socket, const SimRequest &request, bool unread);
    // From 0, `cutAfter` sends only that much of the body (the headers still
    // promise all of it).
    static void write(QSslSocket *socket, const SimResponse &response, int cutAfter = -1);
    // Closes the connection once the answer is out, or, with the client
    // perhaps still sending, reads and drops what comes until it closes.
    void close(QSslSocket *socket, bool unread);

    QSslServer *m_server;
    SimFaults &m_faults;
    Handler m_handler;
    QList<Streamed> m_streamed;
    int m_pauseLimitMs = defaultPauseLimitMs;
};
