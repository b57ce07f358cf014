/*
 * Turns HTTP requests into calls of one serve function and writes its replies as JSON, with faults
 * injected on the way. handleRequest() copies the request into a Call, checks its token and takes
 * a fault for it; answer() then runs at once or after the fault's delay. There a fault's drop or
 * status comes before the token check, and the serve function is reached only when neither applies
 * and the call is authorized.
 */
#include "SimHttpServer.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace farmsim {

namespace {
QString methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    // Other methods share one name, so the serve function still gets the call and decides on it.
    default: return QStringLiteral("OTHER");
    }
}
} // namespace

SimHttpServer::SimHttpServer(FaultTable &faults, QString target, Serve serve, QByteArray token, QObject *parent)
    : QAbstractHttpServer(parent), m_faults(faults), m_target(std::move(target)), m_serve(std::move(serve)),
      m_token(std::move(token)) {}

// An empty token turns the check off. If the header is given more than once, the last one counts.
bool SimHttpServer::authorized(const QHttpServerRequest &request) const {
    if (m_token.isEmpty())
        return true;
    QByteArray given;
    for (const auto &h : request.headers())
        if (h.first.compare("authorization", Qt::CaseInsensitive) == 0)
            given = h.second;
    // The scheme is part of the comparison, so "bearer" in lower case does not match.
    const QByteArray expected = "Bearer " + m_token;
    // Same work whatever the first differing byte, so timing says nothing about the token.
    unsigned diff = unsigned(given.size() ^ expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= unsigned(quint8(expected[i]) ^ quint8(i < given.size() ? given[i] : 0));
    return diff == 0;
}

bool SimHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    Call call;
    call.method = methodName(request.method());
    call.path = request.url().path();
    // Leading slashes go, so "/_sim/x" becomes "_sim/x", the form that the check below and the
    // serve function work with.
    while (call.path.startsWith(QLatin1Char('/')))
        call.path.remove(0, 1);
    call.query = request.query();
    call.body = request.body();
    call.authorized = authorized(request);

    // The simulator's own controls never misbehave, or a test could lock itself out.
    std::optional<FaultTable::Fault> fault;
    if (!call.path.startsWith(QLatin1String("_sim")))
        fault = m_faults.take(m_target, call.method, call.path);
    if (fault && fault->delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        const QHttpServerRequest *req = &request;
        QTimer::singleShot(fault->delayMs, this, [this, guard, req, call, fault] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                answer(*req, guard, call, fault);
        });
        return true;
    }
    answer(request, socket, call, fault);
    // True tells the base class that the request is taken, so it does not call missingHandler()
    // for it.
    return true;
}

void SimHttpServer::answer(const QHttpServerRequest &request, QTcpSocket *socket, const Call &call,
                           const std::optional<FaultTable::Fault> &fault) {
    // Aborting sends no HTTP answer: the client sees its connection break.
    if (fault && fault->drop) {
        socket->abort();
        return;
    }
    // A fault with neither drop nor status only delays: the call goes on to the token check and
    // its real answer.
    if (fault && fault->status > 0) {
        QJsonObject body = fault->body;
        if (body.isEmpty())
            body.insert(QStringLiteral("error"), QStringLiteral("Injected fault (HTTP ") + QString::number(fault->status) + QStringLiteral(")."));
        write(request, socket, SimReply::json(body, fault->status));
        return;
    }
    // The controls under "_sim" need the token too; they are spared the faults only.
    if (!call.authorized) {
        write(request, socket, SimReply::error(401, QStringLiteral("A valid farm API token is required.")));
        return;
    }
    const SimReply reply = m_serve(call.method, call.path, call.query, call.body);
    // The serve function can ask for a broken connection itself, without any fault.
    if (reply.drop) {
        socket->abort();
        return;
    }
    write(request, socket, reply);
}

void SimHttpServer::write(const QHttpServerRequest &request, QTcpSocket *socket, const SimReply &reply) {
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(reply.bytes(), {{"Content-Type", "application/json"}},
                    QHttpServerResponder::StatusCode(reply.status));
}

void SimHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
    write(request, socket, SimReply::error(404, QStringLiteral("Not found.")));
}

} // namespace farmsim
