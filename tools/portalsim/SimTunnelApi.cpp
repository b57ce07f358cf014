/*
 * Simulates the tunnel control plane with one entry per machine in m_tunnels. A machine's first
 * provision call creates its hostname and token, and later calls find the same entry by machine
 * id. A POST to the simulator's own route flips the connected flag, which in turn decides whether
 * provision still hands out the token. state() and restore() carry the list between runs and must
 * agree on the key names.
 */
#include "SimTunnelApi.h"

#include "PortalSim.h"
#include "SimMachineApi.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QUuid>

namespace {

QString connectorToken() {
    // generate() fills whole 32-bit words, so the size must be a multiple of 4: 48 bytes are 12
    // words. They become 64 base64 characters, with no padding since 48 also divides by 3.
    QByteArray bytes(48, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
}

} // namespace

// The machine API is held by reference and must outlive this object.
SimTunnelApi::SimTunnelApi(const SimMachineApi &machines, QString domain)
    : m_machines(machines), m_domain(std::move(domain)) {}

// The handlers capture this, so the object must stay in place for as long as the simulator serves
// requests.
void SimTunnelApi::install(PortalSim &sim) {
    sim.route("POST", QStringLiteral("/api/machine/tunnel"), [this](const SimRequest &r) { return provision(r); });
    for (const char *method : {"GET", "POST"})
        sim.route(method, QStringLiteral("/_sim/tunnels"), [this](const SimRequest &r) { return simTunnels(r); });
}

QJsonArray SimTunnelApi::state() const {
    QJsonArray list;
    for (const Tunnel &t : m_tunnels)
        list.append(QJsonObject{{"machineId", t.machineId}, {"hostname", t.hostname}, {"token", t.token},
                                {"ingress", t.ingress}, {"connected", t.connected}});
    return list;
}

// Replaces the whole list. Entries without a machine id or hostname are dropped, since both serve
// as lookup keys; a missing token or ingress is kept as an empty text.
void SimTunnelApi::restore(const QJsonArray &tunnels) {
    m_tunnels.clear();
    for (const QJsonValue &v : tunnels) {
        const QJsonObject o = v.toObject();
        Tunnel t{o.value("machineId").toString(), o.value("hostname").toString(), o.value("token").toString(),
                 o.value("ingress").toString(), o.value("connected").toBool()};
        if (!t.machineId.isEmpty() && !t.hostname.isEmpty())
            m_tunnels.append(t);
    }
}

SimResponse SimTunnelApi::provision(const SimRequest &request) {
    const QString credential = request.bearer();
    if (!m_machines.credentialValid(credential))
        return SimResponse::refusal(401, QStringLiteral("machine credential not accepted"));
    const QString ingress = request.json().value("ingress").toString();
    // "unix:/" is 6 characters, so the size test refuses the bare root, while "unix:/a" passes.
    if (!ingress.startsWith(QLatin1String("unix:/")) || ingress.size() <= 6)
        return SimResponse::refusal(400, QStringLiteral("ingress must be unix: followed by an absolute socket path"));
    // The id is the part before the first dot, in lower case: "AB12.xyz" gives "ab12", so a
    // credential sent in other capitals finds the same tunnel.
    const QString machineId = credential.section(QLatin1Char('.'), 0, 0).toLower();
    for (Tunnel &t : m_tunnels) {
        if (t.machineId != machineId)
            continue;
        // The new ingress is taken even while the connector is up; hostname and token stay as
        // first issued.
        t.ingress = ingress;
        if (t.connected)
            return SimResponse::json(200, {{"hostname", t.hostname}, {"connected", true}});
        return SimResponse::json(200, {{"hostname", t.hostname}, {"token", t.token}, {"connected", false}});
    }
    Tunnel t;
    t.machineId = machineId;
    t.hostname = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QLatin1Char('.') + m_domain;
    t.token = connectorToken();
    t.ingress = ingress;
    m_tunnels.append(t);
    return SimResponse::json(201, {{"hostname", t.hostname}, {"token", t.token}, {"connected", false}});
}

SimResponse SimTunnelApi::simTunnels(const SimRequest &request) {
    if (request.method == "POST") {
        const QJsonObject body = request.json();
        const QString hostname = body.value("hostname").toString();
        bool found = false;
        for (Tunnel &t : m_tunnels)
            if (t.hostname == hostname) {
                // A missing or non-boolean "connected" counts as true, so a hostname alone marks
                // the tunnel as up.
                t.connected = body.value("connected").toBool(true);
                found = true;
            }
        if (!found)
            return SimResponse::refusal(404, QStringLiteral("no such tunnel"));
    }
    // GET and a successful POST both end here, so a POST answers with the list as it stands after
    // the change.
    QJsonArray list;
    for (const Tunnel &t : m_tunnels)
        list.append(QJsonObject{{"machineId", t.machineId}, {"hostname", t.hostname}, {"token", t.token},
                                {"ingress", t.ingress}, {"connected", t.connected}});
    return SimResponse::json(200, {{"tunnels", list}});
}
