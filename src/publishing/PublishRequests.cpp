// PublishClient: the requests to the publishing API and the media upload.
#include "PublishClient.h"

#include "platform/Transfer.h"
#include "publishing/AuthClient.h"
#include "publishing/PublishAPI.h"
#include "publishing/PublishReplies.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>


Q_DECLARE_LOGGING_CATEGORY(lcPublish)

namespace tovrel {

namespace {

constexpr int requestTimeoutMs = 60'000;
const QString jsonType = QStringLiteral("application/json");

// The one answer for a client that went, or whose context moved on, during a request; status 0, as
// no HTTP status belongs to it.
Error changed() {
    return PublishAPIError::make(0, PublishAPIError::changed);
}

Error transport(const Transfer::Read &read) {
    return Error(read.reason, AuthClient::networkDomain, read.code);
}

} // namespace

void PublishClient::deferReload(Context context) {
    // Later, so the caller has its result first; only for the identity and
    // API base the request was made for.
    QPointer<PublishClient> self(this);
    QTimer::singleShot(0, this, [self, context] {
        if (!self || self->context() != context)
            return;
        self->loadAccounts();
    });
}

// Gives the reply's body for a status of 200 to 299 and an error for all else. The parameters are
// taken by value because the coroutine's frame must own them across its waits; a reference to a
// caller's temporary could dangle.
QCoro::Task<Result<QByteArray>> PublishClient::sendRequest(QString path, QByteArray method,
                                                           QList<QPair<QString, QString>> query, QByteArray body,
                                                           QString contentType, Context context) {
    // Tested before the first wait, so a request made for an earlier context does not even ask for
    // a token.
    if (this->context() != context)
        co_return changed();
    if (!m_client)
        co_return PublishAPIError::make(0, PublishAPIError::notConfigured);
    if (!m_apiBase)
        co_return PublishAPIError::make(0, PublishAPIError::noAPIBase);
    QPointer<PublishClient> self(this);
    const std::optional<QString> token = co_await accessToken();
    if (!self)
        co_return changed();
    if (!token)
        co_return PublishAPIError::make(0, PublishAPIError::noSession);
    // The wait for the token leaves time for a sign-out or a new API base. Past this test, the
    // base used below is still the one the request was made for.
    if (this->context() != context)
        co_return changed();

    const QUrl url = PublishAPI::address(*m_apiBase, path, query);
    // Tested on the finished URL and before the request is built, so the bearer token never goes
    // to an address refused here.
    if (PublishAPI::climbs(url))
        co_return PublishAPIError::make(0, PublishAPIError::unsafeAddress);
    Transfer::Request request(url, method, body);
    request.pause = std::chrono::milliseconds(requestTimeoutMs);
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    request.setHeader("Content-Type", contentType.toUtf8());
    request.bounds = Transfer::Bounds{answerBytes, m_requestDeadline};
    QCoro::Task<Transfer::Read> sending = m_publishing.send(std::move(request));
    // A reply cut short or stalled after its headers has a status too.
    Transfer::Read read = co_await sending;
    const bool notHttp = read.notHttp();
    // The service answered, with what this app does not read: whatever the
    // request did there, the pages reload after it, as after any answer.
    const bool answered = read.ok() || notHttp || read.unreadable();
    // No answer came, so no reload is scheduled. This branch uses only locals and parameters,
    // which lets it run before the test of self, even when the client went during the wait. The
    // log names the path without the query.
    if (!answered) {
        qCInfo(lcPublish).noquote() << "publish:" << method << url.path() << "failed:" << transport(read).message;
        co_return transport(read);
    }
    // Applies to a success too: the request may have taken effect at the service, yet the caller
    // gets the changed error and nothing is reloaded for the old context.
    if (!self || this->context() != context)
        co_return changed();

    // Has to come before the returns below, so that a refusal such as 409 reloads the pages just
    // as a 200 does.
    deferReload(context);
    // Something answered there, but not in HTTP: a failure of status 0, as
    // a refusal is, yet no refusal came.
    if (notHttp) {
        qCInfo(lcPublish).noquote() << "publish:" << method << url.path() << "answered, not in HTTP";
        co_return PublishAPIError::make(0, PublishAPIError::notHttp);
    }
    // Left here are the answers that came but could not be read; they fail with the transfer's own
    // reason, after the reload was scheduled.
    if (!read.ok()) {
        qCInfo(lcPublish).noquote() << "publish:" << method << url.path() << "answered unread:" << read.reason;
        co_return transport(read);
    }
    const int status = read.status;
    if (status >= 200 && status <= 299)
        co_return std::move(read.body);
    qCInfo(lcPublish).noquote() << "publish:" << method << url.path() << "answered HTTP" << status;
    // The reply's body goes into the error's text only; the log line above has just the status.
    co_return PublishAPIError::make(status, PublishAPI::refusal(status, read.body));
}

// The context is taken on entry, so a change of identity or API base while the request is under
// way ends it with an error. The reply's id and state are not handed on: the caller learns only
// whether it worked.
QCoro::Task<Status> PublishClient::decide(QString jobId, QString action) {
    const Context c = context();
    const QByteArray body = json::compact(QJsonObject{{QStringLiteral("action"), action}});
    QCoro::Task<Result<PublishReplies::DecidedJob>> sending = send<PublishReplies::DecidedJob>(
        QStringLiteral("api/jobs/") + PublishAPI::segment(jobId), QByteArrayLiteral("POST"), {}, body, jsonType, c);
    const Result<PublishReplies::DecidedJob> decided = co_await sending;
    if (!decided)
        co_return decided.error();
    co_return Status();
}

// Posts an empty JSON object, as the job's id in the path says all there is to say. The grant's
// revision, operator and device are dropped once read.
QCoro::Task<Status> PublishClient::publishHandoff(QString jobId) {
    const Context c = context();
    QCoro::Task<Result<PublishReplies::GrantedHandoff>> sending = send<PublishReplies::GrantedHandoff>(
        QStringLiteral("api/jobs/") + PublishAPI::segment(jobId) + QStringLiteral("/handoff"), QByteArrayLiteral("POST"),
        {}, QByteArrayLiteral("{}"), jsonType, c);
    const Result<PublishReplies::GrantedHandoff> granted = co_await sending;
    if (!granted)
        co_return granted.error();
    co_return Status();
}

// Goes to the same path as decide(), with PATCH in place of POST.
QCoro::Task<Status> PublishClient::reschedule(QString jobId, std::optional<double> to) {
    const Context c = context();
    // No time is sent as an explicit null, {"scheduledAt":null}, and not by leaving the key out.
    const QJsonValue when = to ? QJsonValue(PublishAPI::milliseconds(*to)) : QJsonValue(QJsonValue::Null);
    const QByteArray body = json::compact(QJsonObject{{QStringLiteral("scheduledAt"), when}});
    QCoro::Task<Result<PublishReplies::DecidedJob>> sending = send<PublishReplies::DecidedJob>(
        QStringLiteral("api/jobs/") + PublishAPI::segment(jobId), QByteArrayLiteral("PATCH"), {}, body, jsonType, c);
    const Result<PublishReplies::DecidedJob> decided = co_await sending;
    if (!decided)
        co_return decided.error();
    co_return Status();
}

// Three steps in a fixed order: sign, put the bytes, finalise. The path from signing is what
// finalising names, and the reference returned is the one finalising answers with. The caller's
// context is used throughout, so the steps cannot be split between two identities; a failed step
// ends the upload there.
QCoro::Task<Result<QString>> PublishClient::uploadMedia(QString queryName, QString queryValue, QString kind,
                                                        QByteArray bytes, QString mime, Context context) {
    QPointer<PublishClient> self(this);
    QCoro::Task<Result<PublishReplies::SignedUpload>> signing = send<PublishReplies::SignedUpload>(
        QStringLiteral("api/media/sign"), QByteArrayLiteral("POST"), {{queryName, queryValue}}, QByteArrayLiteral("{}"),
        jsonType, context);
    const Result<PublishReplies::SignedUpload> signedUpload = co_await signing;
    if (!signedUpload)
        co_return signedUpload.error();
    // The next step is a call on this object, so self must be tested first; the context is read
    // only if the client still lives.
    if (!self || this->context() != context)
        co_return changed();

    QCoro::Task<Status> putting = putToSignedURL(signedUpload->uploadUrl, bytes, mime, context);
    // Awaited before finalising, which would otherwise name a path whose bytes may not have
    // arrived.
    const Status put = co_await putting;
    if (!put)
        co_return put.error();
    if (!self || this->context() != context)
        co_return changed();

    const QByteArray body =
        json::compact(QJsonObject{{QStringLiteral("path"), signedUpload->path}, {QStringLiteral("kind"), kind}});
    QCoro::Task<Result<PublishReplies::UploadedMedia>> finalizing = send<PublishReplies::UploadedMedia>(
        QStringLiteral("api/media/finalize"), QByteArrayLiteral("POST"), {}, body, jsonType, context);
    const Result<PublishReplies::UploadedMedia> uploaded = co_await finalizing;
    if (!uploaded)
        co_return uploaded.error();
    if (!self || this->context() != context)
        co_return changed();
    // No reference, no media: the page would report an upload with nothing
    // placed in its row.
    if (uploaded->path.trimmed().isEmpty())
        co_return PublishAPIError::make(0, PublishAPIError::nothingPlaced);
    co_return uploaded->path;
}

// Unlike sendRequest(), this asks for no access token and schedules no reload.
QCoro::Task<Status> PublishClient::putToSignedURL(QString url, QByteArray bytes, QString mime, Context context) {
    if (this->context() != context)
        co_return changed();
    // The address is text from the signing reply, so it has to pass uploadAddress() before any
    // bytes are sent; without a usable one the upload ends here.
    const std::optional<QUrl> address = PublishAPI::uploadAddress(url);
    if (!address)
        co_return PublishAPIError::make(0, PublishAPIError::unusableUploadURL);
    Transfer::Request request(*address, QByteArrayLiteral("PUT"), bytes);
    request.pause = std::chrono::milliseconds(requestTimeoutMs);
    // The signed address is the only credential: no bearer token goes to
    // storage.
    request.setHeader("Content-Type", mime.toUtf8());
    request.bounds = Transfer::Bounds{answerBytes, m_requestDeadline, true};
    QPointer<PublishClient> self(this);
    QCoro::Task<Transfer::Read> sending = m_publishing.send(std::move(request));
    // The address carries the signature in its query: log the host only.
    Transfer::Read read = co_await sending;
    const bool notHttp = read.notHttp();
    // An answer that cannot be read counts as a plain transfer failure here; sendRequest() treats
    // it apart only because it reloads after one.
    if (!read.ok() && !notHttp) {
        qCInfo(lcPublish).noquote() << "publish: upload to" << address->host() << "failed:" << transport(read).message;
        co_return transport(read);
    }
    // Bytes already stored do not count once the context has changed: uploadMedia() gets the error
    // and stops before finalising.
    if (!self || this->context() != context)
        co_return changed();
    // Something answered there, but not in HTTP: a failure of status 0, as
    // storage refusing it is, yet no refusal came.
    if (notHttp) {
        qCInfo(lcPublish).noquote() << "publish: upload to" << address->host() << "answered, not in HTTP";
        co_return PublishAPIError::make(0, PublishAPIError::uploadNotHttp);
    }
    const int status = read.status;
    if (status >= 200 && status <= 299)
        co_return Status();
    qCInfo(lcPublish).noquote() << "publish: upload to" << address->host() << "answered HTTP" << status;
    // Worded from the status alone; what storage wrote in its reply is not used.
    co_return PublishAPIError::make(status, PublishAPI::uploadRefusal(status));
}

} // namespace tovrel
