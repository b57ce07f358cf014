#pragma once

#include "FarmState.h"
#include "SimReply.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

class QSslServer;
class QSslSocket;

namespace farmsim {

// The portal this farm's Mac serves to operators on other Macs, over https
// under one host name, with session tokens the control plane handed out:
//   GET  /api/devices                       {"devices": [{key, name, status}]}
//   POST /api/devices/<key>/lease           {} -> {lease_id, epoch, ttl}; 409 while leased
//   POST /api/devices/<key>/heartbeat       {lease_id}; 409 "lease_lost" once it ended
//   POST /api/devices/<key>/release         {lease_id}
//   POST /api/devices/<key>/tap|swipe|type|home  {lease_id, epoch, command_id, ...}
//        409 "lease_lost" without a live lease, 403 for another holder's
//        lease, 409 "fenced" for a stale epoch, 409 "session_starting" while
//        the control session starts; accepted gestures are recorded as the
//        phone's touches (source "portal") and drawn on its screen
//   GET  /stream/<key>                      the phone's screen as MJPEG; needs
//        the lease's id in "X-Portal-Lease"; ends when the lease does
// Every request needs "Authorization: Bearer <token>" with a live token (401
// otherwise, answered on the request's head, before its body), and names
// its body's length (411 for chunks, 400 for lengths that differ, 413 past
// 1 MiB); a request that stops arriving for the pause limit is ended.
// Leases are the farm's own, shared with the farm API. Test controls go
// through the farm API's "_sim/portal" (control()).
class RemotePortal : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString host;
        QSslCertificate certificate;
        QSslKey key;
        QStringList tokens;
        // How long a request may stop arriving before its connection is
        // ended, and how long a client refused before its body has to read
        // the answer.
        int pauseLimitMs = 30'000;
    };

    RemotePortal(FarmState &state, Options options, QObject *parent = nullptr);

    // 0 when it cannot listen.
    quint16 listen(quint16 port);

    // GET: the requests received (method, path, host, authorization, lease,
    // body), the live tokens, the pending controls and the number of the
    // frame streamed last (one every 100 ms). POST any of
    // {"revoke": token} {"sessionStarting": n} {"expire": key}
    // {"holdLeases": true|false} (lease answers wait until false)
    // {"refuseFrames": key} {"showFrames": key} (the phone's frames claim a
    // size no decoder takes, or are whole again) {"clear": true} (forgets
    // the requests).
    SimReply control(const QString &method, const QJsonObject &body);

private:
    struct Request {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name); }
    };
    struct Watcher {
        QPointer<QSslSocket> socket;
        QString key;
        QString leaseId;
        QString token;
    };

    void serve(QSslSocket *socket);
    // Answers a request refused on its head, before its body, and drops
    // what still comes.
    void refuseOnHead(QSslSocket *socket, QTimer *pause, const SimReply &reply);
    void record(const Request &request);
    static QString bearer(const Request &request);
    void answer(QSslSocket *socket, const Request &request);
    SimReply handle(const Request &request);
    SimReply gesture(const QString &key, const QString &action, const QJsonObject &body);
    void startStream(QSslSocket *socket, const Request &request, const QString &key);
    void pump();
    // The answer; write() closes the connection after it.
    static void send(QSslSocket *socket, const SimReply &reply);
    static void write(QSslSocket *socket, const SimReply &reply);

    FarmState &m_state;
    Options m_options;
    QSslServer *m_server;
    QSet<QString> m_tokens;
    QJsonArray m_requests;
    int m_sessionStarting = 0;
    bool m_holdLeases = false;
    QList<QPair<QPointer<QSslSocket>, Request>> m_heldLeases;
    QList<Watcher> m_watchers;
    QTimer m_pump;
    quint64 m_frameNo = 0;
};

} // namespace farmsim
