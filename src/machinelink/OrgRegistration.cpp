/*
 * Reads a user's org memberships and a machine's row from the portal's REST tables, and registers
 * a machine with the control plane. A read goes from restBase() through restGet() to a parse
 * function; the registration checks its input first, then posts it and leaves the answer to
 * parseRegistration(). Failures come back as an Error in one domain, whose code errorKind() turns
 * into a kind. No state is kept between calls, but the Transfers object is held by reference and
 * must outlive the awaited task.
 */
#include "machinelink/OrgRegistration.h"

#include "core/Characters.h"
#include "core/Json.h"
#include "machinelink/ControlPlaneHttp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <functional>

namespace tovrel::OrgRegistration {

namespace {

// Codes of the cases without a status; `http` carries its status instead.
constexpr int kBadEndpoint = -1;
// Negative, so they cannot collide with the HTTP statuses that share the code field; 0 is taken by
// notHttp().
constexpr int kUnparseable = -3;
constexpr int kTransport = -4;
constexpr int kNotSignedIn = -5;

// States the limits that registerMachine() checks, so the two must change together.
const QString kMachineNameRefusal = QStringLiteral("the machine name must be 1\u2013120 characters");

// The body as a list of objects, or nothing when it is anything else.
std::optional<QList<QJsonObject>> objectRows(const QByteArray &body) {
    // All or nothing: [{}, 3] gives nothing because of the 3, while [] gives an empty list, which
    // callers treat as a valid answer without rows.
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    QList<QJsonObject> rows;
    for (const QJsonValue &row : parsed->toArray()) {
        if (!row.isObject())
            return std::nullopt;
        rows.append(row.toObject());
    }
    return rows;
}

bool isUuidValue(const QJsonValue &value) {
    return value.isString() && isUuid(value.toString());
}

// A refused read: the "message" text, else the "error" text, of an object body.
QString readRefusalDetail(const QByteArray &body) {
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return {};
    const QJsonObject object = parsed->toObject();
    // The order is the preference. A key whose value is not a string is passed over, so
    // {"message": 5, "error": "x"} gives "x"; no string at all gives an empty detail, which
    // refusal() leaves out.
    for (const char *key : {"message", "error"}) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isString())
            return v.toString();
    }
    return {};
}

Transfer::Request readRequest(const QUrl &url, const QString &anonKey, const QString &bearer) {
    Transfer::Request request = ControlPlaneHttp::request(url);
    // Supabase takes the project's key in "apikey" and the user's session in "authorization", so a
    // read needs both.
    request.setHeader("apikey", anonKey.toUtf8());
    request.setHeader("authorization", "Bearer " + bearer.toUtf8());
    return request;
}

// A request that brought no answer to use: an answer too large to read is
// one the portal gave, not a failure to reach it.
Error failed(const Error &sending) {
    return ControlPlaneHttp::isTooLarge(sending) ? unparseable(sending.message) : transport(sending.message);
}

// One database read whose 200 answer goes to `parse`.
template <typename T>
QCoro::Task<Result<T>> restGet(Transfers &session, QString address, QString anonKey, QString bearer,
                               std::function<Result<T>(const QByteArray &)> parse) {
    // Strict parsing makes a malformed address invalid instead of quietly repairing it, so it is
    // reported here and never sent. The strings are taken by value because the coroutine still
    // needs its own copies after it suspends.
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        co_return badEndpoint(address);
    const Transfer::Request request = readRequest(url, anonKey, bearer);
    QCoro::Task<Result<ControlPlaneHttp::Answer>> sending =
        ControlPlaneHttp::send(session, request, QByteArrayLiteral("GET"), QByteArray());
    const Result<ControlPlaneHttp::Answer> answer = co_await sending;
    if (!answer)
        co_return failed(answer.error());
    // Must come before the test for 200: status 0 would otherwise be worded as a refusal with
    // "HTTP 0".
    if (answer->status == 0)
        co_return notHttp();
    // Only 200 counts as success for a read; even another 2xx status becomes an error with that
    // status as its code.
    if (answer->status != 200)
        co_return http(answer->status, readRefusalDetail(answer->body));
    co_return parse(answer->body);
}

} // namespace

Error badEndpoint(const QString &what) {
    return Error(QStringLiteral("The portal endpoint is not a usable URL (") + what +
                     QStringLiteral(") \u2014 check the Supabase URL in Settings, or the Publishing API base for the "
                                    "registration POST."),
                 errorDomain(), kBadEndpoint);
}

// The status doubles as the error code, so a caller can read it back from the Error without
// parsing the sentence.
Error http(int status, const QString &detail) {
    return Error(refusal(status, detail), errorDomain(), status);
}

// Code 0 falls in the range errorKind() reports as `http`, so this case has no kind of its own.
Error notHttp() {
    return Error(QStringLiteral("The portal answered, but not in HTTP."), errorDomain(), 0);
}

