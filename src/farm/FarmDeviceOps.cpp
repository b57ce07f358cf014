// FarmClient's requests on single phones: remove, actions, Developer Mode,
// detection, enrolment and run detail.
//
// Texts are built before each co_await: g++ 12 cannot lower a QStringLiteral
// that sits inside an awaited expression.

#include "FarmClient.h"

#include "farm/DetectResponse.h"
#include "farm/DevmodeResponse.h"
#include "farm/OkResponse.h"
#include "farm/ReportedRequest.h"

namespace tovrel {

namespace {

const QString actionFailedBanner = QStringLiteral("Action failed");

// The same text goes to lastError and the alert, so both name the operation and the phone. Takes a
// reference: callers that awaited must test their QPointer first.
void reportActionFailure(FarmClient &farm, const QString &key, const QString &text) {
    farm.setLastError(text);
    farm.raise(QStringLiteral("error"), key, text, actionFailedBanner);
}

// The farm answered but says it did not do it: reported like a refusal,
// never as done.
Error notDone(const OkResponse &reply) {
    // An empty status counts as none; otherwise the operator would read "delete p1: " with no
    // reason after it.
    const QString why = reply.status && !reply.status->isEmpty() ? *reply.status
                                                                 : QStringLiteral("The farm did not carry out the action.");
    return Error(why, QStringLiteral("FarmAPI"));
}

// The client comes as a QPointer, which turns null if it is destroyed while the request is out,
// and the strings by value, so that they live in the coroutine's frame. When "reboot" for "p1" is
// answered by an HTTP 409 without an error text, statusError() gives "HTTP 409" and the operator
// reads "reboot p1: HTTP 409".
QCoro::Task<void> postAction(QPointer<FarmClient> farm, QString path, QString subject, QString key) {
    Result<OkResponse> reply = co_await farm->post<OkResponse>(std::move(path));
    if (!farm)
        co_return;
    if (reply && reply->ok) {
        co_await farm->refresh();
        co_return;
    }
    const Error failure = reply ? notDone(*reply) : reply.error();
    reportActionFailure(*farm, key, subject + QStringLiteral(": ") + failure.message);
}

// Encodes only the key: `tail` must come already encoded, as deviceAction() does with its action.
// "a/b" and "delete" give "devices/a%2Fb/delete". An empty key gives "devices//delete", which
// url() refuses, so nothing is sent and the refusal is reported as the failure.
QString devicePath(const QString &key, const QString &tail) {
    return QStringLiteral("devices/") + FarmClient::segment(key) + QLatin1Char('/') + tail;
}

} // namespace

QCoro::Task<void> FarmClient::deleteDevice(QString key) {
    const QString path = devicePath(key, QStringLiteral("delete"));
    const QString subject = QStringLiteral("delete ") + key;
    co_await postAction(this, path, subject, key);
}

QCoro::Task<void> FarmClient::deviceAction(QString key, QString action) {
    const QString path = devicePath(key, segment(action));
    const QString subject = action + QLatin1Char(' ') + key;
    co_await postAction(this, path, subject, key);
}

QCoro::Task<std::optional<QString>> FarmClient::enableDevmode(QString key) {
    QPointer<FarmClient> self(this);
    const QString path = devicePath(key, QStringLiteral("enable-devmode"));
    Result<DevmodeResponse> reply = co_await post<DevmodeResponse>(path);
    if (!self)
        co_return std::nullopt;
    if (!reply) {
        reportActionFailure(*this, key, QStringLiteral("enable-devmode ") + key + QStringLiteral(": ") + reply.error().message);
        co_return std::nullopt;
    }
    // Runs even when ok is false: unlike postAction(), this takes a decoded reply as an answer to
    // show, without an alert. Afterwards only the local reply is read, so `self` needs no second
    // check.
    co_await refresh();
    // The farm's own message wins whatever ok says; ok picks the sentence only when there is none.
    if (reply->message)
        co_return *reply->message;
    co_return reply->ok ? QStringLiteral("Developer Mode requested.") : QStringLiteral("Developer Mode enable failed.");
}

QCoro::Task<QList<DetectedDevice>> FarmClient::detect() {
    Result<QList<DetectedDevice>> reply = co_await detectAttached();
    co_return reply ? *reply : QList<DetectedDevice>();
}

QCoro::Task<Result<QList<DetectedDevice>>> FarmClient::detectAttached() {
    QPointer<FarmClient> self(this);
    const QString path = QStringLiteral("devices/detect");
    const QString prefix = QStringLiteral("detect: ");
    Result<DetectResponse> reply = co_await get<DetectResponse>(path);
    if (!reply) {
        // Only the report needs a living client; the error goes back to the caller either way.
        if (self)
            self->setLastError(prefix + reply.error().message);
        co_return reply.error();
    }
    co_return reply->connected;
}

QCoro::Task<std::optional<EnrollResult>> FarmClient::enroll(QString udid, std::optional<QString> name,
                                                            std::optional<QString> model) {
    QPointer<FarmClient> self(this);
    QJsonObject body{{QStringLiteral("udid"), udid}};
    // Sent as typed: a name of one space is a name.
    if (name && !name->isEmpty())
        body.insert(QStringLiteral("name"), *name);
    if (model && !model->isEmpty())
        body.insert(QStringLiteral("model"), *model);
    const QString path = QStringLiteral("devices/enroll");
    const QString prefix = QStringLiteral("enroll ") + udid + QStringLiteral(": ");
    std::optional<EnrollResult> result = co_await farmreport::value(self, post<EnrollResult>(path, body), prefix);
    if (result && self)
        co_await refresh();
    co_return result;
}

QCoro::Task<std::optional<RunDetail>> FarmClient::fetchRun(qint64 id) {
    const QString subject = QString::number(id);
    const QString path = QStringLiteral("runs/") + subject;
    const QString prefix = QStringLiteral("run ") + subject + QStringLiteral(": ");
    auto run = co_await farmreport::value(this, getOptional<RunDetail>(path), prefix);
    // Two empties fold into one: the outer is a failed request, the inner a farm that answered
    // null. The result alone does not tell them apart.
    co_return run ? *run : std::nullopt;
}

} // namespace tovrel
