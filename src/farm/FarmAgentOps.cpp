// FarmClient's requests for the agent, the chat, phone contexts, saved tasks,
// triggers and the farm log.
//
// Texts are built before each co_await: g++ 12 cannot lower a QStringLiteral
// that sits inside an awaited expression.

#include "FarmClient.h"

#include "farm/IdResponse.h"
#include "farm/LogsResponse.h"
#include "farm/Ok.h"
#include "farm/PendingResponse.h"
#include "farm/ReportedRequest.h"
#include "farm/TasksResponse.h"
#include "farm/TriggersResponse.h"

namespace tovrel {

namespace {

QString contextPath(const QString &key) {
    return QStringLiteral("devices/") + FarmClient::segment(key) + QStringLiteral("/context");
}

// Query values keep only the unreserved characters, so "&" or "#" in a key
// cannot start another parameter.
QString queryValue(const QString &value) {
    // For example, "a&b#c" becomes "a%26b%23c". The encoded bytes are plain ASCII, so the Latin-1
    // conversion loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// Gives none both when the request fails and when the client is destroyed while waiting, even if a
// reply did arrive by then.
QCoro::Task<std::optional<ChatReply>> FarmClient::sendChatMessage(QString message, std::optional<QString> device) {
    QPointer<FarmClient> self(this);
    QJsonObject body{{QStringLiteral("message"), message}};
    // An empty device counts as no device, and the member is left out of the body.
    if (device && !device->isEmpty())
        body.insert(QStringLiteral("device"), *device);
    const QString path = QStringLiteral("chat");
    Result<ChatReply> reply = co_await post<ChatReply>(path, body);
    // The chat views say themselves that nothing came back.
    if (!reply || !self)
        co_return std::nullopt;
    // Needs the living client checked just above. If another refresh is already running this
    // returns at once, so the lists may still be older than the reply. Afterwards only the local
    // reply is used, so no second check is needed.
    co_await refresh();
    co_return std::move(reply).value();
}

QCoro::Task<bool> FarmClient::resolveApproval(QString id, bool approve) {
    const QString path = QStringLiteral("agent/pending/") + segment(id);
    const QJsonObject body{{QStringLiteral("approve"), approve}};
    const QString prefix = QStringLiteral("approve: ");
    auto reply = co_await farmreport::value(this, post<Ok>(path, body), prefix);
    // False covers both a failed request and an answer that is not ok. The result does not tell
    // which way the decision went: a rejection answered with ok also gives true.
    co_return reply && reply->ok;
}

// Returns a Result so that a caller can tell an empty list of approvals from a failed request.
QCoro::Task<Result<QList<PendingApproval>>> FarmClient::fetchPending() {
    Request asking = getRequest(QStringLiteral("agent/pending"));
    // The limits go on before the request is moved into fetch(); set afterwards they would not
    // reach it.
    asking.maxBytes = replybounds::approvals;
    asking.deadline = Deadline::poll;
    const QString prefix = QStringLiteral("pending: ");
    QCoro::Task<Result<PendingResponse>> request = fetch<PendingResponse>(std::move(asking));
    const Result<PendingResponse> reply = co_await farmreport::result(this, std::move(request), prefix);
    if (!reply)
        co_return reply.error();
    co_return reply->pending;
}

// The short form of fetchLogTail(): a failure looks the same as an empty log, and the count of
// unreadable lines is dropped. Callers that must tell these apart need the longer form.
QCoro::Task<QList<LogLine>> FarmClient::fetchLogs(std::optional<QString> device, int n, std::optional<QString> source) {
    QCoro::Task<Result<LogTail>> request = fetchLogTail(std::move(device), n, std::move(source));
    const Result<LogTail> tail = co_await std::move(request);
    co_return tail ? tail->lines : QList<LogLine>();
}

QCoro::Task<Result<FarmClient::LogTail>> FarmClient::fetchLogTail(std::optional<QString> device, int n,
                                                                  std::optional<QString> source) {
    QString path = QStringLiteral("logs/tail?n=") + QString::number(n);
    // Presence alone decides here: an empty string is still sent as "&device=", unlike in
    // sendChatMessage(). With n 200 and device "a b" the path is "logs/tail?n=200&device=a%20b".
    if (device)
        path += QStringLiteral("&device=") + queryValue(*device);
    if (source)
        path += QStringLiteral("&source=") + queryValue(*source);
    Request asking = getRequest(path);
    asking.maxBytes = replybounds::logTail(n);
    asking.deadline = Deadline::poll;
    const QString prefix = QStringLiteral("logs: ");
    // Each line is JSON of its own: read with the reply, wherever that is.
    const Read<LogTail> newest = [n](const QJsonValue &value) -> Result<LogTail> {
        // A reply that is refused as a whole fails the tail; single bad lines are handled below.
        const Result<LogsResponse> kept = LogsResponse::newest(value, n);
        if (!kept)
            return kept.error();
        LogTail tail;
        // A line that does not parse is counted and skipped, so one bad entry cannot hide the
        // others: of five lines with two unparseable, three are kept in their order and unreadable
        // grows by two.
        for (const QString &text : kept->lines) {
            if (auto line = LogLine::parse(text))
                tail.lines.append(std::move(*line));
            else
                ++tail.unreadable;
        }
        return tail;
    };
    QCoro::Task<Result<LogTail>> request = fetch<LogTail>(std::move(asking), newest);
    co_return co_await farmreport::result(this, std::move(request), prefix);
}

// The key is taken by value because the coroutine's frame must own it across the wait. It is
// encoded in the path but stands as given in the prefix.
QCoro::Task<std::optional<DeviceContextResponse>> FarmClient::fetchDeviceContext(QString key) {
    const QString prefix = QStringLiteral("context ") + key + QStringLiteral(": ");
    co_return co_await farmreport::value(this, get<DeviceContextResponse>(contextPath(key)), prefix);
}

// What comes back is the context in the farm's reply, not the record that was sent.
QCoro::Task<std::optional<DeviceContextResponse>> FarmClient::saveDeviceContext(QString key, DeviceContextRecord record) {
    const QString prefix = QStringLiteral("save context ") + key + QStringLiteral(": ");
    co_return co_await farmreport::value(this, post<DeviceContextResponse>(contextPath(key), record.body()), prefix);
}

// Always yields an AcceptResponse: a request that fails becomes one with the error's message as
// its reason, so callers handle a refusal and a failure in one way.
QCoro::Task<AcceptResponse> FarmClient::runTask(qint64 id, QString device) {
    QPointer<FarmClient> self(this);
    const QString subject = QString::number(id);
    const QString path = QStringLiteral("tasks/") + subject + QStringLiteral("/run");
    const QJsonObject body{{QStringLiteral("device"), device}};
    Result<AcceptResponse> reply = co_await post<AcceptResponse>(path, body);
    // Returned without asking whether the client still exists, since only the coroutine's own
    // reply is touched.
    if (reply)
        co_return std::move(reply).value();
    // Setting the error touches the client, which may have gone during the wait. The text, such as
    // "run task 7: " and the message, lasts until a completed refresh() replaces or clears it.
    if (self)
        setLastError(QStringLiteral("run task ") + subject + QStringLiteral(": ") + reply.error().message);
    AcceptResponse refused;
    refused.reason = reply.error().message;
    co_return refused;
}

// Without whenSpec the member is left out altogether, while a value of 0 is still sent.
QCoro::Task<std::optional<qint64>> FarmClient::createTrigger(qint64 taskId, QString kind, std::optional<double> whenSpec) {
    QJsonObject body{{QStringLiteral("task_id"), taskId}, {QStringLiteral("kind"), kind}};
    if (whenSpec)
        body.insert(QStringLiteral("when_spec"), *whenSpec);
    const QString path = QStringLiteral("triggers");
    const QString prefix = QStringLiteral("create trigger: ");
    auto reply = co_await farmreport::value(this, post<IdResponse>(path, body), prefix);
    // Test the optional, not the number: an id of 0 would still be a created trigger.
    co_return reply ? std::optional<qint64>(reply->id) : std::nullopt;
}

QCoro::Task<Result<QList<TaskInfo>>> FarmClient::fetchTasks() {
    Request asking = getRequest(QStringLiteral("tasks"));
    // Only the size bound is set here; the deadline stays as getRequest() left it, unlike in the
    // fetches that set Deadline::poll.
    asking.maxBytes = replybounds::savedLists;
    const QString prefix = QStringLiteral("tasks: ");
    QCoro::Task<Result<TasksResponse>> request = fetch<TasksResponse>(std::move(asking));
    const Result<TasksResponse> reply = co_await farmreport::result(this, std::move(request), prefix);
    if (!reply)
        co_return reply.error();
    co_return reply->tasks;
}

QCoro::Task<Result<QList<TriggerInfo>>> FarmClient::fetchTriggers() {
    Request asking = getRequest(QStringLiteral("triggers"));
    asking.maxBytes = replybounds::savedLists;
    const QString prefix = QStringLiteral("triggers: ");
    QCoro::Task<Result<TriggersResponse>> request = fetch<TriggersResponse>(std::move(asking));
    const Result<TriggersResponse> reply = co_await farmreport::result(this, std::move(request), prefix);
    // The error is passed on rather than turned into an empty list, which would read as a farm
    // with no triggers.
    if (!reply)
        co_return reply.error();
    co_return reply->triggers;
}

} // namespace tovrel
