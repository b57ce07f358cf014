#pragma once

#include "FaultTable.h"
#include "SimReply.h"

#include <QAbstractHttpServer>
#include <QUrlQuery>

#include <functional>

namespace farmsim {

// One loopback HTTP front of the simulator (the farm API, or one phone's
// WebDriverAgent). It applies the injected faults for its target, checks the
// bearer token when one is set, and hands everything else to `serve`.
class SimHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Serve = std::function<SimReply(const QString &method, const QString &path, const QUrlQuery &query,
                                         const QByteArray &body)>;

    SimHttpServer(FaultTable &faults, QString target, Serve serve, QByteArray token = {}, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Call {
        QString method, path;
        QUrlQuery query;
        QByteArray body;
        bool authorized = true;
    };
    void answer(const QHttpServerRequest &request, QTcpSocket *socket, const Call &call,
                const std::optional<FaultTable::Fault> &fault);
    static void write(const QHttpServerRequest &request, QTcpSocket *socket, const SimReply &reply);
    bool authorized(const QHttpServerRequest &request) const;

    FaultTable &m_faults;
    QString m_target;
    Serve m_serve;
    QByteArray m_token;
};

} // namespace farmsim
