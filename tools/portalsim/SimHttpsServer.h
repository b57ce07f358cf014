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
// applied before the handler runs.
class SimHttpsServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<SimResponse(const SimRequest &)>;

    SimHttpsServer(QSslCertificate certificate, QSslKey key, SimFaults &faults, Handler handler,
                   QObject *parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

    static constexpr int maxBodyBytes = 4 * 1024 * 1024;

private:
    void serve(QSslSocket *socket);
    void answer(QSslSocket *socket, const SimRequest &request);
    // From 0, `cutAfter` sends only that much of the body (the headers still
    // promise all of it) before the connection closes.
    static void write(QSslSocket *socket, const SimResponse &response, int cutAfter = -1);

    QSslServer *m_server;
    SimFaults &m_faults;
    Handler m_handler;
};
