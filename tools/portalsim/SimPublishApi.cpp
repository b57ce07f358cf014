/*
 * Plays the portal's side of publishing a post: jobs that move through approval, and media
 * uploaded to signed addresses. Media takes three calls in order: sign() makes a path and a token,
 * put() takes the bytes on the strength of that token alone, and finalise() turns the stored
 * upload into a reference that media() lists. These steps share one table of uploads keyed by
 * path. state() and restore() carry it across runs without the bytes, which lie in the media
 * folder under their SHA-256. jobPost() and jobPatch() change database rows in place once the
 * bearer's user is known to belong to the job's organisation.
 */
#include "SimPublishApi.h"

#include "PortalSim.h"
#include "SimDatabase.h"

#include "core/AtomicFile.h"
#include "core/FileDigest.h"
#include "core/Json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// 24 bytes are six 32-bit words, which generate() fills exactly, and they come out as 32 base64
// characters with no padding. The URL-safe alphabet lets sign() put the token into a query
// unescaped.
QString randomToken() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Splits the raw path after `prefix` into decoded segments.
QStringList segments(const QByteArray &rawPath, const QByteArray &prefix) {
    QStringList out;
    // Splitting comes before decoding, so an escaped slash stays inside its segment:
    // "a%2Fb/handoff" gives "a/b" and "handoff". An empty rest gives one empty segment, not none,
    // so parts[0] is there for the callers.
    for (const QByteArray &s : rawPath.mid(prefix.size()).split('/'))
        out.append(QString::fromUtf8(QByteArray::fromPercentEncoding(s)));
    return out;
}

