/*
 * Plays the control plane's part when a user wants to operate another Mac: it checks who asks and
 * for which machine, then hands out that machine's host and a session token. control() fills the
 * table of portals that session() reads, so a machine counts as offline until its portal has been
 * set there. Both use the lower-case machine id as key. Each session request is logged before it
 * is checked, and control() returns that log on GET.
 */
#include "SimOperateApi.h"

#include "PortalSim.h"
#include "SimCertificates.h"
#include "SimMachineApi.h"

#include <QDir>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// The session token of the portal's own sign-in cookie.
QString cookieToken(const QByteArray &header) {
    // Only the first '=' splits name from value, so "kg_session=ab=c" gives "ab=c". Parts without
    // one are skipped, and the first matching name wins.
    for (const QByteArray &part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray name = pair.left(eq);
        if (name == "kg_session" || name == "__Host-kg_session")
            return QString::fromUtf8(pair.mid(eq + 1));
    }
    return {};
}

QString freshToken() {
    return QStringLiteral("sim-op-") + QString::number(QRandomGenerator::system()->generate64(), 36);
}

QStringList strings(const QJsonValue &value) {
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out.append(v.toString());
    return out;
}

} // namespace

SimOperateApi::SimOperateApi(SimMachineApi &machines, QString certFolder)
    : m_machines(machines), m_certFolder(std::move(certFolder)) {}

// The handlers hold on to this object and to sim, so both must outlive the routes.
void SimOperateApi::install(PortalSim &sim) {
    sim.route("POST", QStringLiteral("/api/operate/session"), [this, &sim](const SimRequest &r) { return session(sim, r); });
    for (const char *method : {"GET", "POST"})
        sim.route(method, QStringLiteral("/_sim/remote"), [this](const SimRequest &r) { return control(r); });
}

SimResponse SimOperateApi::session(PortalSim &sim, const SimRequest &request) {
    const QByteArray cookie = request.header("cookie");
    m_requests.append(QJsonObject{{"cookie", QString::fromUtf8(cookie)}, {"body", QString::fromUtf8(request.body)}});
    const SimUser *user = sim.userForAccessToken(cookieToken(cookie));
    if (!user)
        return SimResponse::json(401, {{"error", "sign in first"}});
    const QJsonObject body = request.json();
    const QString orgId = body.value("orgId").toString();
    const QString machineId = body.value("machineId").toString().toLower();
    const QString machineOrg = m_machines.orgOfMachine(machineId);
    // An unknown machine, another organisation's and one the user has no role in get the same 404.
    // The empty check stands by itself because a body without orgId gives an empty string too, and
    // two empty strings would compare equal.
    if (machineOrg.isEmpty() || machineOrg != orgId || m_machines.roleOf(user->id, orgId).isEmpty())
        return SimResponse::json(404, {{"error", "no such machine"}});
    const auto it = m_portals.find(machineId);
    if (it == m_portals.end() || it->state == QLatin1String("offline"))
        return SimResponse::json(409, {{"error", "that Mac's portal is offline"}});
    Portal &portal = *it;
    // Without a grants list everyone who got this far may go on; an empty list refuses everyone.
    // Ids and e-mails must match exactly, letter case included.
    if (portal.grants && !portal.grants->contains(user->id) && !portal.grants->contains(user->email))
        return SimResponse::json(403, {{"error", "no grant"}});
    if (portal.state == QLatin1String("silent"))
        return SimResponse::json(502, {{"error", "that Mac did not answer"}});
    if (portal.state == QLatin1String("redirect"))
        return SimResponse::redirect("https://elsewhere.sim.test/api/operate/session");
    QString token;
    if (portal.tokens.isEmpty()) {
        token = freshToken();
    } else {
        // next counts hand-outs and is wrapped only here: with tokens a and b the third session
        // finds next at 2, 2 % 2 is 0, and gets a again. Refusals return earlier and use up no
        // token.
        token = portal.tokens.at(portal.next % portal.tokens.size());
        ++portal.next;
    }
    return SimResponse::json(200, {{"host", portal.host}, {"sessionToken", token}});
}

SimResponse SimOperateApi::control(const SimRequest &request) {
    if (request.method == "GET") {
        QJsonArray portals;
        for (auto it = m_portals.cbegin(); it != m_portals.cend(); ++it)
            portals.append(QJsonObject{{"machineId", it.key()},
                                       {"host", it->host},
                                       {"tokens", QJsonArray::fromStringList(it->tokens)},
                                       {"handedOut", it->next},
                                       {"state", it->state}});
        return SimResponse::json(200, {{"portals", portals}, {"requests", m_requests}});
    }
    const QJsonObject body = request.json();
    QString machineId = body.value("machineId").toString().toLower();
    if (machineId.isEmpty()) {
        const QString orgId = body.value("orgId").toString();
        const QString name = body.value("name").toString();
        if (!m_machines.hasOrg(orgId) || name.isEmpty())
            return SimResponse::json(400, {{"error", "machineId, or orgId and name, are required"}});
        machineId = m_machines.addMachine(orgId, name).toLower();
    } else if (m_machines.orgOfMachine(machineId).isEmpty()) {
        return SimResponse::json(404, {{"error", "no such machine"}});
    }
    // Creates the portal on first use, with state online and no grants list. Below, only the keys
    // present in the body are changed, so the state can be switched without losing host or tokens.
    Portal &portal = m_portals[machineId];
    if (body.contains("host"))
        portal.host = body.value("host").toString();
    if (body.contains("tokens")) {
        portal.tokens = strings(body.value("tokens"));
        // A new list starts from its first token again.
        portal.next = 0;
    }
    if (body.contains("grants"))
        portal.grants = strings(body.value("grants"));
    if (body.contains("state"))
        portal.state = body.value("state").toString();
    QJsonObject out{{"machineId", machineId}, {"host", portal.host}};
    // The name becomes file names and an openssl argument: plain DNS only.
    static const QRegularExpression dnsName(QStringLiteral("^[a-z0-9][a-z0-9.-]*\\.sim\\.test$"));
    if (dnsName.match(portal.host).hasMatch()) {
        QString error;
        // The portal's new settings are already in place here and stay so when issuing fails.
        if (!SimCertificates::issue(m_certFolder, portal.host, &error))
            return SimResponse::json(500, {{"error", error}});
        const QDir dir(m_certFolder);
        out.insert("cert", dir.filePath(portal.host + QStringLiteral(".pem")));
        out.insert("key", dir.filePath(portal.host + QStringLiteral(".key")));
    }
    return SimResponse::json(200, out);
}