Error unparseable(const QString &what) {
    return Error(QStringLiteral("The portal answered something this app could not parse (") + what +
                     QStringLiteral(") \u2014 the raw answer is in the server's logs, and nothing was changed."),
                 errorDomain(), kUnparseable);
}

Error transport(const QString &detail) {
    return Error(QStringLiteral("Could not reach the portal: ") + detail, errorDomain(), kTransport);
}

Error notSignedIn() {
    return Error(QStringLiteral("No portal session on this Mac \u2014 sign in first (stage 3, or Publishing sign-in); "
                                "the control plane answers these reads and the machine registration with your owner "
                                "session."),
                 errorDomain(), kNotSignedIn);
}

// Gives nothing for an error from another domain, whose codes could have the same numbers with
// other meanings.
std::optional<ErrorKind> errorKind(const Error &e) {
    if (e.domain != errorDomain())
        return std::nullopt;
    switch (e.code) {
    case kBadEndpoint:
        return ErrorKind::badEndpoint;
    case kUnparseable:
        return ErrorKind::unparseable;
    case kTransport:
        return ErrorKind::transport;
    case kNotSignedIn:
        return ErrorKind::notSignedIn;
    default:
        // Any code from 0 up is a status, so 404 gives `http`; a negative code without a case
        // above, such as -2, gives nothing.
        return e.code >= 0 ? std::optional(ErrorKind::http) : std::nullopt;
    }
}

// The server's detail appears only for 400 and for statuses without a case of their own: 500 with
// "x" ends in "(HTTP 500): x", and without a detail in "(HTTP 500).". For 401, 403 and 404 the
// fixed sentence replaces it.
QString refusal(int status, const QString &detail) {
    switch (status) {
    case 400:
        return QStringLiteral("The portal refused the request (400)") +
               (detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail);
    case 401:
        return QStringLiteral("The portal did not accept the session (401) \u2014 sign in again and re-check.");
    case 403:
        return QStringLiteral("Only an owner of that org can register a machine (403). An invited operator's "
                              "credential is minted by their owner and pasted here.");
    case 404:
        return QStringLiteral("That org was not found, or this account is not a member of it (404).");
    default:
        return QStringLiteral("The portal refused the request (HTTP ") + QString::number(status) + QLatin1Char(')') +
               (detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail);
    }
}

bool isUuid(const QString &text) {
    // \A and \z tie the match to the very ends of the text; a $ would also let a trailing newline
    // through. Both letter cases pass, and the version digits are not checked. The callers put
    // matching ids into REST filters unencoded, so loosening this form would also mean encoding
    // them there.
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\z"));
    return form.match(text).hasMatch();
}

