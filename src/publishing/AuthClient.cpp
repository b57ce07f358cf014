/*
 * Talks to the auth service over HTTP and keeps one project's session as JSON in the secret store.
 * Requests are built by request() and go out through send(), which turns transport failures and
 * statuses outside 200 to 299 into Errors. session() reads the store, returns what it finds while
 * that is still fresh, and otherwise trades the refresh token for a new session and saves it
 * before handing it out. Each coroutine holds a shared_ptr to the client while it runs, so the
 * client must already be owned by one. They take no lock: callers run the jobs that touch the
 * stored session one at a time, as AuthChain does.
 */
#include "AuthClient.h"

#include "platform/SecretStore.h"
#include "platform/Transfer.h"
#include "publishing/DesktopAuth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrlQuery>


#include <cmath>

Q_LOGGING_CATEGORY(lcAuth, "io.quorvane.kestrelgrove.auth")

namespace tovrel {

namespace {

// Limits one pause within a request; m_deadline separately bounds the request as a whole.
constexpr int requestTimeoutMs = 30'000;

Error other(const QString &message) {
    return Error(message, AuthClient::otherDomain);
}

// The id decides: without an object holding a string id that canonicalUuid() accepts there is no
// user. A missing or non-string email only leaves the email unset.
std::optional<AuthUser> userFrom(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isString())
        return std::nullopt;
    const std::optional<QString> canonical = DesktopAuth::canonicalUuid(id.toString());
    if (!canonical)
        return std::nullopt;
    AuthUser user{*canonical, std::nullopt};
    const QJsonValue email = object.value(QLatin1String("email"));
    if (email.isString())
        user.email = email.toString();
    return user;
}

// An unset email is left out, so userFrom() reads it back as unset and not as an empty string.
QJsonObject userJson(const AuthUser &user) {
    QJsonObject object{{QStringLiteral("id"), user.id}};
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return object;
}

// Reads what store() wrote, so the keys here and there must change together. Bytes that are not a
// JSON object, or one missing or mistyped field, make the whole entry unreadable; no partial
// session comes out.
std::optional<AuthSession> parseStored(const QByteArray &bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue access = o.value(QLatin1String("access_token"));
    const QJsonValue refresh = o.value(QLatin1String("refresh_token"));
    const QJsonValue expiresAt = o.value(QLatin1String("expires_at"));
    const std::optional<AuthUser> user = userFrom(o.value(QLatin1String("user")));
    if (!access.isString() || !refresh.isString() || !expiresAt.isDouble() || !user)
        return std::nullopt;
    return AuthSession{access.toString(), refresh.toString(), expiresAt.toDouble(), *user};
}

} // namespace

// Only the host enters the key, not the scheme, port or path. A change to this format would leave
// sessions saved under the old key unfound.
QString AuthClient::storageKey(const QUrl &projectUrl) {
    const QString host = projectUrl.host();
    return QStringLiteral("supabase.auth.token.") + (host.isEmpty() ? QStringLiteral("default") : host);
}

// The transfers, the store and the clock are held by reference and must outlive the client,
// including coroutines that keep it alive after its owner has let go.
AuthClient::AuthClient(Transfers &http, SecretStore &store, QUrl projectUrl, QString anonKey,
                       const Clock &clock)
    : m_http(http), m_store(store), m_anonKey(std::move(anonKey)), m_storageKey(storageKey(projectUrl)), m_clock(clock) {
    m_authBase = projectUrl;
    QString path = m_authBase.path();
    // A project path of "" or "/" gives "/auth/v1", and "/base" gives "/base/auth/v1".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    m_authBase.setPath(path + QStringLiteral("auth/v1"));
}

Transfer::Request AuthClient::request(const QString &path, const QString &bearer) const {
    QUrl url = m_authBase;
    // The path may carry a query, which has to be split off because setPath() would take the "?"
    // as part of the path. "token?grant_type=refresh_token" becomes the path ending in "/token"
    // and the query "grant_type=refresh_token".
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    url.setPath(m_authBase.path() + QLatin1Char('/') + (question >= 0 ? path.left(question) : path));
    if (question >= 0)
        url.setQuery(path.mid(question + 1));
    Transfer::Request req(url);
    req.pause = std::chrono::milliseconds(requestTimeoutMs);
    req.setHeader("apikey", m_anonKey.toUtf8());
    req.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    req.setHeader("Accept", "application/json");
    return req;
}

