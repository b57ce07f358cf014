#pragma once

#include "SimHttp.h"

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

class PortalSim;
class SimMachineApi;

// The control plane's operate sessions: another Mac of the user's
// organisation, reached through its portal with a session token the control
// plane hands out.
//   POST /api/operate/session   Cookie "kg_session" (or "__Host-kg_session")
//        with a live access token, body {"orgId", "machineId"}
//        -> 200 {"host", "sessionToken"}; 401 without a live token, 404 for a
//        Mac outside the user's organisations, 403 without a grant, 409 while
//        the Mac is offline (or has no portal), 502 while it is silent, 302
//        when it is set to redirect
//   POST /_sim/remote  {"machineId"? | "orgId" and "name" (a new machine),
//        "host"?, "tokens"? [..], "grants"? [user ids or e-mails; default
//        every member], "state"? "online" | "offline" | "silent" | "redirect"}
//        sets one machine's portal; hosts and tokens are kept as given, so
//        malformed ones can be tested. Tokens are handed out in turn, round
//        and round; without tokens each session gets a fresh one. A host
//        under ".sim.test" gets a certificate from the simulator's CA:
//        -> {"machineId", "host", "cert", "key"} (paths)
//   GET  /_sim/remote  every machine's portal and the operate-session
//        requests received (cookie and body as sent)
class SimOperateApi {
public:
    SimOperateApi(SimMachineApi &machines, QString certFolder);

    void install(PortalSim &sim);

private:
    struct Portal {
        QString host;
        QStringList tokens;
        int next = 0;
        std::optional<QStringList> grants;
        QString state = QStringLiteral("online");
    };

    SimResponse session(PortalSim &sim, const SimRequest &request);
    SimResponse control(const SimRequest &request);

    SimMachineApi &m_machines;
    QString m_certFolder;
    QHash<QString, Portal> m_portals; // by machine id, lower case
    QJsonArray m_requests;
};
