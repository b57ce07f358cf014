/*
 * Trades the user's session for a host and token of one Mac, then sends requests to that Mac with
 * them. A request needs a successful connect() first; after that, a 401 triggers one renewal of
 * the token and one repeat of the request. Requests refused at the same time share a single
 * renewal. Host and token are stored and cleared together, so a request is built from a matching
 * pair or not at all. What the peers answer is checked against strict patterns before use, and
 * larger bodies are parsed through the off-thread reader.
 */
#include "remote/RemoteLink.h"

#include "core/Json.h"
#include "farm/PhoneName.h"
#include "platform/OffThread.h"
#include "publishing/PublishAPI.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace tovrel {

namespace {

using Case = RemoteFailure::Case;

// Every pattern is matched against the whole text: a plain "$" would let a
// trailing line feed through.
const QRegularExpression &sessionTokenPattern() {
    // Visible ASCII without the space, 1 to 512 characters: no line break can reach the
    // Authorization header built from the token.
    static const QRegularExpression p(QRegularExpression::anchoredPattern(QStringLiteral("[\\x21-\\x7e]{1,512}")));
    return p;
}

const QRegularExpression &deviceKeyPattern() {
    // At most 128 characters, starting with a letter or digit, so neither a slash nor a text such
    // as ".." passes as a key.
    static const QRegularExpression p(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]{0,127}")));
    return p;
}

const QRegularExpression &portalHostPattern() {
    // At least two labels of 1 to 63 lower-case characters, with no hyphen at either end of a
    // label. "localhost" fails for want of a dot.
    static const QRegularExpression p(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)+")));
    return p;
}

// Searched, not anchored at the start: the last label is letters only.
const QRegularExpression &topLevelPattern() {
    static const QRegularExpression p(QStringLiteral("\\.[a-z]+\\z"));
    return p;
}

Error failure(Case kind) {
    return RemoteFailure(kind).toError();
}

} // namespace

// Instances must be owned by a shared_ptr, because the coroutines here call shared_from_this().
std::shared_ptr<RemoteLink> RemoteLink::make(QUrl apiBase, QString orgId, QString machine,
                                             TokenProvider supabaseToken, std::shared_ptr<RemoteSending> sender) {
    return std::make_shared<RemoteLink>(Token{}, std::move(apiBase), std::move(orgId), std::move(machine),
                                        std::move(supabaseToken), std::move(sender));
}

RemoteLink::RemoteLink(Token, QUrl apiBase, QString orgId, QString machine, TokenProvider supabaseToken,
                       std::shared_ptr<RemoteSending> sender)
    : m_apiBase(std::move(apiBase)), m_orgId(std::move(orgId)), m_machine(std::move(machine)),
      m_supabaseToken(std::move(supabaseToken)), m_sender(std::move(sender)) {}

// Compares two exact spellings; other loopback forms, such as "::1", do not count.
bool RemoteLink::isLoopback(const QUrl &url) {
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

// Plain http passes for loopback alone, because the user's session travels in the request's
// cookie.
bool RemoteLink::secureAPI(const QUrl &url) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http"))
        return isLoopback(url);
    return false;
}

bool RemoteLink::isPortalHostname(const QString &host) {
    if (host.toUtf8().size() > 253)
        return false;
    return portalHostPattern().match(host).hasMatch() && topLevelPattern().match(host).hasMatch();
}

bool RemoteLink::isSessionToken(const QString &token) {
    return sessionTokenPattern().match(token).hasMatch();
}

bool RemoteLink::isDeviceKey(const QString &key) {
    return deviceKeyPattern().match(key).hasMatch();
}

QCoro::Task<Status> RemoteLink::connect() {
    // Holds the object for the life of the coroutine: the caller may drop its last reference while
    // this is suspended.
    auto self = shared_from_this();
    // A deliberate connect allows one automatic renewal again; see reexchange().
    m_reexchanged = false;
    QCoro::Task<Status> exchanging = exchange();
    co_return co_await exchanging;
}

// Replaces host and token as a pair. A failure clears both, so later requests end as notConnected
// instead of going out with an old token.
QCoro::Task<Status> RemoteLink::exchange() {
    auto self = shared_from_this();
    QCoro::Task<Result<QPair<QString, QString>>> asking = session();
    const Result<QPair<QString, QString>> answer = co_await asking;
    if (!answer) {
        m_host.reset();
        m_farmToken.reset();
        co_return answer.error();
    }
    m_host = answer->first;
    m_farmToken = answer->second;
    co_return Status();
}