QCoro::Task<Result<QByteArray>> AuthClient::send(Transfer::Request request, QByteArray verb, QByteArray body) {
    auto self = shared_from_this();
    if (!body.isEmpty())
        request.setHeader("Content-Type", "application/json");
    request.method = verb;
    request.body = body;
    request.bounds = Transfer::Bounds{answerBytes, m_deadline};
    // Copied before the request is moved away, and without the query, for the log lines below.
    const QString path = request.url.path();
    QCoro::Task<Transfer::Read> sending = m_http.send(std::move(request));
    Transfer::Read read = co_await sending;
    // A reply cut short or stalled after its headers has a status too. An
    // answer this app does not read came from the service: no failure to
    // reach it, though a start then trusts the stored session as it does
    // without the service.
    if (!read.ok()) {
        qCInfo(lcAuth).noquote() << "auth: request to" << path << "failed:" << read.reason;
        const bool answered = read.unreadable() || read.notHttp();
        co_return Error(read.reason, answered ? unreadDomain : networkDomain, read.code);
    }
    const int status = read.status;
    // A 204 with an empty body is a success too. Any other status becomes an Error whose code is
    // that status, so callers can tell refusals apart.
    if (status >= 200 && status < 300)
        co_return std::move(read.body);
    qCInfo(lcAuth).noquote() << "auth:" << path << "answered HTTP" << status;
    co_return Error(QStringLiteral("The sign-in service refused the request (HTTP ") + QString::number(status) +
                        QStringLiteral(")."),
                    refusedDomain, status);
}

// Stricter than parseStored(): empty tokens are refused as well, so they never replace a stored
// session.
Result<AuthSession> AuthClient::sessionFromAnswer(const QByteArray &body) const {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return other(QStringLiteral("The sign-in service sent an answer this app could not read."));
    const QJsonObject o = doc.object();
    const QJsonValue access = o.value(QLatin1String("access_token"));
    const QJsonValue refresh = o.value(QLatin1String("refresh_token"));
    const QJsonValue expiresIn = o.value(QLatin1String("expires_in"));
    const QJsonValue expiresAt = o.value(QLatin1String("expires_at"));
    const std::optional<AuthUser> user = userFrom(o.value(QLatin1String("user")));
    if (!access.isString() || access.toString().isEmpty() || !refresh.isString() || refresh.toString().isEmpty() || !user)
        return other(QStringLiteral("The sign-in service sent an answer this app could not read."));
    // An absolute expires_at wins over the relative expires_in, which is counted from the local
    // clock: at 1,000,000 an expires_in of 3600 gives 1,003,600.
    double at = 0;
    if (expiresAt.isDouble())
        at = expiresAt.toDouble();
    else if (expiresIn.isDouble())
        at = m_clock.epochSeconds() + expiresIn.toDouble();
    else
        return other(QStringLiteral("The sign-in service sent an answer this app could not read."));
    return AuthSession{access.toString(), refresh.toString(), at, *user};
}

QCoro::Task<Status> AuthClient::store(const AuthSession &session) {
    auto self = shared_from_this();
    QJsonObject o{{QStringLiteral("access_token"), session.accessToken},
                  {QStringLiteral("refresh_token"), session.refreshToken},
                  {QStringLiteral("expires_at"), session.expiresAt},
                  {QStringLiteral("user"), userJson(session.user)}};
    // Everything needed from the session reference is serialized here, before the first
    // suspension.
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    co_return co_await m_store.write(storeService, m_storageKey, bytes);
}

// An error means the store could not be read; an empty optional means it holds nothing or
// something unreadable. The unreadable entry is not removed here; a later store() writes over it.
QCoro::Task<Result<std::optional<AuthSession>>> AuthClient::storedSession() {
    auto self = shared_from_this();
    Result<std::optional<QByteArray>> bytes = co_await m_store.read(storeService, m_storageKey);
    if (!bytes)
        co_return bytes.error();
    if (!*bytes)
        co_return std::optional<AuthSession>();
    const std::optional<AuthSession> parsed = parseStored(**bytes);
    if (!parsed)
        qCWarning(lcAuth) << "auth: the stored session could not be read; it counts as absent";
    co_return parsed;
}