QString extension(const QString &mime) {
    if (mime == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    if (mime == QLatin1String("image/png"))
        return QStringLiteral("png");
    if (mime == QLatin1String("video/mp4"))
        return QStringLiteral("mp4");
    if (mime == QLatin1String("video/quicktime"))
        return QStringLiteral("mov");
    return QStringLiteral("bin");
}

// Leaves out '/', since sign() makes the key one segment of the upload's path.
const QRegularExpression deviceKey(QStringLiteral("^[A-Za-z0-9._-]{1,128}$"));

QString digest(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The size is not saved; restore() takes it from the media file itself. Tokens are saved, so an
// address that was signed but not yet used still works after restore().
QJsonObject SimPublishApi::state() const {
    QJsonArray uploads;
    for (auto it = m_uploads.cbegin(); it != m_uploads.cend(); ++it)
        uploads.append(QJsonObject{{"path", it.key()}, {"device", it->device}, {"token", it->token},
                                   {"mime", it->mime}, {"stored", it->stored}, {"finalised", it->finalised},
                                   {"sha256", it->sha256}});
    QJsonObject finalised;
    for (auto it = m_finalised.cbegin(); it != m_finalised.cend(); ++it)
        finalised.insert(it.key(), it.value());
    QJsonArray created;
    for (const auto &[id, body] : m_created)
        created.append(QJsonObject{{"id", id}, {"body", QString::fromUtf8(body)}});
    return {{"uploads", uploads}, {"finalised", finalised}, {"created", created}};
}

void SimPublishApi::restore(const QJsonObject &state) {
    m_uploads.clear();
    m_finalised.clear();
    m_created.clear();
    for (const QJsonValue &v : state.value("uploads").toArray()) {
        const QJsonObject o = v.toObject();
        Upload upload{o.value("device").toString(), o.value("token").toString(), 0, o.value("mime").toString(),
                      o.value("stored").toBool(), o.value("finalised").toBool(), {}};
        if (upload.stored) {
            static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
            const QString name = o.value("sha256").toString();
            // The name is joined to the folder below, so it must be plain hex with no path in it.
            // Without a media folder there are no bytes to vouch for a stored upload, and it is
            // dropped.
            if (m_mediaFolder.isEmpty() || !hex.match(name).hasMatch())
                continue;
            // The media folder lies in the user's state folder: nothing at a
            // name is waited on, nor read past the largest post the app sends.
            const auto saved = tovrel::FileDigest::of(QDir(m_mediaFolder).filePath(name), mediaLimit);
            // The file is hashed anew: one that is gone, too large or altered takes its upload
            // with it, rather than have media() report bytes that are no longer there.
            if (!saved || saved->sha256 != name)
                continue;
            upload.size = saved->size;
            upload.sha256 = name;
        }
        m_uploads.insert(o.value("path").toString(), upload);
    }
    const QJsonObject finalised = state.value("finalised").toObject();
    // References to an upload dropped above go too, so media() finds an entry for each reference
    // it lists.
    for (auto it = finalised.constBegin(); it != finalised.constEnd(); ++it)
        if (m_uploads.contains(it.value().toString()))
            m_finalised.insert(it.key(), it.value().toString());
    for (const QJsonValue &v : state.value("created").toArray())
        m_created.append({v.toObject().value("id").toString(), v.toObject().value("body").toString().toUtf8()});
}

// Handlers that must know the signed-in user also get sim; put() does without, as its token is in
// the address. The routes hold on to both objects, so both must outlive them.
void SimPublishApi::install(PortalSim &sim) {
    // An exact route, so it is not read as the job "device".
    sim.route("POST", QStringLiteral("/api/jobs/device"), [this, &sim](const SimRequest &r) { return createJob(sim, r); });
    sim.route("GET", QStringLiteral("/_sim/created"), [this](const SimRequest &) { return created(); });
    sim.routePrefix("POST", QStringLiteral("/api/jobs/"), [this, &sim](const SimRequest &r) { return jobPost(sim, r); });
    sim.routePrefix("PATCH", QStringLiteral("/api/jobs/"), [this, &sim](const SimRequest &r) { return jobPatch(sim, r); });
    sim.route("POST", QStringLiteral("/api/media/sign"), [this, &sim](const SimRequest &r) { return sign(sim, r); });
    sim.route("POST", QStringLiteral("/api/media/finalize"), [this, &sim](const SimRequest &r) { return finalise(sim, r); });
    sim.routePrefix("PUT", uploadPrefix, [this](const SimRequest &r) { return put(r); });
    sim.route("GET", QStringLiteral("/_sim/media"), [this](const SimRequest &) { return media(); });
    sim.route("GET", QStringLiteral("/_sim/jobs"), [this](const SimRequest &) { return jobs(); });
}

SimResponse SimPublishApi::jobs() const {
    QJsonArray list;
    for (const QJsonObject &row : m_db.table(QStringLiteral("jobs")))
        list.append(QJsonObject{{"id", row.value("id")}, {"state", row.value("state")},
                                {"scheduled_at", row.value("scheduled_at")}, {"created_by", row.value("created_by")},
                                {"approved_by", row.value("approved_by")}});
    return SimResponse::json(200, {{"jobs", list}});
}

// Moves a job along: submit takes draft to pending_approval, approve takes that to approved,
// reject takes it back to draft, and handoff takes approved or failed to queued. job points at the
// row in the database, so an insert changes it at once; that is why the checks of each action come
// before its first insert.
SimResponse SimPublishApi::jobPost(PortalSim &sim, const SimRequest &request) {
    const SimUser *user = sim.userForBearer(request);
    if (!user)
        return SimResponse::refusal(401, QStringLiteral("Your session has expired. Sign in again."));
    const QStringList parts = segments(request.rawPath, "/api/jobs/");
    const bool handoff = parts.size() == 2 && parts[1] == QLatin1String("handoff");
    if (parts.size() != 1 && !handoff)
        return SimResponse::refusal(404, QStringLiteral("No such endpoint."));
    QJsonObject *job = m_db.job(parts[0]);
    if (!job || job->value("org_id").toString() != user->orgId)
        return SimResponse::refusal(404, QStringLiteral("That job does not exist in your organisation."));
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!doc.isObject())
        return SimResponse::refusal(400, QStringLiteral("The request body must be a JSON object."));
    const QString state = job->value("state").toString();

    if (handoff) {
        if (state != QLatin1String("approved") && state != QLatin1String("failed"))
            return SimResponse::refusal(409, QStringLiteral("Only approved or failed jobs can be handed off."));
        // The revision is saved with the job as a JSON number, exact up to
        // 2^53: one that cannot count on is refused rather than wrapped or
        // rounded onto an earlier one.
        const double saved = job->value("revision").toDouble(-1);
        // A missing revision reads as -1 and is refused, as is a fraction. 3 becomes 4; 2^53 - 1
        // still counts on to 2^53, which is then refused the next time.
        if (!(saved >= 0 && saved < 9007199254740992.0) || saved != std::floor(saved))
            return SimResponse::refusal(409, QStringLiteral("The job's revision cannot count any further."));
        const qint64 revision = qint64(saved) + 1;
        job->insert("state", "queued");
        job->insert("revision", revision);
        // A failed job may be handed off again, and its old error must not show on the new
        // attempt.
        job->insert("error_detail", QJsonValue::Null);
        return SimResponse::json(200, {{"jobId", parts[0]}, {"state", "queued"}, {"revision", revision},
                                       {"operator", user->email},
                                       {"deviceName", job->value("device_name").toString()}});
    }

    const QString action = doc.object().value("action").toString();
    if (action == QLatin1String("submit")) {
        if (state != QLatin1String("draft"))
            return SimResponse::refusal(409, QStringLiteral("Only drafts can be submitted for approval."));
        job->insert("state", "pending_approval");
    } else if (action == QLatin1String("approve") || action == QLatin1String("reject")) {
        if (state != QLatin1String("pending_approval"))
            return SimResponse::refusal(409, QStringLiteral("This job is not waiting for approval."));
        // Ids are compared as the database compares UUIDs: letter case aside.
        if (job->value("created_by").toString().compare(user->id, Qt::CaseInsensitive) == 0)
            return SimResponse::refusal(403,
                                        QStringLiteral("Someone else in your organisation has to decide on your own post."));
        // Rejecting also clears the approver, and the draft can be submitted again.
        const bool approve = action == QLatin1String("approve");
        job->insert("state", approve ? "approved" : "draft");
        job->insert("approved_by", approve ? QJsonValue(user->id) : QJsonValue(QJsonValue::Null));
    } else {
        return SimResponse::refusal(400, QStringLiteral("Unknown action."));
    }
    return SimResponse::json(200, {{"id", parts[0]}, {"state", job->value("state")}});
}

SimResponse SimPublishApi::jobPatch(PortalSim &sim, const SimRequest &request) {
    const SimUser *user = sim.userForBearer(request);
    if (!user)
        return SimResponse::refusal(401, QStringLiteral("Your session has expired. Sign in again."));
    const QStringList parts = segments(request.rawPath, "/api/jobs/");
    if (parts.size() != 1)
        return SimResponse::refusal(404, QStringLiteral("No such endpoint."));
    QJsonObject *job = m_db.job(parts[0]);
    if (!job || job->value("org_id").toString() != user->orgId)
        return SimResponse::refusal(404, QStringLiteral("That job does not exist in your organisation."));
    // A body that is no JSON object becomes an empty one here and is refused for the missing key.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (!body.contains("scheduledAt"))
        return SimResponse::refusal(400, QStringLiteral("scheduledAt is required (milliseconds or null)."));
    const QJsonValue at = body.value("scheduledAt");
    if (!at.isNull() && !tovrel::json::wholeNumber(at))
        return SimResponse::refusal(400, QStringLiteral("scheduledAt must be whole milliseconds or null."));
    // Only the three states before handoff may still change their time; queued and failed jobs are
    // refused.
    QString state = job->value("state").toString();
    if (state != QLatin1String("draft") && state != QLatin1String("pending_approval") &&
        state != QLatin1String("approved"))
        return SimResponse::refusal(409, QStringLiteral("This post is already on its way to being published."));
    // An approval is given for content at a time: a new time needs a new one.
    if (state == QLatin1String("approved")) {
        state = QStringLiteral("pending_approval");
        job->insert("state", state);
        job->insert("approved_by", QJsonValue::Null);
    }
    // Milliseconds come in, seconds go to timestamp(): 1500 becomes 1.5. Null is stored as null
    // and leaves the post without a time.
    job->insert("scheduled_at", at.isNull() ? QJsonValue(QJsonValue::Null)
                                            : QJsonValue(SimDatabase::timestamp(at.toDouble() / 1000.0)));
    return SimResponse::json(200, {{"id", parts[0]}, {"state", state}});
}

// refusedOnHead() and put() both find the upload by this, so they agree on the entry. The whole
// rest of the address is decoded, slashes kept, to match the key sign() stored.
QString SimPublishApi::uploadPath(const SimRequest &request) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(request.rawPath.mid(uploadPrefix.size())));
}