QCoro::Task<Result<QPair<QString, QString>>> RemoteLink::session() {
    auto self = shared_from_this();
    // Checked before the token is asked for, so an insecure address never gets as far as handling
    // one.
    if (!secureAPI(m_apiBase))
        co_return failure(Case::insecureAPI);
    std::optional<QString> token;
    if (m_supabaseToken) {
        QCoro::Task<std::optional<QString>> asking = m_supabaseToken();
        token = co_await asking;
    }
    // No provider, no value and an empty token all mean the same: not signed in.
    if (!token || token->isEmpty())
        co_return failure(Case::notSignedIn);

    Transfer::Request request(PublishAPI::address(m_apiBase, QStringLiteral("api/operate/session"), {}));
    request.setHeader("Content-Type", "application/json");
    // The portal's own session cookie; loopback development servers cannot
    // set "__Host-" cookies, so they use the plain name.
    const QByteArray cookie = isLoopback(m_apiBase) ? QByteArrayLiteral("kg_session") : QByteArrayLiteral("__Host-kg_session");
    request.setHeader("Cookie", cookie + '=' + token->toUtf8());
    const QByteArray body = json::compact(QJsonObject{{QStringLiteral("orgId"), m_orgId},
                                                      {QStringLiteral("machineId"), m_machine}});
    QCoro::Task<Result<RemoteAnswer>> sending = deliver(request, QByteArrayLiteral("POST"), body, Case::badAnswer);
    const Result<RemoteAnswer> answer = co_await sending;
    if (!answer)
        co_return answer.error();
    const int status = answer->status;
    const QByteArray answered = answer->body;
    // The lambda owns copies of the status and body and does not touch this object, so it can run
    // on another thread.
    QCoro::Task<Result<QPair<QString, QString>>> reading =
        offthread::read(answered.size(), [status, answered] { return readSession(status, answered); });
    co_return co_await std::move(reading);
}

// Maps the control plane's answer to a host and token pair. A status other than 200 decides the
// failure without looking at the body; one with no case of its own, even 204, is reported as
// refused.
Result<QPair<QString, QString>> RemoteLink::readSession(int status, const QByteArray &body) {
    switch (status) {
    case 200:
        break;
    case 401:
        return failure(Case::notSignedIn);
    case 403:
        return failure(Case::notGranted);
    case 404:
        return failure(Case::notFound);
    case 409:
        return failure(Case::portalUnreachable);
    case 502:
        return failure(Case::noAnswer);
    default:
        return RemoteFailure::refused(status).toError();
    }
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject() || parsed->toObject().isEmpty())
        return failure(Case::badHost);
    const QJsonObject object = parsed->toObject();
    const QJsonValue host = object.value(QLatin1String("host"));
    // The host becomes the address that receives the token, so it must be a plain DNS name, with
    // no port, path or user part.
    if (!host.isString() || !isPortalHostname(host.toString()))
        return failure(Case::badHost);
    const QJsonValue token = object.value(QLatin1String("sessionToken"));
    if (!token.isString() || !isSessionToken(token.toString()))
        return failure(Case::badAnswer);
    return QPair<QString, QString>(host.toString(), token.toString());
}

// Renews the token after a 401; `stale` is the token the refused request carried. Say two calls
// are refused with A: the first starts the exchange, the second joins it, and a third refused with
// A after B has arrived returns at once to repeat with B. A call refused with B finds the renewal
// spent and gets `unauthorized` until the next connect().
QCoro::Task<Status> RemoteLink::reexchange(QString stale) {
    auto self = shared_from_this();
    // Another request already brought a newer token: only repeat.
    if (m_farmToken && *m_farmToken != stale)
        co_return Status();
    // The spent flag counts just when no exchange is running; tested earlier, it would fail the
    // calls that should join.
    if (!m_inflight.inFlight()) {
        if (m_reexchanged)
            co_return failure(Case::unauthorized);
        // Set before the exchange starts, so a failed renewal uses up the attempt as well.
        m_reexchanged = true;
    }
    // Joins the running re-exchange, or starts it.
    QCoro::Task<Status> waiting = m_inflight.run([this]() { return exchange(); });
    co_return co_await waiting;
}