QCoro::Task<Result<AuthSession>> AuthClient::session() {
    auto self = shared_from_this();
    Result<std::optional<AuthSession>> stored = co_await storedSession();
    if (!stored)
        co_return stored.error();
    if (!*stored)
        co_return Error(QStringLiteral("Nobody is signed in."), noSessionDomain);
    const AuthSession current = **stored;
    // With expiresAt 1000 and a margin of 30, the session is returned as it is at 969 and
    // refreshed from 970 on.
    if (current.expiresAt - expiryMarginSeconds > m_clock.epochSeconds())
        co_return current;

    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), current.refreshToken}}).toJson(QJsonDocument::Compact);
    // The anon key is the bearer because the access token may have expired; the refresh token in
    // the body identifies the session.
    const Transfer::Request req = request(QStringLiteral("token?grant_type=refresh_token"), m_anonKey);
    const QByteArray post = QByteArrayLiteral("POST");
    Result<QByteArray> answer = co_await send(req, post, body);
    if (!answer)
        co_return answer.error();
    // Checked in full before the store is touched, so an unreadable answer leaves the old entry in
    // place.
    Result<AuthSession> refreshed = sessionFromAnswer(*answer);
    if (!refreshed)
        co_return refreshed.error();
    const Status saved = co_await store(*refreshed);
    if (!saved)
        co_return saved.error();
    co_return refreshed;
}

QCoro::Task<Result<AuthUser>> AuthClient::user(QString accessToken) {
    auto self = shared_from_this();
    const Transfer::Request req = request(QStringLiteral("user"), accessToken);
    const QByteArray get = QByteArrayLiteral("GET"), none;
    Result<QByteArray> answer = co_await send(req, get, none);
    if (!answer)
        co_return answer.error();
    // Bytes that are not JSON give an empty object here, which userFrom() rejects, so they need no
    // check of their own.
    const std::optional<AuthUser> user = userFrom(QJsonDocument::fromJson(*answer).object());
    if (!user)
        co_return other(QStringLiteral("The sign-in service sent an answer this app could not read."));
    co_return *user;
}

QCoro::Task<Result<AuthSession>> AuthClient::setSession(QString accessToken, QString refreshToken, qint64 expiresIn) {
    auto self = shared_from_this();
    // Asking for the user first also tests the token: if the service refuses it, nothing is
    // stored.
    Result<AuthUser> who = co_await user(accessToken);
    if (!who)
        co_return who.error();
    AuthSession session{accessToken, refreshToken, m_clock.epochSeconds() + double(expiresIn), *who};
    const Status saved = co_await store(session);
    if (!saved)
        co_return saved.error();
    co_return session;
}

QCoro::Task<Status> AuthClient::signOutLocal() {
    auto self = shared_from_this();
    // Read before the removal, since the server call below needs its access token. A failed read
    // skips that call but not the removal.
    Result<std::optional<AuthSession>> stored = co_await storedSession();
    // Remove before asking the server: the session must be gone from this
    // computer whatever the server says, and even if the app quits meanwhile.
    const Status removed = co_await m_store.remove(storeService, m_storageKey);
    Result<std::optional<QByteArray>> after = co_await m_store.read(storeService, m_storageKey);
    // The store is read back instead of trusting remove() alone; a read that fails counts as not
    // gone.
    const bool gone = removed && after && !*after;
    if (stored && *stored) {
        const Transfer::Request req = request(QStringLiteral("logout?scope=local"), (*stored)->accessToken);
        const QByteArray post = QByteArrayLiteral("POST"), none;
        Result<QByteArray> revoked = co_await send(req, post, none);
        // A refusal, for instance of an expired token, is only logged and does not change the
        // result.
        if (!revoked)
            qCInfo(lcAuth).noquote() << "auth: the server did not end the session:" << revoked.message();
    }
    if (!gone) {
        qCWarning(lcAuth).noquote() << "auth: the stored session could not be removed:"
                                    << (removed ? QStringLiteral("it is still there") : removed.message());
        co_return Error(removalFailedMessage, otherDomain);
    }
    co_return Status();
}

} // namespace tovrel
