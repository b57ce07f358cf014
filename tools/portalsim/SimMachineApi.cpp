/*
 * Simulates the registration of machines and the handling of their credentials, on lists held in
 * memory. The constructor fills organisations and memberships, and install() ties the handlers to
 * their routes. Requests for tables, registration and credentials first resolve the bearer to a
 * user, then look up that user's role in the organisation; changing a credential takes an owner. A
 * credential is the machine's id, a dot and a secret, and after a rotation the secret before it
 * can stay good for a while. Revoked machines stay in the list with a flag, and state() and
 * restore() carry the list out and back in.
 */
#include "SimMachineApi.h"

#include "PortalSim.h"
#include "SimDatabase.h"

#include "core/Json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace {

// The 24 bytes are filled as six 32-bit words, so the length must stay a multiple of four. They
// come out as 32 characters of URL-safe Base64, an alphabet without '.', which leaves the dot free
// to part id and secret in a credential.
QString randomSecret() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Query decoding as the server does it: '+' is a blank, then %xx.
QString queryValue(const QByteArray &rawQuery, const QByteArray &name) {
    // The first pair with the name wins. Names are compared undecoded, and a pair without '=' is
    // passed over; when none fits, the result is an empty string.
    for (const QByteArray &pair : rawQuery.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0 || pair.left(eq) != name)
            continue;
        QByteArray value = pair.mid(eq + 1);
        // Has to come before the percent decoding, or an encoded plus would turn into a blank too:
        // "a+b%2Bc" must give "a b+c".
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

// Checks the form alone: 8-4-4-4-12 hex digits in either case, without braces. Version and variant
// bits are not looked at.
bool isUuid(const QString &text) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return form.match(text).hasMatch();
}

// Whole seconds since the epoch, the unit previousUntil is kept in.
qint64 machineNow() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

SimMachineApi::SimMachineApi(const SimData &data) {
    for (const SimOrg &org : data.orgs)
        m_orgs.append({{"id", org.id}, {"name", org.name}});
    // Roles are narrowed to two here: whatever is not "owner" becomes "operator", and the owner
    // checks below rely on that exact word.
    for (const SimUser &user : data.users)
        m_members.append({{"org_id", user.orgId},
                          {"user_id", user.id},
                          {"role", user.role == QLatin1String("owner") ? "owner" : "operator"}});
    // cleo owns a second organisation, so a sign-in of hers owns two.
    const QString labs = QStringLiteral("2b7e4c1d-8a9f-4e3b-b6c5-d4e3f2a1b0c9");
    // Added even when the data has no such user; the organisation then gets no member here.
    m_orgs.append({{"id", labs}, {"name", "Cleo Labs"}});
    if (const SimUser *cleo = data.user(QStringLiteral("cleo@solo.example")))
        m_members.append({{"org_id", labs}, {"user_id", cleo->id}, {"role", "owner"}});
}

// The handlers hold this object, and most of them the simulator too, by pointer or reference, so
// both must outlive the routes. The /_sim/machines handler is not given the simulator and looks at
// no bearer.
void SimMachineApi::install(PortalSim &sim) {
    for (const char *table : {"org_members", "orgs", "machines"})
        sim.route("GET", QStringLiteral("/rest/v1/") + QLatin1String(table),
                  [this, &sim, name = QString::fromLatin1(table)](const SimRequest &r) { return rest(sim, r, name); });
    sim.route("POST", QStringLiteral("/api/machine/register"), [this, &sim](const SimRequest &r) { return registerMachine(sim, r); });
    sim.route("GET", QStringLiteral("/api/machine/credential"), [this, &sim](const SimRequest &r) { return credentialState(sim, r); });
    sim.route("POST", QStringLiteral("/api/machine/credential"), [this, &sim](const SimRequest &r) { return rotate(sim, r); });
    for (const char *method : {"GET", "POST"})
        sim.route(method, QStringLiteral("/_sim/machines"), [this](const SimRequest &r) { return simMachines(r); });
}

// An empty result means "not a member", and callers use it as their membership test. Both ids are
// compared exactly, unlike machine ids, which match in any case.
QString SimMachineApi::roleOf(const QString &userId, const QString &orgId) const {
    for (const QJsonObject &m : m_members)
        if (m.value("user_id").toString() == userId && m.value("org_id").toString() == orgId)
            return m.value("role").toString();
    return {};
}

