// The publishing API's job creation for a phone: what the compose page sends.
#include "SimPublishApi.h"

#include "PortalSim.h"
#include "SimDatabase.h"

#include "core/Characters.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

namespace {

// The whole set of keys a creation request may carry. createJob refuses a body with a key outside
// it, so a new field has to be added here as well as read there.
const QStringList bodyKeys{QStringLiteral("device"),    QStringLiteral("platform"), QStringLiteral("username"),
                           QStringLiteral("kind"),      QStringLiteral("mediaRefs"), QStringLiteral("caption"),
                           QStringLiteral("scheduledAt")};

} // namespace

// Checks run from the caller down to the single fields, and the first one that fails decides the
// answer. The account and job tables and m_created are touched after the last check, so a refused
// request leaves no half-made job or account behind.
SimResponse SimPublishApi::createJob(PortalSim &sim, const SimRequest &request) {
    const SimUser *user = sim.userForBearer(request);
    if (!user)
        return SimResponse::refusal(401, QStringLiteral("Your session has expired. Sign in again."));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    // Text that does not parse gives a null document, so this one test turns away broken JSON as
    // well as a valid array.
    if (!doc.isObject())
        return SimResponse::refusal(400, QStringLiteral("The request body must be a JSON object."));
    const QJsonObject body = doc.object();
    for (const QString &key : body.keys())
        if (!bodyKeys.contains(key))
            return SimResponse::refusal(400, QStringLiteral("Unknown key ") + key + QLatin1Char('.'));

    // The pattern has no '/', so a device key can fill just one segment of an upload reference,
    // the one compared as parts[0] below.
    static const QRegularExpression deviceKey(QStringLiteral("^[A-Za-z0-9._-]{1,128}$"));
    const QString device = body.value("device").toString();
    if (!body.value("device").isString() || !deviceKey.match(device).hasMatch())
        return SimResponse::refusal(400,
                                    QStringLiteral("A device key of letters, digits, '.', '_' and '-' is required."));
    const QString platform = body.value("platform").toString();
    const QString username = body.value("username").toString();
    if (platform.isEmpty() || username.isEmpty())
        return SimResponse::refusal(400, QStringLiteral("The platform and the user name of the account are required."));
    const QString kind = body.value("kind").toString();
    static const QStringList kinds{QStringLiteral("image"), QStringLiteral("carousel"), QStringLiteral("reel"),
                                   QStringLiteral("story")};
    if (!kinds.contains(kind))
        return SimResponse::refusal(400, QStringLiteral("Unknown post kind."));

    if (!body.value("mediaRefs").isArray())
        return SimResponse::refusal(400, QStringLiteral("mediaRefs must be a list of media references."));
    const QJsonArray refs = body.value("mediaRefs").toArray();
    const bool carousel = kind == QLatin1String("carousel");
    // For a carousel 2 and 10 pass while 1 and 11 are refused. The other kinds need exactly one
    // entry, so an empty list fails either way.
    if (carousel ? (refs.size() < 2 || refs.size() > 10) : refs.size() != 1)
        return SimResponse::refusal(400, carousel ? QStringLiteral("A carousel takes 2 to 10 media.")
                                     : QStringLiteral("This kind of post takes exactly 1 media."));
    for (const QJsonValue &v : refs) {
        if (!v.isString())
            return SimResponse::refusal(400, QStringLiteral("mediaRefs must be a list of media references."));
        const QString ref = v.toString();
        // A reference that is already a web address is taken as it stands; the upload checks below
        // are for the other form.
        if (ref.startsWith(QLatin1String("https://")))
            continue;
        // An upload counts only once finalised, and only for the phone and
        // the kind it was made for.
        const QStringList parts = ref.split(QLatin1Char('/'));
        // With device "phone-1" and kind "reel", a finalised "phone-1/reel/x" passes, while the
        // same reference in a "story" job is refused. The size test stands before the indexing so
        // that parts[1] is not read from a shorter list.
        if (!m_finalised.contains(ref) || parts.size() != 3 || parts[0] != device || parts[1] != kind)
            return SimResponse::refusal(400, QStringLiteral("The media reference ") + ref +
                                    QStringLiteral(" was not uploaded for this phone and kind."));
    }

    // The job row holds either null or a non-empty text: a missing key stays null and an empty
    // string is refused.
    QJsonValue caption = QJsonValue::Null;
    if (body.contains("caption")) {
        if (!body.value("caption").isString() || body.value("caption").toString().isEmpty())
            return SimResponse::refusal(400, QStringLiteral("A caption, when sent, is a non-empty string."));
        // The limit is in the units of Characters::count, not QString::size(); a count of 2200
        // passes and 2201 does not.
        if (tovrel::Characters::count(body.value("caption").toString()) > 2200)
            return SimResponse::refusal(400, QStringLiteral("A caption holds at most 2200 characters."));
        caption = body.value("caption");
    }
    QJsonValue scheduled = QJsonValue::Null;
    if (body.contains("scheduledAt")) {
        // Whole milliseconds: the raw text must not carry a fraction.
        const QJsonValue at = body.value("scheduledAt");
        // Once parsed, 5 and 5.0 are the same double, so the request's own text is searched.
        // "scheduledAt":5 followed by a comma or closing brace matches; 5.0, 5e3 or a blank after
        // the colon does not, so the body has to be compact JSON.
        const QRegularExpression whole(QStringLiteral("\"scheduledAt\":-?[0-9]+[,}]"));
        if (!at.isDouble() || !whole.match(QString::fromUtf8(request.body)).hasMatch())
            return SimResponse::refusal(400, QStringLiteral("scheduledAt must be whole milliseconds."));
        // The request counts in milliseconds and timestamp() is given seconds: 1500 becomes 1.5.
        scheduled = SimDatabase::timestamp(at.toDouble() / 1000.0);
    }

    // The account by platform and user name in the caller's organisation,
    // added when the backend does not know it yet.
    QString accountId;
    // The platform matches in any case, the user name only exactly. The loop has no break, so of
    // several matching rows the last one's id is used.
    for (const QJsonObject &row : m_db.table(QStringLiteral("accounts")))
        if (row.value("org_id").toString() == user->orgId &&
            row.value("platform").toString().compare(platform, Qt::CaseInsensitive) == 0 &&
            row.value("username").toString() == username)
            accountId = row.value("account_id").toString();
    if (accountId.isEmpty()) {
        accountId = QStringLiteral("acc-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        // The new row carries the caller's organisation, which lets the search above find it for
        // the next job of the same account.
        m_db.table(QStringLiteral("accounts"))
            .append({{"account_id", accountId}, {"username", username}, {"active", true}, {"platform", platform},
                     {"org_id", user->orgId}});
    }

    // Numbered from the jobs made so far: job-c1 while m_created is empty, then job-c2. The append
    // to m_created below is what moves the number on, so the two must stay together.
    const QString id = QStringLiteral("job-c") + QString::number(m_created.size() + 1);
    // A new job is a draft at revision 1 with nobody's approval, even when it carries a scheduled
    // time.
    m_db.table(QStringLiteral("jobs"))
        .append({{"id", id}, {"account_id", accountId}, {"kind", kind}, {"caption", caption}, {"state", "draft"},
                 {"scheduled_at", scheduled}, {"error_detail", QJsonValue::Null}, {"created_by", user->id},
                 {"platform", platform}, {"device_name", device},
                 {"created_at", SimDatabase::timestamp(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0)},
                 {"org_id", user->orgId}, {"revision", 1}, {"approved_by", QJsonValue::Null}});
    // The body is kept as the bytes that came, not as parsed values, so created() can show what
    // the client really sent.
    m_created.append({id, request.body});
    return SimResponse::json(201, {{"id", id}, {"state", "draft"}});
}

// Lists the jobs in the order they were made. Each body goes out as one string rather than nested
// JSON, which keeps its key order and spacing visible.
SimResponse SimPublishApi::created() const {
    QJsonArray list;
    for (const auto &[id, body] : m_created)
        list.append(QJsonObject{{"id", id}, {"body", QString::fromUtf8(body)}});
    return SimResponse::json(200, {{"created", list}});
}