SimResponse SimPublishApi::sign(PortalSim &sim, const SimRequest &request) {
    if (!sim.userForBearer(request))
        return SimResponse::refusal(401, QStringLiteral("Your session has expired. Sign in again."));
    const QString device = request.query.queryItemValue(QStringLiteral("device"), QUrl::FullyDecoded);
    if (!deviceKey.match(device).hasMatch())
        return SimResponse::refusal(400,
                                    QStringLiteral("A device key of letters, digits, '.', '_' and '-' is required."));
    // Three segments, with the device in the middle and a fresh id last; finalise() takes the last
    // one as the file name. Each call makes a new entry and leaves addresses signed earlier as
    // they were.
    const QString path = QStringLiteral("pending/") + device + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Upload upload{device, randomToken(), 0, {}, false, false, {}};
    m_uploads.insert(path, upload);
    const QString host = QString::fromLatin1(request.header("host"));
    const QString url = QStringLiteral("https://") + host + uploadPrefix + path +
                        QStringLiteral("?token=") + upload.token;
    return SimResponse::json(200, {{"uploadUrl", url}, {"path", path}});
}

// Reads only headers, path and query, so the answer can be had before a body is received. put()
// asks again and relies on it: past this check the upload is known to exist and to hold nothing
// yet.
std::optional<SimResponse> SimPublishApi::refusedOnHead(const SimRequest &request) const {
    // The signature in the address is the only credential storage takes.
    if (!request.header("authorization").isEmpty())
        return SimResponse::refusal(400, QStringLiteral("A signed upload takes no Authorization header."));
    const auto it = m_uploads.constFind(uploadPath(request));
    const QString token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // An unknown path and a wrong token get one answer. An empty token is refused outright, since
    // an entry restored without a token would otherwise match it.
    if (it == m_uploads.cend() || token.isEmpty() || token != it->token)
        return SimResponse::refusal(403, QStringLiteral("invalid signature"));
    if (it->stored)
        return SimResponse::refusal(409, QStringLiteral("The resource already exists"));
    if (request.header("content-type").isEmpty())
        return SimResponse::refusal(400, QStringLiteral("Content-Type is required."));
    return std::nullopt;
}

