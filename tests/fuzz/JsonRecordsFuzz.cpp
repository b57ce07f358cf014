// The strict JSON reader and the records read through it: farm replies and
// the backend's rows.
#include "FuzzTarget.h"

#include "core/Json.h"
#include "farm/AcceptResponse.h"
#include "farm/ChatReply.h"
#include "farm/DetectResponse.h"
#include "farm/DeviceContextResponse.h"
#include "farm/DevicesResponse.h"
#include "farm/EnrollResult.h"
#include "farm/IdResponse.h"
#include "farm/JobsResponse.h"
#include "farm/LogsResponse.h"
#include "farm/OkResponse.h"
#include "farm/PendingResponse.h"
#include "farm/RunDetail.h"
#include "farm/TasksResponse.h"
#include "farm/TriggersResponse.h"
#include "publishing/PublishReplies.h"
#include "publishing/PublishRows.h"

#include <QJsonDocument>

using namespace tovrel;

namespace {

// Printed in failure reports; keep it equal to the name given to TOVREL_FUZZ_TARGET below.
const char *const name = "json_records";
const QString prefix = QStringLiteral("The reply could not be read: ");

// One prefix, one full stop, whatever nesting the failure came through.
void checkSentence(const Error &error) {
    // Errors of other domains are not held to this wording.
    if (error.domain != QLatin1String("JSON"))
        return;
    const QString &m = error.message;
    TOVREL_FUZZ_CHECK(name, m.startsWith(prefix), "no prefix: " + m.toStdString());
    // The search starts at 1 to step over the prefix just found at 0; a later hit means a finished
    // sentence was wrapped in another.
    TOVREL_FUZZ_CHECK(name, m.indexOf(prefix, 1) < 0, "prefix twice: " + m.toStdString());
    TOVREL_FUZZ_CHECK(name, m.endsWith(QLatin1Char('.')) && !m.endsWith(QLatin1String("..")),
                      "not one full stop: " + m.toStdString());
}

// Accepting and refusing are both fine here: the record is dropped, and only the wording of a
// refusal is checked.
template <typename T>
void read(const QJsonValue &value) {
    const Result<T> r = T::read(value);
    if (!r)
        checkSentence(r.error());
}

// The same check for readers that are plain functions and so have no T::read to call.
template <typename T>
void row(const Result<T> &r) {
    if (!r)
        checkSentence(r.error());
}

// Each reader gets the value whatever its shape, so it also meets input meant for the others.
void readAll(const QJsonValue &value) {
    read<DevicesResponse>(value);
    read<JobsResponse>(value);
    read<DeviceInfo>(value);
    read<JobInfo>(value);
    read<RoamStatus>(value);
    read<PendingResponse>(value);
    read<TasksResponse>(value);
    read<TriggersResponse>(value);
    read<ChatReply>(value);
    read<DeviceContextResponse>(value);
    read<DetectResponse>(value);
    read<EnrollResult>(value);
    read<RunDetail>(value);
    read<AcceptResponse>(value);
    read<OkResponse>(value);
    read<IdResponse>(value);
    read<LogsResponse>(value);
    read<PublishReplies::GrantedHandoff>(value);
    read<PublishReplies::SignedUpload>(value);
    row(PublishRows::account(value));
    row(PublishRows::job(value));
    row(PublishRows::publish(value));
    row(PublishRows::audit(value, 0));
}

} // namespace

TOVREL_FUZZ_TARGET(json_records) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result<QJsonValue> parsed = json::parse(text);
    if (!parsed) {
        TOVREL_FUZZ_CHECK(name, parsed.message().startsWith(prefix), "parse failure without the prefix");
        return 0;
    }
    // What Qt's writer makes of a value reads back as the same value: the
    // app writes bodies with one and reads replies with the other.
    if (parsed->isObject() || parsed->isArray()) {
        // QJsonDocument takes only an object or an array at the top, so a bare value such as 7
        // skips the round trip and goes straight to the readers.
        const QJsonDocument doc = parsed->isObject() ? QJsonDocument(parsed->toObject()) : QJsonDocument(parsed->toArray());
        const Result<QJsonValue> again = json::parse(doc.toJson(QJsonDocument::Compact));
        // This check must come before the comparison, which dereferences the result. The macro
        // evaluates its text only on failure, so the message is not asked of a good result.
        TOVREL_FUZZ_CHECK(name, again.ok(), "written JSON does not read back: " + again.message().toStdString());
        TOVREL_FUZZ_CHECK(name, *again == *parsed, "written JSON reads back as another value");
    }
    readAll(*parsed);
    // Goes one level down, so that records in a list are read on their own: [{"a":1},2] calls
    // readAll three times, for the array, the object and 2. Deeper arrays are not opened here.
    if (parsed->isArray())
        for (const QJsonValue &element : parsed->toArray())
            readAll(element);
    return 0;
}