// Gives the trimmed base without its trailing slash, or a badEndpoint error. The comparison is
// case-sensitive, so a scheme in capitals is refused.
Result<QString> restBase(const QString &portalURL) {
    QString text = portalURL.trimmed();
    auto loopback = [&text](const QString &prefix) {
        if (!text.startsWith(prefix))
            return false;
        // The prefix must be the whole text or be followed by a port or a path. So localhost:8000
        // passes, while localhostx, which merely begins the same way, does not.
        const qsizetype end = prefix.size();
        return end == text.size() || text.at(end) == QLatin1Char(':') || text.at(end) == QLatin1Char('/');
    };
    const bool accepted = text.startsWith(QLatin1String("https://")) || loopback(QStringLiteral("http://127.0.0.1")) ||
                          loopback(QStringLiteral("http://localhost"));
    if (!accepted)
        return badEndpoint(text.isEmpty() ? QStringLiteral("(empty)") : QStringLiteral("not an http(s) URL"));
    // The callers append paths that start with a slash, so one left here would be doubled.
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// Joins two reads on this side: the member rows decide which orgs appear and in what order, and
// the second read adds names to them. An error in the first read is the result; one in the second
// is dropped.
QCoro::Task<Result<QList<Membership>>> fetchMemberships(QString portalURL, QString anonKey, QString bearer,
                                                        Transfers &session) {
    const Result<QString> base = restBase(portalURL);
    if (!base)
        co_return base.error();
    QCoro::Task<Result<QList<QPair<QString, QString>>>> readingMembers = restGet<QList<QPair<QString, QString>>>(
        session, *base + QStringLiteral("/rest/v1/org_members?select=org_id,role"), anonKey, bearer, &parseMemberRows);
    const Result<QList<QPair<QString, QString>>> members = co_await readingMembers;
    if (!members)
        co_return members.error();
    // Without ids the name filter would be an empty list, so the second read is skipped and the
    // answer is an empty list, not an error.
    if (members->isEmpty())
        co_return QList<Membership>();

    // The ids are strict UUIDs (parseMemberRows), so they go into the list as
    // they are: nothing in them is list syntax or needs encoding.
    QStringList ids;
    for (const auto &row : *members)
        ids.append(row.first);
    // The names only decorate: a failed read leaves the memberships nameless.
    QCoro::Task<Result<QList<QPair<QString, QString>>>> readingNames = restGet<QList<QPair<QString, QString>>>(
        session, *base + QStringLiteral("/rest/v1/orgs?select=id,name&id=in.(") + ids.join(QLatin1Char(',')) +
                     QLatin1Char(')'),
        anonKey, bearer, [](const QByteArray &body) -> Result<QList<QPair<QString, QString>>> {
            return parseOrgRows(body);
        });
    const Result<QList<QPair<QString, QString>>> names = co_await readingNames;
    // Ids are matched as exact text, and the first name seen for an id wins.
    QHash<QString, QString> nameOf;
    if (names)
        for (const auto &row : *names)
            if (!nameOf.contains(row.first))
                nameOf.insert(row.first, row.second);

    // One entry per member row. With rows A/owner and B/operator and a name for A alone, A carries
    // its name and B has none, which is kept apart from an empty name.
    QList<Membership> out;
    for (const auto &row : *members) {
        const auto it = nameOf.constFind(row.first);
        out.append(Membership{row.first, it == nameOf.cend() ? std::nullopt : std::optional(*it), row.second});
    }
    co_return out;
}

// Three results to tell apart: an error when the read failed, an empty optional when it worked but
// no row came back, and otherwise the row.
QCoro::Task<Result<std::optional<MachineRow>>> fetchMachine(QString portalURL, QString anonKey, QString bearer,
                                                            QString machineId, Transfers &session) {
    const Result<QString> base = restBase(portalURL);
    if (!base)
        co_return base.error();
    // The id goes into the filter as written, so it must be nothing but a UUID.
    if (!isUuid(machineId))
        co_return http(400, QStringLiteral("the machine id is not a UUID"));
    QCoro::Task<Result<QList<MachineRow>>> reading = restGet<QList<MachineRow>>(
        session, *base + QStringLiteral("/rest/v1/machines?select=id,org_id,name,created_at&id=eq.") + machineId,
        anonKey, bearer, &parseMachineRows);
    const Result<QList<MachineRow>> rows = co_await reading;
    if (!rows)
        co_return rows.error();
    if (rows->isEmpty())
        co_return std::optional<MachineRow>();
    // The filter asks for one id, so the first row is taken and further rows would be ignored.
    co_return std::optional<MachineRow>(rows->first());
}

// Checks the session, the org id and the name in that order, and sends nothing until they pass.
// The local refusals use http(400, ...), so they read like the portal's own: "The portal refused
// the request (400): the org id is not a UUID".
QCoro::Task<Result<Registration>> registerMachine(QString apiBase, QString bearer, QString orgId, QString name,
                                                  Transfers &session) {
    if (bearer.isEmpty())
        co_return notSignedIn();
    if (!isUuid(orgId))
        co_return http(400, QStringLiteral("the org id is not a UUID"));
    // Trimmed before counting, so a name of blanks counts as 0 and is refused; 120 passes and 121
    // does not. The trimmed text is also what gets sent.
    const QString trimmedName = name.trimmed();
    const qsizetype length = Characters::count(trimmedName);
    if (length < 1 || length > 120)
        co_return http(400, kMachineNameRefusal);

    QString baseText = apiBase;
    // The path is appended as plain text below, so the slash keeps it apart from the base:
    // "host/x" becomes "host/x/api/machine/register", not "host/xapi/machine/register".
    if (!baseText.endsWith(QLatin1Char('/')))
        baseText += QLatin1Char('/');
    const QUrl base(baseText, QUrl::StrictMode);
    if (!base.isValid())
        co_return badEndpoint(apiBase);
    // Joined in encoded form and parsed strictly again, so escapes in the base stay escaped.
    // Either failure names the base as the caller gave it, without the added slash.
    const QUrl url(base.toString(QUrl::FullyEncoded) + QStringLiteral("api/machine/register"), QUrl::StrictMode);
    if (!url.isValid())
        co_return badEndpoint(apiBase);

    Transfer::Request request = ControlPlaneHttp::request(url);
    request.setHeader("content-type", "application/json");
    // The bearer alone identifies the caller here; unlike the table reads, this request carries no
    // "apikey".
    request.setHeader("authorization", "Bearer " + bearer.toUtf8());
    const QByteArray body = json::compact(QJsonObject{{QStringLiteral("orgId"), orgId}, {QStringLiteral("name"), trimmedName}});
    QCoro::Task<Result<ControlPlaneHttp::Answer>> sending =
        ControlPlaneHttp::send(session, request, QByteArrayLiteral("POST"), body);
    const Result<ControlPlaneHttp::Answer> answer = co_await sending;
    if (!answer)
        co_return failed(answer.error());
    if (answer->status == 0)
        co_return notHttp();
    // Other statuses go along too, because a refusal's body may hold the reason.
    co_return parseRegistration(answer->body, answer->status);
}

// Gives (org id, role) pairs. One bad row fails the whole read, so a membership is never silently
// missing; a role other than "owner" or "operator" counts as bad, so a new role must be added here
// first.
Result<QList<QPair<QString, QString>>> parseMemberRows(const QByteArray &body) {
    const std::optional<QList<QJsonObject>> rows = objectRows(body);
    if (!rows)
        return unparseable(QStringLiteral("org_members did not answer a JSON array"));
    QList<QPair<QString, QString>> out;
    for (const QJsonObject &row : *rows) {
        const QJsonValue orgId = row.value(QLatin1String("org_id"));
        const QJsonValue role = row.value(QLatin1String("role"));
        if (!isUuidValue(orgId) || !role.isString() ||
            (role.toString() != QLatin1String("owner") && role.toString() != QLatin1String("operator")))
            return unparseable(QStringLiteral("a membership row without org_id/role"));
        out.append({orgId.toString(), role.toString()});
    }
    return out;
}

// Lenient where parseMemberRows() is strict, since a missing name costs little: an unusable body
// gives an empty list, and an object row without a UUID or a name is skipped. An empty name is
// skipped too, so that org ends up with no name instead of a blank one.
QList<QPair<QString, QString>> parseOrgRows(const QByteArray &body) {
    QList<QPair<QString, QString>> out;
    const std::optional<QList<QJsonObject>> rows = objectRows(body);
    if (!rows)
        return out;
    for (const QJsonObject &row : *rows) {
        const QJsonValue id = row.value(QLatin1String("id"));
        const QJsonValue name = row.value(QLatin1String("name"));
        if (isUuidValue(id) && name.isString() && !name.toString().isEmpty())
            out.append({id.toString(), name.toString()});
    }
    return out;
}

Result<QList<MachineRow>> parseMachineRows(const QByteArray &body) {
    const std::optional<QList<QJsonObject>> rows = objectRows(body);
    if (!rows)
        return unparseable(QStringLiteral("machines did not answer a JSON array"));
    QList<MachineRow> out;
    for (const QJsonObject &row : *rows) {
        const QJsonValue id = row.value(QLatin1String("id"));
        const QJsonValue orgId = row.value(QLatin1String("org_id"));
        // Only these two fields are required. Without a string "name" the row gets an empty one,
        // and without a string "created_at" it gets no time; the time stays as text and is not
        // checked.
        if (!isUuidValue(id) || !orgId.isString())
            return unparseable(QStringLiteral("a machine row without id/org_id"));
        const QJsonValue name = row.value(QLatin1String("name"));
        const QJsonValue createdAt = row.value(QLatin1String("created_at"));
        out.append(MachineRow{id.toString(), orgId.toString(), name.isString() ? name.toString() : QString(),
                              createdAt.isString() ? std::optional(createdAt.toString()) : std::nullopt});
    }
    return out;
}

Result<Registration> parseRegistration(const QByteArray &body, int status) {
    const Result<QJsonValue> parsed = json::parse(body);
    // A body that is not JSON still came with a status, so the sentence is made from that alone: a
    // 502 with an HTML page gives "The portal refused the request (HTTP 502).".
    if (!parsed)
        return http(status, QString());
    if (status == 201 && parsed->isObject()) {
        const QJsonObject object = parsed->toObject();
        const QJsonValue machineId = object.value(QLatin1String("machineId"));
        const QJsonValue orgId = object.value(QLatin1String("orgId"));
        const QJsonValue credential = object.value(QLatin1String("credential"));
        const QJsonValue name = object.value(QLatin1String("name"));
        // The credential must be present and not empty, as a registration is of no use without it.
        // The message is fixed text and repeats nothing from the body, which may hold the
        // credential.
        if (!isUuidValue(machineId) || !orgId.isString() || !credential.isString() || credential.toString().isEmpty())
            return unparseable(QStringLiteral("the 201 body did not carry machineId/orgId/credential"));
        return Registration{machineId.toString(), orgId.toString(), name.isString() ? name.toString() : QString(),
                            credential.toString()};
    }
    // Only "error" is looked at, while readRefusalDetail() tries "message" first. A 409 with
    // {"error": "taken"} ends in "(HTTP 409): taken"; a body that is not an object leaves the
    // detail empty.
    QString detail;
    if (parsed->isObject()) {
        const QJsonValue error = parsed->toObject().value(QLatin1String("error"));
        if (error.isString())
            detail = error.toString();
    }
    return http(status, detail);
}

} // namespace tovrel::OrgRegistration