// Finds revoked machines as well, so that callers can report or refuse them themselves. The index
// holds only until m_machines next changes its order or length.
qsizetype SimMachineApi::indexOf(const QString &orgId, const QString &machineId) const {
    for (qsizetype i = 0; i < m_machines.size(); ++i)
        if (m_machines[i].orgId == orgId && m_machines[i].id.compare(machineId, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The columns a client may read from the machines table. Secrets and the credential version are
// left out on purpose of this row; state() is what carries them.
QJsonObject SimMachineApi::machineRow(const Machine &m) const {
    return {{"id", m.id}, {"org_id", m.orgId}, {"name", m.name}, {"created_at", m.createdAt}};
}

// Each table goes to selectRows with a filter bound to the caller: own memberships, organisations
// the caller belongs to, and machines of those organisations. A wrong API key is answered before
// the bearer is looked at, and with a different body.
SimResponse SimMachineApi::rest(PortalSim &sim, const SimRequest &request, const QString &table) const {
    if (!sim.apikeyOk(request))
        return SimResponse::json(401, {{"message", "Invalid API key"}});
    const SimUser *user = sim.userForBearer(request);
    if (!user)
        return SimResponse::json(401, {{"code", "PGRST301"}, {"message", "JWT expired"}});
    // A copy of the id, so that the filters below hold their own string instead of the user
    // pointer.
    const QString userId = user->id;
    auto member = [this, userId](const QString &orgId) { return !roleOf(userId, orgId).isEmpty(); };
    if (table == QLatin1String("org_members"))
        return SimDatabase::selectRows(table, m_members, {"org_id", "user_id", "role"}, request.rawQuery,
                                       [userId](const QJsonObject &row) { return row.value("user_id").toString() == userId; });
    if (table == QLatin1String("orgs"))
        return SimDatabase::selectRows(table, m_orgs, {"id", "name"}, request.rawQuery,
                                       [member](const QJsonObject &row) { return member(row.value("id").toString()); });
    // Built anew for each request, so a machine revoked a moment ago is gone from the next answer.
    QList<QJsonObject> rows;
    for (const Machine &m : m_machines)
        if (!m.revoked)
            rows.append(machineRow(m));
    return SimDatabase::selectRows(table, rows, {"id", "org_id", "name", "created_at"}, request.rawQuery,
                                   [member](const QJsonObject &row) { return member(row.value("org_id").toString()); });
}

// Searches across all organisations and skips revoked machines, so an empty result means either
// unknown or revoked.
QString SimMachineApi::orgOfMachine(const QString &machineId) const {
    for (const Machine &m : m_machines)
        if (!m.revoked && m.id.compare(machineId, Qt::CaseInsensitive) == 0)
            return m.orgId;
    return {};
}

bool SimMachineApi::hasOrg(const QString &orgId) const {
    for (const QJsonObject &org : m_orgs)
        if (org.value("id").toString() == orgId)
            return true;
    return false;
}

// An empty id asks for a fresh UUID; a given one is taken as it is, without a look for duplicates.
// The machine goes to the end of the list, where registerMachine picks it up.
QString SimMachineApi::addMachine(const QString &orgId, const QString &name, const QString &id) {
    Machine m;
    m.id = id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id;
    m.orgId = orgId;
    m.name = name;
    m.createdAt = SimDatabase::timestamp(double(machineNow()));
    m.secret = randomSecret();
    m_machines.append(m);
    return m.id;
}

// Puts two machines with very long names into the first organisation. Their ids are fixed, so they
// are the same on every run; a second call would append both again.
void SimMachineApi::addLongNames() {
    const QString org = m_orgs.value(0).value("id").toString();
    addMachine(org, QStringLiteral("BackRoomMacMiniUnderTheCounterNextToTheEspressoMachineAndTheRouter"),
               QStringLiteral("7d3e9a10-2b4c-4d5e-8f60-1a2b3c4d5e6f"));
    addMachine(org, QStringLiteral("Front-of-house Mac Studio on the shelf behind the till, second from the left"),
               QStringLiteral("7d3e9a10-2b4c-4d5e-8f60-1a2b3c4d5e70"));
}

// Writes both secrets in plain text, since restore() could not bring the credentials back to life
// otherwise. The keys here and there must match.
QJsonArray SimMachineApi::state() const {
    QJsonArray list;
    for (const Machine &m : m_machines)
        list.append(QJsonObject{{"id", m.id}, {"orgId", m.orgId}, {"name", m.name}, {"createdAt", m.createdAt},
                                {"version", double(m.version)}, {"secret", m.secret},
                                {"previousSecret", m.previousSecret}, {"previousUntil", double(m.previousUntil)},
                                {"revoked", m.revoked}});
    return list;
}

// Replaces the whole list rather than merging into it. A missing version counts as 1, and a
// missing previousUntil as 0, a time long past, so the previous secret is then no longer accepted.
void SimMachineApi::restore(const QJsonArray &machines) {
    m_machines.clear();
    for (const QJsonValue &v : machines) {
        const QJsonObject o = v.toObject();
        Machine m;
        m.id = o.value("id").toString();
        m.orgId = o.value("orgId").toString();
        m.name = o.value("name").toString();
        m.createdAt = o.value("createdAt").toString();
        m.version = tovrel::json::wholeNumber(o.value("version")).value_or(1);
        m.secret = o.value("secret").toString();
        m.previousSecret = o.value("previousSecret").toString();
        m.previousUntil = tovrel::json::wholeNumber(o.value("previousUntil")).value_or(0);
        m.revoked = o.value("revoked").toBool();
        // Entries without a well-formed id or without a current secret are dropped silently; the
        // rest still load.
        if (isUuid(m.id) && !m.secret.isEmpty())
            m_machines.append(m);
    }
}

// A caller outside the organisation gets 404, as if it did not exist, while a member who is not an
// owner gets 403. The name is trimmed first, so one made of blanks counts as missing.
SimResponse SimMachineApi::registerMachine(PortalSim &sim, const SimRequest &request) {
    const SimUser *user = sim.userForBearer(request);
    if (!user)
        return SimResponse::refusal(401, QStringLiteral("sign in first"));
    const QJsonObject body = request.json();
    const QString orgId = body.value("orgId").toString();
    const QString name = body.value("name").toString().trimmed();
    if (!isUuid(orgId) || name.isEmpty())
        return SimResponse::refusal(400, QStringLiteral("orgId and a name are required"));
    const QString role = roleOf(user->id, orgId);
    if (role.isEmpty())
        return SimResponse::refusal(404, QStringLiteral("no such org"));
    if (role != QLatin1String("owner"))
        return SimResponse::refusal(403, QStringLiteral("only an owner can register a machine"));
    addMachine(orgId, name);
    // Relies on addMachine having just appended. The answer carries the full credential, which the
    // caller needs now: credentialState tells the version but not the secret.
    const Machine &m = m_machines.last();
    return SimResponse::json(201, {{"machineId", m.id}, {"orgId", orgId}, {"name", name},
                                   {"credential", m.id + QLatin1Char('.') + m.secret}});
}

// Open to any member, not just owners. A revoked machine is still answered, with its flag set,
// rather than reported as missing.
SimResponse SimMachineApi::credentialState(PortalSim &sim, const SimRequest &request) const {
    const SimUser *user = sim.userForBearer(request);
    if (!user)
        return SimResponse::refusal(401, QStringLiteral("sign in first"));
    const QString orgId = queryValue(request.rawQuery, "orgId");
    const QString machineId = queryValue(request.rawQuery, "machineId");
    if (roleOf(user->id, orgId).isEmpty())
        return SimResponse::refusal(404, QStringLiteral("no such org"));
    const qsizetype at = indexOf(orgId, machineId);
    if (at < 0)
        return SimResponse::refusal(404, QStringLiteral("no such machine"));
    const Machine *m = &m_machines[at];
    return SimResponse::json(200, {{"machineId", m->id}, {"credentialVersion", double(m->version)}, {"revoked", m->revoked}});
}

// The caller names the version it believes is current. With the machine at 3, a request expecting
// 3 moves it to 4, and the same request sent again gets 409 instead of replacing the secret twice.
SimResponse SimMachineApi::rotate(PortalSim &sim, const SimRequest &request) {
    const SimUser *user = sim.userForBearer(request);
    if (!user)
        return SimResponse::refusal(401, QStringLiteral("sign in first"));
    const QJsonObject body = request.json();
    const QString orgId = body.value("orgId").toString();
    const QString machineId = body.value("machineId").toString();
    const QJsonValue expected = body.value("expectedCredentialVersion");
    const QJsonValue overlap = body.value("overlapSeconds");
    const std::optional<qint64> expectedVersion = tovrel::json::wholeNumber(expected);
    const std::optional<qint64> overlapSeconds = tovrel::json::wholeNumber(overlap);
    // Bounded, so the end of the overlap stays a time.
    if (!expectedVersion || !overlapSeconds || *overlapSeconds < 0 || *overlapSeconds > 366LL * 24 * 3600)
        return SimResponse::refusal(400,
                                    QStringLiteral("orgId, machineId, expectedCredentialVersion and overlapSeconds are required"));
    const QString role = roleOf(user->id, orgId);
    if (role.isEmpty())
        return SimResponse::refusal(404, QStringLiteral("no such org"));
    if (role != QLatin1String("owner"))
        return SimResponse::refusal(403, QStringLiteral("only an owner can re-issue a credential"));
    const qsizetype at = indexOf(orgId, machineId);
    if (at < 0)
        return SimResponse::refusal(404, QStringLiteral("no such machine"));
    Machine *m = &m_machines[at];
    if (m->revoked)
        return SimResponse::refusal(409, QStringLiteral("the machine is revoked"));
    if (*expectedVersion != m->version)
        return SimResponse::refusal(409, QStringLiteral("the credential version moved on"));
    // Must run before the new secret is drawn. There is room for one earlier secret only: rotating
    // from A to B to C ends A at the second rotation, even within its overlap.
    m->previousSecret = m->secret;
    // With an overlap of 600 at second 1000 this gives 1600, and the old secret works up to second
    // 1599.
    m->previousUntil = machineNow() + *overlapSeconds;
    m->secret = randomSecret();
    ++m->version;
    return SimResponse::json(200, {{"machineId", m->id}, {"credential", m->id + QLatin1Char('.') + m->secret}});
}

// Splits at the first dot; whatever follows it, further dots included, is the secret. The first
// machine with that id that is not revoked decides the answer.
bool SimMachineApi::credentialValid(const QString &credential) const {
    const QString id = credential.section(QLatin1Char('.'), 0, 0);
    const QString secret = credential.section(QLatin1Char('.'), 1);
    for (const Machine &m : m_machines) {
        // An empty secret is turned away here, before it could equal the empty previousSecret of a
        // machine that was never rotated.
        if (m.id.compare(id, Qt::CaseInsensitive) != 0 || m.revoked || secret.isEmpty())
            continue;
        // An overlap of 0 ends the old secret at once.
        return secret == m.secret || (secret == m.previousSecret && machineNow() < m.previousUntil);
    }
    return false;
}

// GET lists the machines. POST with "verify" only tests a credential and changes nothing; any
// other POST is read as a revocation and then falls through to the same list, so its answer shows
// the new state.
SimResponse SimMachineApi::simMachines(const SimRequest &request) {
    if (request.method == "POST") {
        const QJsonObject body = request.json();
        if (body.contains("verify"))
            return SimResponse::json(200, {{"valid", credentialValid(body.value("verify").toString())}});
        const QString id = body.value("revoke").toString();
        bool found = false;
        // Sets the flag and the result together. Revoking a machine twice still counts as found,
        // and nothing here clears the flag again.
        for (Machine &m : m_machines)
            if (m.id.compare(id, Qt::CaseInsensitive) == 0)
                m.revoked = found = true;
        if (!found)
            return SimResponse::refusal(404, QStringLiteral("no such machine"));
    }
    // Revoked machines are listed too, and the version stands in place of the secrets.
    QJsonArray list;
    for (const Machine &m : m_machines)
        list.append(QJsonObject{{"id", m.id}, {"orgId", m.orgId}, {"name", m.name}, {"createdAt", m.createdAt},
                                {"credentialVersion", double(m.version)}, {"revoked", m.revoked}});
    return SimResponse::json(200, {{"machines", list}});
}