SimResponse SimPublishApi::put(const SimRequest &request) {
    if (const std::optional<SimResponse> refusal = refusedOnHead(request))
        return *refusal;
    const QString path = uploadPath(request);
    auto it = m_uploads.find(path);
    const QString mime = QString::fromLatin1(request.header("content-type"));
    // The server streams these bodies to a file (main.cpp); one held in
    // memory is taken all the same.
    const std::optional<SimRequest::BodyFile> &file = request.bodyFile;
    const QString sha256 = file ? file->sha256 : digest(request.body);
    // Without a media folder only size, type and digest are kept.
    if (!m_mediaFolder.isEmpty()) {
        // The digest is the file name, so uploads with equal bytes share one file, and storing
        // them again leaves its content the same.
        const QString target = QDir(m_mediaFolder).filePath(sha256);
        // rename() moves the streamed file into place without copying, replacing one of the same
        // name. It fails when the two folders lie on different file systems, which ends in the 507
        // below.
        tovrel::Status kept;
        if (!file)
            kept = tovrel::AtomicFile::write(target, request.body, {0600, false, false});
        else if (::rename(QFile::encodeName(file->path).constData(), QFile::encodeName(target).constData()) != 0)
            kept = tovrel::Error(QString::fromLocal8Bit(std::strerror(errno)));
        if (!kept)
            return SimResponse::refusal(507, QStringLiteral("The upload could not be stored: ") + kept.message());
    }
    // The entry changes only after the bytes are in place: a 507 leaves stored false, and the same
    // signed address can be tried again. Once stored is true, refusedOnHead() answers 409.
    it->size = file ? file->size : request.body.size();
    it->sha256 = sha256;
    it->mime = mime;
    it->stored = true;
    return SimResponse::json(200, {{"Key", QStringLiteral("media/") + path}});
}

SimResponse SimPublishApi::finalise(PortalSim &sim, const SimRequest &request) {
    if (!sim.userForBearer(request))
        return SimResponse::refusal(401, QStringLiteral("Your session has expired. Sign in again."));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString path = body.value("path").toString();
    const QString kind = body.value("kind").toString();
    static const QStringList kinds{QStringLiteral("image"), QStringLiteral("carousel"), QStringLiteral("reel"),
                                   QStringLiteral("story")};
    if (!kinds.contains(kind))
        return SimResponse::refusal(400, QStringLiteral("Unknown post kind."));
    auto it = m_uploads.find(path);
    if (it == m_uploads.end() || !it->stored)
        return SimResponse::refusal(404, QStringLiteral("Nothing was uploaded to that path."));
    // One upload makes one reference, whatever the kind: finalising it again as another kind is
    // refused as well.
    if (it->finalised)
        return SimResponse::refusal(409, QStringLiteral("That upload was already finalised."));
    it->finalised = true;
    // For path pending/mac-1/ID, kind reel and type video/mp4, the name is ID.mp4 and the
    // reference mac-1/reel/ID.mp4.
    const QString name = path.section(QLatin1Char('/'), -1) + QLatin1Char('.') + extension(it->mime);
    const QString reference = it->device + QLatin1Char('/') + kind + QLatin1Char('/') + name;
    m_finalised.insert(reference, path);
    return SimResponse::json(200, {{"path", reference}});
}

SimResponse SimPublishApi::media() const {
    QJsonArray list;
    for (auto it = m_finalised.cbegin(); it != m_finalised.cend(); ++it) {
        const Upload &u = m_uploads[it.value()];
        list.append(QJsonObject{{"reference", it.key()}, {"mime", u.mime}, {"size", u.size},
                                {"sha256", u.sha256}});
    }
    return SimResponse::json(200, {{"media", list}});
}
