/*
 * Plays the sign-in side of a web portal from memory: it hands out one-time codes bound to a
 * challenge, trades them for sessions and renews or ends those sessions. A request enters through
 * handle, dispatch finds its handler by method and path, and makeHostile gets the finished
 * response last. Sign-in runs in order: authorize stores a grant, exchange spends it and issues a
 * session, and refresh swaps that session for a new one. Grants and sessions live in m_grants and
 * m_sessions, while users and organisations come from m_data. Requests under /_sim/ read or steer
 * the simulator itself and stay out of the request log.
 */
#include "PortalSim.h"

#include "core/Json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrl>

namespace {

// Used for codes and both session tokens. 32 random bytes become 43 base64url characters (44 with
// the padding that is left off), so the text can stand in a URL without escaping.
QString randomText() {
    QByteArray bytes(32, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so the byte count has to stay a multiple of four; 32
    // bytes are eight words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The S256 challenge for a verifier. A SHA-256 digest is 32 bytes, which always gives 43
// characters without padding; authorize relies on that length.
QString s256(const QString &verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Wall-clock seconds since the epoch, so expiry times saved by sessionsState still mean the same
// after a restart.
qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

SimResponse invalidGrant(const QString &why) {
    return SimResponse::json(400, {{"error", "invalid_grant"}, {"error_description", why}});
}

} // namespace

// The handlers capture this, so the object must stay at one address for as long as requests are
// dispatched to it.
PortalSim::PortalSim(Options options, SimData data) : m_options(std::move(options)), m_data(std::move(data)) {
    route("GET", QStringLiteral("/desktop/authorize"), [this](const SimRequest &r) { return authorize(r); });
    route("POST", QStringLiteral("/api/desktop/token"), [this](const SimRequest &r) { return exchange(r); });
    route("POST", QStringLiteral("/auth/v1/token"), [this](const SimRequest &r) { return refresh(r); });
    route("GET", QStringLiteral("/auth/v1/user"), [this](const SimRequest &r) { return user(r); });
    route("POST", QStringLiteral("/auth/v1/logout"), [this](const SimRequest &r) { return logout(r); });
    for (const char *method : {"GET", "POST", "DELETE"})
        route(method, QStringLiteral("/_sim/faults"), [this](const SimRequest &r) { return faultsControl(r); });
    route("GET", QStringLiteral("/_sim/requests"), [this](const SimRequest &) {
        QJsonArray list;
        for (const auto &entry : m_log)
            list.append(QJsonObject{{"method", QString::fromLatin1(entry.first)}, {"path", entry.second}});
        return SimResponse::json(200, {{"requests", list}});
    });
    route("GET", QStringLiteral("/_sim/users"), [this](const SimRequest &) {
        QJsonArray list;
        for (const SimUser &u : m_data.users)
            list.append(userJson(u));
        return SimResponse::json(200, {{"users", list}});
    });
}

// Exact match on method and path. A second registration of the same pair takes the place of the
// first.
void PortalSim::route(const QByteArray &method, const QString &path, Route handler) {
    m_routes.insert({method, path}, std::move(handler));
}

// Prefix routes are kept in the order of registration, and dispatch takes the first that fits: a
// short prefix registered early hides a longer one added after it.
void PortalSim::routePrefix(const QByteArray &method, const QString &prefix, Route handler) {
    m_prefixRoutes.append({{method, prefix}, std::move(handler)});
}

const SimUser *PortalSim::userForBearer(const SimRequest &request) const {
    return userForAccessToken(request.bearer());
}

// Null when no unexpired session holds the token, and also when the session's user is not in
// m_data.
const SimUser *PortalSim::userForAccessToken(const QString &token) const {
    const Session *session = sessionForAccessToken(token);
    return session ? m_data.user(session->userId) : nullptr;
}

SimResponse PortalSim::handle(const SimRequest &request) {
    SimResponse response = dispatch(request);
    // Runs after the handler, so error replies and the 404 pass through it as well.
    makeHostile(request, response);
    return response;
}

SimResponse PortalSim::dispatch(const SimRequest &request) {
    // Logged before routing, so requests that end in a 404 show up too. At the 501st entry the
    // oldest one goes.
    if (!request.path.startsWith(QLatin1String("/_sim/"))) {
        m_log.append({request.method, request.path});
        if (m_log.size() > 500)
            m_log.removeFirst();
    }
    // Exact routes win over prefix routes, whatever the order they were registered in.
    const auto it = m_routes.constFind({request.method, request.path});
    if (it != m_routes.cend())
        return (*it)(request);
    for (const auto &entry : m_prefixRoutes)
        if (entry.first.first == request.method && request.path.startsWith(entry.first.second))
            return entry.second(request);
    // A known path asked with the wrong method ends here as well; there is no separate 405.
    return SimResponse::json(404, {{"error", "not_found"}});
}

bool PortalSim::apikeyOk(const SimRequest &request) const {
    return QString::fromUtf8(request.header("apikey")) == m_options.anonKey;
}

// The top-level role is the same for all users; the user's own role in the organisation travels as
// org_role inside app_metadata.
QJsonObject PortalSim::userJson(const SimUser &user) const {
    return {{"id", user.id}, {"email", user.email}, {"aud", "authenticated"}, {"role", "authenticated"},
            {"app_metadata", QJsonObject{{"org_id", user.orgId}, {"org_role", user.role}}}};
}

// expires_in is the full lifetime rather than the time left, which is right only for a session
// just issued, as in exchange and refresh.
QJsonObject PortalSim::sessionJson(const Session &session) const {
    const SimUser *who = m_data.user(session.userId);
    return {{"access_token", session.accessToken},
            {"refresh_token", session.refreshToken},
            {"token_type", "bearer"},
            {"expires_in", m_options.tokenLifetime},
            {"expires_at", double(session.expiresAt)},
            {"user", who ? userJson(*who) : QJsonObject()}};
}

// Sessions are keyed by refresh token, so refresh can take one out directly, while a lookup by
// access token has to scan.
PortalSim::Session PortalSim::issue(const QString &userId) {
    Session session{userId, QStringLiteral("sim-at-") + randomText(), QStringLiteral("sim-rt-") + randomText(),
                    now() + m_options.tokenLifetime};
    m_sessions.insert(session.refreshToken, session);
    return session;
}

QJsonArray PortalSim::sessionsState() const {
    QJsonArray list;
    for (const Session &s : m_sessions)
        list.append(QJsonObject{{"userId", s.userId}, {"accessToken", s.accessToken},
                                {"refreshToken", s.refreshToken}, {"expiresAt", double(s.expiresAt)}});
    return list;
}

// Replaces all current sessions. An entry is dropped when its user is not in m_data or a token is
// empty. Without a readable expiry it gets 0: its access token counts as expired, but its refresh
// token still works.
void PortalSim::restoreSessions(const QJsonArray &sessions) {
    m_sessions.clear();
    for (const QJsonValue &v : sessions) {
        const QJsonObject o = v.toObject();
        Session s{o.value("userId").toString(), o.value("accessToken").toString(), o.value("refreshToken").toString(),
                  tovrel::json::wholeNumber(o.value("expiresAt")).value_or(0)};
        if (m_data.user(s.userId) && !s.accessToken.isEmpty() && !s.refreshToken.isEmpty())
            m_sessions.insert(s.refreshToken, s);
    }
}

// The pointer leads into m_sessions and is good only until that container changes.
const PortalSim::Session *PortalSim::sessionForAccessToken(const QString &token) const {
    if (token.isEmpty())
        return nullptr;
    // A token is dead in the very second it expires: issued at 1000 with a lifetime of 60, it
    // works through 1059 and fails at 1060.
    for (const Session &s : m_sessions)
        if (s.accessToken == token && s.expiresAt > now())
            return &s;
    return nullptr;
}

SimResponse PortalSim::authorize(const SimRequest &request) {
    const QString state = request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString challenge = request.query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    const QString method = request.query.queryItemValue(QStringLiteral("code_challenge_method"));
    // Rejected directly with a 400 and no redirect. 43 is the length of an unpadded base64url
    // SHA-256 digest, the form s256 produces.
    if (state.isEmpty() || challenge.size() != 43 || method != QLatin1String("S256"))
        return SimResponse::json(400, {{"error", "invalid_request"}});
    QString who = request.query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    // The page is shown only when nobody is named and the request does not deny. Its buttons come
    // back here with a user set, which skips this branch.
    if (who.isEmpty() && m_options.signInPage && !request.query.hasQueryItem(QStringLiteral("deny")))
        return signInPage(request);
    if (who.isEmpty())
        who = m_options.defaultUser;
    // With neither a named nor a default user the first one signs in, so m_data.users must not be
    // empty here. An unknown name gives null and is answered as access_denied.
    const SimUser *user = who.isEmpty() ? &m_data.users.first() : m_data.user(who);
    QUrlQuery back;
    if (!user || request.query.hasQueryItem(QStringLiteral("deny"))) {
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else {
        const QString code = randomText();
        // The challenge is stored with the code, so only a caller who knows the matching verifier
        // can redeem it in exchange.
        m_grants.insert(code, {challenge, user->id, now() + m_options.codeLifetime});
        back.addQueryItem(QStringLiteral("code"), code);
    }
    // Encoded beforehand because QUrlQuery takes values in encoded form and would leave a plus
    // sign bare: "a+b&c" goes back as "a%2Bb%26c", which the receiver decodes to the same text.
    back.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
    return SimResponse::redirect("tovrel://auth/callback?" + back.query(QUrl::FullyEncoded).toLatin1());
}

// The page the browser shows: one button per user, each sending the same
// authorize request again with the user named. The request's own values go
// back in hidden fields, escaped like every other text on the page.
SimResponse PortalSim::signInPage(const SimRequest &request) const {
    QString hidden;
    // The old user value is left out so that the pressed button supplies the only one. State and
    // challenge must be carried along, or authorize would refuse the second request.
    for (const auto &[key, value] : request.query.queryItems(QUrl::FullyDecoded))
        if (key != QLatin1String("user"))
            hidden += QStringLiteral("<input type=\"hidden\" name=\"") + key.toHtmlEscaped() +
                      QStringLiteral("\" value=\"") + value.toHtmlEscaped() + QStringLiteral("\">\n");
    QString buttons;
    for (const SimUser &u : m_data.users) {
        QString org;
        for (const SimOrg &o : m_data.orgs)
            if (o.id == u.orgId)
                org = o.name;
        buttons += QStringLiteral("<button type=\"submit\" name=\"user\" value=\"") + u.id.toHtmlEscaped() +
                   QStringLiteral("\"><b>") + u.email.toHtmlEscaped() + QStringLiteral("</b><br><small>") +
                   org.toHtmlEscaped() + QStringLiteral(" · ") + u.role.toHtmlEscaped() +
                   QStringLiteral("</small></button>\n");
    }
    const QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>Sign in to Tovrel · portal simulator</title>"
        "<style>body{font-family:sans-serif;max-width:28em;margin:4em auto;color:#222}"
        "button{display:block;width:100%;margin:.6em 0;padding:.8em;font-size:1em;text-align:left;"
        "border:1px solid #999;border-radius:.4em;background:#f6f6f6;cursor:pointer}"
        "button:hover{background:#e8eefc}small{color:#555}</style></head><body>\n"
        "<h1>Sign in to Tovrel</h1>\n<p>The portal simulator signs in any of its users without a password. "
        "Who signs in?</p>\n<form method=\"get\" action=\"/desktop/authorize\">\n") +
                         hidden + buttons + QStringLiteral("</form>\n</body></html>\n");
    return {200,
            {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
            page.toUtf8()};
}

SimResponse PortalSim::exchange(const SimRequest &request) {
    const QJsonObject body = request.json();
    const QString code = body.value(QLatin1String("code")).toString();
    const QString verifier = body.value(QLatin1String("code_verifier")).toString();
    // A code is good for one attempt, right or wrong.
    const auto grant = m_grants.take(code);
    // Taking an unknown code yields an empty grant, which the missing user id gives away.
    if (code.isEmpty() || grant.userId.isEmpty())
        return invalidGrant(QStringLiteral("unknown or used code"));
    if (grant.expiresAt <= now())
        return invalidGrant(QStringLiteral("expired code"));
    if (s256(verifier) != grant.challenge)
        return invalidGrant(QStringLiteral("code verifier does not match"));
    return SimResponse::json(200, sessionJson(issue(grant.userId)));
}

SimResponse PortalSim::refresh(const SimRequest &request) {
    if (!apikeyOk(request))
        return SimResponse::json(401, {{"message", "Invalid API key"}});
    // Checked before the session is taken, so a wrong key or grant type does not spend the refresh
    // token.
    if (request.query.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("refresh_token"))
        return SimResponse::json(400, {{"error", "unsupported_grant_type"}});
    const QString token = request.json().value(QLatin1String("refresh_token")).toString();
    // Refresh tokens rotate: the old one is spent.
    const auto old = m_sessions.take(token);
    // The expiry is not looked at, since it limits the access token only; an expired session can
    // still be renewed. Taking it out also ends its old access token, even before that expires.
    if (token.isEmpty() || old.userId.isEmpty())
        return invalidGrant(QStringLiteral("Invalid Refresh Token"));
    return SimResponse::json(200, sessionJson(issue(old.userId)));
}

SimResponse PortalSim::user(const SimRequest &request) {
    if (!apikeyOk(request))
        return SimResponse::json(401, {{"message", "Invalid API key"}});
    const Session *session = sessionForAccessToken(request.bearer());
    const SimUser *who = session ? m_data.user(session->userId) : nullptr;
    if (!who)
        return SimResponse::json(401, {{"code", 401}, {"msg", "invalid JWT"}});
    return SimResponse::json(200, userJson(*who));
}

SimResponse PortalSim::logout(const SimRequest &request) {
    if (!apikeyOk(request))
        return SimResponse::json(401, {{"message", "Invalid API key"}});
    const Session *session = sessionForAccessToken(request.bearer());
    if (!session)
        return SimResponse::json(401, {{"code", 401}, {"msg", "invalid JWT"}});
    const QString scope = request.query.queryItemValue(QStringLiteral("scope"));
    // Copied first, because session points into m_sessions and the erasing below would leave it
    // dangling.
    const QString userId = session->userId;
    const QString refreshToken = session->refreshToken;
    // Only "global" ends all of the user's sessions; any other scope, or none, ends just the one
    // whose token was sent.
    if (scope == QLatin1String("global")) {
        for (auto it = m_sessions.begin(); it != m_sessions.end();)
            it = it->userId == userId ? m_sessions.erase(it) : std::next(it);
    } else {
        m_sessions.remove(refreshToken);
    }
    return SimResponse::empty(204);
}

// GET, POST and DELETE all answer with the list as it stands afterwards. A body that does not
// parse gets a 400 and leaves the list unchanged.
SimResponse PortalSim::faultsControl(const SimRequest &request) {
    if (request.method == "DELETE")
        m_faults.clear();
    else if (request.method == "POST") {
        const auto fault = SimFaults::parse(request.json());
        if (!fault)
            return SimResponse::json(400, {{"error", "expected {path, status [body] [location] | delayMs | drop | cutAfter, times}"}});
        m_faults.add(*fault);
    }
    return SimResponse::json(200, {{"faults", m_faults.toJson()}});
}
