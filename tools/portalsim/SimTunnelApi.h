#pragma once

#include "SimHttp.h"

#include <QJsonArray>
#include <QList>
#include <QString>

class PortalSim;
class SimMachineApi;

// The control plane's tunnels, one per machine:
//   POST /api/machine/tunnel  bearer: a live machine credential (else 401)
//        {"ingress": "unix:<absolute path>"} (else 400)
//        -> 201 {hostname: "<uuid>.<domain>", token, connected: false} the first time;
//           200 with the same until the connector is up, then 200 {hostname, connected: true}
//   GET  /_sim/tunnels        every tunnel with its token and state
//   POST /_sim/tunnels        {"hostname": h, "connected": bool}: the connector is up (or down)
// Other answers come through /_sim/faults.
class SimTunnelApi {
public:
    SimTunnelApi(const SimMachineApi &machines, QString domain);

    void install(PortalSim &sim);

    // The tunnels with their tokens, to be kept across runs.
    QJsonArray state() const;
    void restore(const QJsonArray &tunnels);

private:
    struct Tunnel {
        QString machineId;
        QString hostname;
        QString token;
        QString ingress;
        bool connected = false;
    };

    SimResponse provision(const SimRequest &request);
    SimResponse simTunnels(const SimRequest &request);

    const SimMachineApi &m_machines;
    QString m_domain;
    QList<Tunnel> m_tunnels;
};