// Builds a request from the current host and token. The path must begin with "/", since a URL with
// a host and a relative path is invalid and would end as badHost.
Result<Transfer::Request> RemoteLink::portalRequest(const QString &path, bool withBody) const {
    if (!m_host || !m_farmToken)
        return failure(Case::notConnected);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(*m_host, QUrl::StrictMode);
    url.setPath(path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return failure(Case::badHost);
    Transfer::Request request(url);
    request.setHeader("Authorization", "Bearer " + m_farmToken->toUtf8());
    if (withBody)
        request.setHeader("Content-Type", "application/json");
    return request;
}

QCoro::Task<Result<RemoteAnswer>> RemoteLink::call(QByteArray method, QString path, std::optional<QByteArray> body) {
    auto self = shared_from_this();
    Result<Transfer::Request> first = portalRequest(path, body.has_value());
    if (!first)
        co_return first.error();
    // Copied before suspending: another call may replace m_farmToken meanwhile, and reexchange()
    // needs the token this request really used.
    const QString sentWith = *m_farmToken;
    QCoro::Task<Result<RemoteAnswer>> sending = deliver(*first, method, body.value_or(QByteArray()), Case::unreadable);
    const Result<RemoteAnswer> answer = co_await sending;
    // Failures and statuses other than 401 go back to the caller unjudged.
    if (!answer || answer->status != 401)
        co_return answer;

    QCoro::Task<Status> renewing = reexchange(sentWith);
    const Status renewed = co_await renewing;
    if (!renewed)
        co_return renewed.error();
    // Built anew, as the renewal may have changed the host as well as the token.
    Result<Transfer::Request> again = portalRequest(path, body.has_value());
    if (!again)
        co_return again.error();
    QCoro::Task<Result<RemoteAnswer>> resending = deliver(*again, method, body.value_or(QByteArray()), Case::unreadable);
    const Result<RemoteAnswer> second = co_await resending;
    // A second 401 ends the call; there is no further round.
    if (second && second->status == 401)
        co_return failure(Case::unauthorized);
    co_return second;
}

// Sends one request and reduces the sender's failures to two: `unread` when something answered
// unreadably, transport otherwise. The caller picks `unread` to name the peer: badAnswer for the
// control plane, unreadable for the Mac. HTTP statuses pass through untouched.
QCoro::Task<Result<RemoteAnswer>> RemoteLink::deliver(Transfer::Request request, QByteArray method, QByteArray body,
                                                     Case unread) {
    auto self = shared_from_this();
    request.pause = std::chrono::milliseconds(kRequestTimeoutMs);
    QCoro::Task<Result<RemoteAnswer>> sending = m_sender->send(std::move(request), std::move(method), std::move(body));
    const Result<RemoteAnswer> answer = co_await sending;
    if (!answer) {
        // The peer answered: no failure to reach it.
        const std::optional<RemoteFailure> sent = RemoteFailure::from(answer.error());
        co_return failure(sent && sent->kind() == Case::badAnswer ? unread : Case::transport);
    }
    co_return answer;
}

QCoro::Task<Result<QList<RemoteLink::Phone>>> RemoteLink::phones() {
    auto self = shared_from_this();
    QCoro::Task<Result<RemoteAnswer>> calling = call(QByteArrayLiteral("GET"), QStringLiteral("/api/devices"), std::nullopt);
    const Result<RemoteAnswer> answer = co_await calling;
    if (!answer)
        co_return answer.error();
    // A 401 does not arrive here, because call() has already renewed the token or turned it into a
    // failure.
    if (answer->status != 200)
        co_return RemoteFailure::refused(answer->status).toError();
    // The directory of a big farm is megabytes: read on a worker.
    const QByteArray answered = answer->body;
    QCoro::Task<Result<QList<Phone>>> reading =
        offthread::read(answered.size(), [answered] { return readPhones(answered); });
    co_return co_await std::move(reading);
}

// A wrong overall shape, or a row that is not an object, fails the whole list; a row whose key is
// missing or malformed is merely skipped. With keys "a1" and "a/b", one phone comes back. An empty
// array gives an empty list, not a failure.
Result<QList<RemoteLink::Phone>> RemoteLink::readPhones(const QByteArray &body) {
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return failure(Case::badAnswer);
    const QJsonValue devices = parsed->toObject().value(QLatin1String("devices"));
    if (!devices.isArray())
        return failure(Case::badAnswer);
    QList<Phone> phones;
    for (const QJsonValue &row : devices.toArray()) {
        if (!row.isObject())
            return failure(Case::badAnswer);
        const QJsonObject object = row.toObject();
        const QJsonValue key = object.value(QLatin1String("key"));
        if (!key.isString() || !isDeviceKey(key.toString()))
            continue;
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue status = object.value(QLatin1String("status"));
        // A name that would show as nothing is no name: the key stands in.
        const bool named = name.isString() && !PhoneName::showsNothing(name.toString());
        // A status that is not text leaves an empty one, and the phone stays listed.
        phones.append(Phone{key.toString(), named ? name.toString() : key.toString(),
                            status.isString() ? status.toString() : QString()});
    }
    return phones;
}

} // namespace tovrel
