/*
 * Checks how farm answers and log lines become records, and how those records compare, print and
 * serialise. Each decoding row pairs raw JSON with a closure; the test parses the bytes and hands
 * the value to the closure, which runs the record's own reader and compares the outcome with a
 * record built by hand. The small builders above the class hold the same values as the JSON
 * fixtures, so a fixture and its builder have to change together. The other tests work on records
 * directly: equality and hashing, blank contexts and request bodies, log line parsing, agent
 * steps, the active run and approval summaries.
 */
#include "core/Json.h"
#include "farm/AcceptResponse.h"
#include "farm/AgentStep.h"
#include "farm/ChatReply.h"
#include "farm/ChatThreadRecord.h"
#include "farm/DetectResponse.h"
#include "farm/DeviceContextRecord.h"
#include "farm/DeviceContextResponse.h"
#include "farm/EnrollResult.h"
#include "farm/LogLine.h"
#include "farm/PendingResponse.h"
#include "farm/RunDetail.h"
#include "farm/TasksResponse.h"
#include "farm/TriggersResponse.h"

#include <QSet>
#include <QTest>

#include <functional>

using namespace tovrel;

namespace {

using Check = std::function<void(const QJsonValue &)>;

// A fixture that is not valid JSON aborts the whole run through qFatal, so a row that expects a
// failure proves that the reader refused well-formed JSON of the wrong shape, not that the parser
// stumbled on a typo.
QJsonValue js(const QByteArray &text) {
    auto v = json::parse(text);
    if (!v)
        qFatal("bad fixture %s", text.constData());
    return *v;
}

// Decodes with T's reader: a failure when `expected` is empty, else that record.
template <typename T>
Check reads(std::optional<T> expected) {
    // Captures `expected` by value because the closure is stored in a test row and runs only
    // later, after the row-building function has returned.
    return [expected](const QJsonValue &in) {
        const Result<T> r = T::read(in);
        // The outcome is compared before the result is dereferenced. QVERIFY2 leaves the closure
        // on a mismatch, so *r below is reached only for a decoded record. The printed text is the
        // reader's own message, or "decoded" when a failure was expected.
        QVERIFY2(r.ok() == expected.has_value(), qPrintable(r.ok() ? QStringLiteral("decoded") : r.message()));
        if (expected)
            QVERIFY(*r == *expected);
    };
}

// T has to be spelled out by the caller because it cannot be deduced from std::nullopt. The
// success rows wrap their record in std::optional(...) so that reads() can deduce it.
template <typename T>
Check fails() {
    return reads<T>(std::nullopt);
}

// One complete device object, spliced into the enrolment answers below. Its values mirror phone().
const char *phoneJson = "{\"key\":\"k1\",\"name\":\"Alpha\",\"index\":1,\"model\":\"iPhone\",\"udid\":\"U1\",\"status\":\"ready\","
                        "\"consecutive_failures\":0,\"session_count\":0,\"appium_port\":1,\"wda_port\":2,\"mjpeg_port\":3}";

// The record phoneJson should decode to. The two counters sent as 0 are not set here, so the match
// relies on their defaults.
DeviceInfo phone() {
    DeviceInfo d;
    d.key = QStringLiteral("k1");
    d.name = QStringLiteral("Alpha");
    d.index = 1;
    d.model = QStringLiteral("iPhone");
    d.udid = QStringLiteral("U1");
    d.status = QStringLiteral("ready");
    d.appiumPort = 1;
    d.wdaPort = 2;
    d.mjpegPort = 3;
    return d;
}

// A phone with only the varying parts as arguments. `enrolled`, `version` and `name` keep their
// defaults, so a row that sends any other value for them has to set it on the returned record.
DetectedDevice detected(QString connection, std::optional<QString> platform = {}, std::optional<QString> state = {}) {
    DetectedDevice d;
    d.udid = QStringLiteral("U1");
    d.model = QStringLiteral("iPhone 15");
    d.connection = std::move(connection);
    d.platform = std::move(platform);
    d.state = std::move(state);
    return d;
}

// The object is left open after enqueued_at, so `extra` must be empty or start with a comma:
// ",\"log_dir\":\"/l\"" ends up as ...\"enqueued_at\":100,\"log_dir\":\"/l\"}.
QByteArray runJson(const char *extra) {
    return QByteArray("{\"id\":7,\"suite\":\"smoke\",\"priority\":0,\"status\":\"failed\",\"attempts\":2,\"enqueued_at\":100") +
           extra + "}";
}

// The counterpart of runJson(). The priority of 0 in the JSON is matched by the field's default,
// and the log directory is a parameter because the reader insists on it.
RunDetail run(QString logDir) {
    RunDetail r;
    r.id = 7;
    r.suite = QStringLiteral("smoke");
    r.status = QStringLiteral("failed");
    r.attempts = 2;
    r.enqueuedAt = 100;
    r.logDir = std::move(logDir);
    return r;
}

// Filled by position, so reordering the members of TaskInfo would silently change what these
// values mean or stop the build. `params` is a parameter so that equality() can set an absent
// value against an empty one.
TaskInfo task(std::optional<QString> params) {
    return TaskInfo{3, QStringLiteral("Warm up"), QStringLiteral("nl"), QStringLiteral("open the app"), std::nullopt,
                    std::move(params), 1.5};
}

// `enabled` is an integer rather than a bool because the farm sends 0 or 1; a row below shows that
// a JSON true is refused.
TriggerInfo trigger(std::optional<QString> whenSpec, qint64 enabled, std::optional<double> lastFired) {
    return TriggerInfo{4, 3, QStringLiteral("schedule"), std::move(whenSpec), enabled, lastFired, 2};
}

// Leaves everything but the device at its default, which is the expected record both when the
// other keys are missing and when they are null.
DeviceContextResponse contextOf(QString device) {
    DeviceContextResponse c;
    c.device = std::move(device);
    return c;
}

// `ok` has three states here: true, false and not sent. chatSuccess() depends on telling the last
// two apart.
ChatReply chat(std::optional<bool> ok, QString text) {
    ChatReply c;
    c.ok = ok;
    c.reply = std::move(text);
    return c;
}

// Builds a line in memory without going through LogLine::parse, so `raw` and the fields not named
// here stay at their defaults.
LogLine line(const QString &event, double ts, std::optional<qint64> step = {}, std::optional<QString> runId = {}) {
    LogLine l;
    l.event = event;
    l.ts = ts;
    l.step = step;
    l.runId = std::move(runId);
    return l;
}

// Converts in order, which matters because activeRunId() depends on which event comes later. An
// event name that AgentStep::from refuses aborts the run; otherwise a misspelt row would quietly
// test a shorter list.
QList<AgentStep> steps(const QList<LogLine> &lines) {
    QList<AgentStep> out;
    for (const LogLine &l : lines) {
        auto s = AgentStep::from(l);
        if (!s)
            qFatal("not a step");
        out.append(*s);
    }
    return out;
}

} // namespace

// Lets addColumn and QFETCH carry these types inside a QVariant. The macro specialises a Qt
// template and so has to stand at global scope, outside the anonymous namespace, which is why the
// second type is fully qualified.
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(tovrel::DeviceContextRecord)

class FarmOpsRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before decoding() and then runs decoding() once per row. Most groups pair
    // a good answer with near misses, so a failing row differs from a readable one in a single
    // respect.
    void decoding_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Check>("check");
        const QString S = QStringLiteral("USB");

        // Detection
        QTest::newRow("detect: empty list") << QByteArray("{\"connected\": []}") << reads(std::optional(DetectResponse{}));
        // Three rules in one row: the spelling of connection and platform is kept as received, a
        // null state equals an absent one, and the unknown key "extra" is ignored.
        QTest::newRow("detect: lower-case usb and Android kept as sent")
            << QByteArray("{\"connected\": [{\"udid\":\"U1\",\"model\":\"iPhone 15\",\"connection\":\"usb\",\"enrolled\":false,"
                          "\"platform\":\"Android\",\"state\":null,\"extra\":1}]}")
            << reads(std::optional(DetectResponse{{detected(QStringLiteral("usb"), QStringLiteral("Android"))}}));
        {
            // Sets the three fields detected() does not take, so a reader that skipped any of them
            // would no longer compare equal.
            DetectedDevice full = detected(S, QStringLiteral("android"), QStringLiteral("unauthorized"));
            full.enrolled = true;
            full.version = QStringLiteral("14");
            full.name = QStringLiteral("Pixel");
            QTest::newRow("detect: every field")
                << QByteArray("{\"connected\": [{\"udid\":\"U1\",\"model\":\"iPhone 15\",\"version\":\"14\",\"connection\":\"USB\","
                              "\"enrolled\":true,\"name\":\"Pixel\",\"platform\":\"android\",\"state\":\"unauthorized\"}]}")
                << reads(std::optional(DetectResponse{{full}}));
        }
        // The first phone is complete and only the second lacks `enrolled`, yet the whole answer
        // is refused. A caller therefore never gets a list with a phone silently left out.
        QTest::newRow("detect: one phone without enrolled fails all")
            << QByteArray("{\"connected\": [{\"udid\":\"U1\",\"model\":\"m\",\"connection\":\"USB\",\"enrolled\":true},"
                          "{\"udid\":\"U2\",\"model\":\"m\",\"connection\":\"USB\"}]}")
            << fails<DetectResponse>();
        // Text is not coerced to a boolean.
        QTest::newRow("detect: enrolled as text") << QByteArray(
            "{\"connected\": [{\"udid\":\"U1\",\"model\":\"m\",\"connection\":\"USB\",\"enrolled\":\"yes\"}]}")
                                                  << fails<DetectResponse>();
        // A missing list is an unreadable answer, while the empty list in the first row is a valid
        // answer with no phones.
        QTest::newRow("detect: no list") << QByteArray("{}") << fails<DetectResponse>();

        // Enrolment
        QTest::newRow("enroll: without wda_ready")
            << QByteArray("{\"device\":") + phoneJson + ",\"message\":\"Enrolled.\"}"
            << reads(std::optional(EnrollResult{phone(), std::nullopt, QStringLiteral("Enrolled.")}));
        // wda_ready is optional: the row above, which leaves it out, expects an unset value and
        // not false.
        QTest::newRow("enroll: ready")
            << QByteArray("{\"device\":") + phoneJson + ",\"wda_ready\":true,\"message\":\"Online.\"}"
            << reads(std::optional(EnrollResult{phone(), true, QStringLiteral("Online.")}));
        // A failure in the nested device fails the enclosing answer; a half-filled device is never
        // returned.
        QTest::newRow("enroll: incomplete device")
            << QByteArray("{\"device\":{\"key\":\"k1\"},\"message\":\"Enrolled.\"}") << fails<EnrollResult>();
        QTest::newRow("enroll: no device") << QByteArray("{\"message\":\"Enrolled.\"}") << fails<EnrollResult>();
        // The device is complete here, so only the absent message can cause the failure.
        QTest::newRow("enroll: no message") << QByteArray("{\"device\":") + phoneJson + "}" << fails<EnrollResult>();

        // Run detail
        QTest::newRow("run: log_dir") << runJson(",\"log_dir\":\"/tmp/r7\"") << reads(std::optional(run(QStringLiteral("/tmp/r7"))));
        // Both spellings of this key lead to the same field, and the two rows expect the same
        // record.
        QTest::newRow("run: logDir as the field name") << runJson(",\"logDir\":\"/tmp/r7\"")
                                                       << reads(std::optional(run(QStringLiteral("/tmp/r7"))));
        {
            // Covers the optional job fields. started_at keeps its fraction, and the null
            // finished_at is expected to leave its field at the default.
            RunDetail full = run(QStringLiteral("/l"));
            full.resultPath = QStringLiteral("/r.mp4");
            full.error = QStringLiteral("tap failed");
            full.startedAt = 101.5;
            QTest::newRow("run: job fields")
                << runJson(",\"log_dir\":\"/l\",\"result_path\":\"/r.mp4\",\"error\":\"tap failed\",\"started_at\":101.5,\"finished_at\":null")
                << reads(std::optional(full));
        }
        // runJson("") supplies the other fields of the readable rows, so this failure comes from
        // log_dir alone.
        QTest::newRow("run: without log_dir") << runJson("") << fails<RunDetail>();
        QTest::newRow("run: empty object") << QByteArray("{}") << fails<RunDetail>();

        // Approvals and run answers
        {
            // The keys inside args are data, not field names, so start_x must survive without
            // being turned into startX. The integer 2 sent for y is read as a double.
            PendingApproval p{QStringLiteral("p1"), QStringLiteral("Alpha"), QStringLiteral("swipe"),
                              QMap<QString, double>{{QStringLiteral("start_x"), 0.1}, {QStringLiteral("y"), 2}}, 9.5};
            QTest::newRow("pending: argument names kept as sent")
                << QByteArray("{\"pending\":[{\"id\":\"p1\",\"device\":\"Alpha\",\"tool\":\"swipe\",\"args\":{\"start_x\":0.1,\"y\":2},\"ts\":9.5}]}")
                << reads(std::optional(PendingResponse{{p}}));
            // A null args becomes an unset map, not an empty one. Reusing `p` with only this field
            // changed keeps the rest of the expectation identical.
            p.args.reset();
            QTest::newRow("pending: null args") << QByteArray(
                "{\"pending\":[{\"id\":\"p1\",\"device\":\"Alpha\",\"tool\":\"swipe\",\"args\":null,\"ts\":9.5}]}")
                                                << reads(std::optional(PendingResponse{{p}}));
        }
        QTest::newRow("pending: empty list") << QByteArray("{\"pending\":[]}") << reads(std::optional(PendingResponse{}));
        QTest::newRow("pending: empty object") << QByteArray("{}") << fails<PendingResponse>();
        // A quoted "0.5" is not converted to a number, and one such argument makes the whole list
        // unreadable.
        QTest::newRow("pending: text argument") << QByteArray(
            "{\"pending\":[{\"id\":\"p1\",\"device\":\"A\",\"tool\":\"tap\",\"args\":{\"x\":\"0.5\"},\"ts\":1}]}")
                                                << fails<PendingResponse>();
        // Only `accepted` is required; run_id and reason are each unset when not sent, as this row
        // and the next show from both sides.
        QTest::newRow("accept: run id") << QByteArray("{\"accepted\":true,\"run_id\":\"r-7\"}")
                                        << reads(std::optional(AcceptResponse{true, std::nullopt, QStringLiteral("r-7")}));
        QTest::newRow("accept: refused") << QByteArray("{\"accepted\":false,\"reason\":\"busy\"}")
                                         << reads(std::optional(AcceptResponse{false, QStringLiteral("busy"), std::nullopt}));
        // A reason without `accepted` is not taken as a refusal, because the flag has no default.
        QTest::newRow("accept: reason alone") << QByteArray("{\"reason\":\"busy\"}") << fails<AcceptResponse>();

        // Saved tasks and triggers
        QTest::newRow("tasks: one") << QByteArray(
            "{\"tasks\":[{\"id\":3,\"name\":\"Warm up\",\"kind\":\"nl\",\"body\":\"open the app\",\"device_selector\":null,\"created_at\":1.5}]}")
                                    << reads(std::optional(TasksResponse{{task(std::nullopt)}}));
        QTest::newRow("tasks: empty") << QByteArray("{\"tasks\":[]}") << reads(std::optional(TasksResponse{}));
        QTest::newRow("tasks: no key") << QByteArray("{}") << fails<TasksResponse>();
        // The number 5 is not turned into the text "5".
        QTest::newRow("tasks: numeric name") << QByteArray(
            "{\"tasks\":[{\"id\":3,\"name\":5,\"kind\":\"nl\",\"body\":\"b\",\"created_at\":1}]}")
                                             << fails<TasksResponse>();
        QTest::newRow("triggers: optional keys missing")
            << QByteArray("{\"triggers\":[{\"id\":4,\"task_id\":3,\"kind\":\"schedule\",\"enabled\":0,\"created_at\":2}]}")
            << reads(std::optional(TriggersResponse{{trigger(std::nullopt, 0, std::nullopt)}}));
        // Expects the same record as the row above: null and missing mean the same for when_spec
        // and last_fired.
        QTest::newRow("triggers: optional keys null")
            << QByteArray("{\"triggers\":[{\"id\":4,\"task_id\":3,\"kind\":\"schedule\",\"when_spec\":null,\"enabled\":0,"
                          "\"last_fired\":null,\"created_at\":2}]}")
            << reads(std::optional(TriggersResponse{{trigger(std::nullopt, 0, std::nullopt)}}));
        // when_spec is text even when it holds digits, whereas last_fired is a number.
        QTest::newRow("triggers: all keys")
            << QByteArray("{\"triggers\":[{\"id\":4,\"task_id\":3,\"kind\":\"schedule\",\"when_spec\":\"1700000000\",\"enabled\":1,"
                          "\"last_fired\":5.5,\"created_at\":2}]}")
            << reads(std::optional(TriggersResponse{{trigger(QStringLiteral("1700000000"), 1, 5.5)}}));
        // Reading is strict about this type although creating a trigger sends when_spec as a
        // number, so the two directions cannot share one representation.
        QTest::newRow("triggers: numeric when_spec") << QByteArray(
            "{\"triggers\":[{\"id\":4,\"task_id\":3,\"kind\":\"cron\",\"when_spec\":60,\"enabled\":1,\"created_at\":2}]}")
                                                     << fails<TriggersResponse>();
        // A JSON true does not stand in for 1.
        QTest::newRow("triggers: boolean enabled") << QByteArray(
            "{\"triggers\":[{\"id\":4,\"task_id\":3,\"kind\":\"button\",\"enabled\":true,\"created_at\":2}]}")
                                                   << fails<TriggersResponse>();

        // Phone context
        QTest::newRow("context: device only") << QByteArray("{\"device\":\"k1\"}")
                                              << reads(std::optional(contextOf(QStringLiteral("k1"))));
        // The response is filled by position. Its accounts field is an optional list, so the list
        // type is written out to hold a single account.
        QTest::newRow("context: every field")
            << QByteArray("{\"device\":\"k1\",\"role\":\"poster\",\"notes\":\"n\",\"accounts\":[{\"platform\":\"ig\",\"username\":\"a\"}],"
                          "\"updated_ts\":1.5,\"updated_by\":\"ops\"}")
            << reads(std::optional(DeviceContextResponse{QStringLiteral("k1"), QStringLiteral("poster"), QStringLiteral("n"),
                                                         QList<DeviceAccount>{{QStringLiteral("ig"), QStringLiteral("a")}}, 1.5,
                                                         QStringLiteral("ops")}));
        // Expects the same record as a bare device: a null accounts list stays unset and does not
        // become an empty list.
        QTest::newRow("context: nulls") << QByteArray(
            "{\"device\":\"k1\",\"accounts\":null,\"updated_ts\":null,\"updated_by\":null}")
                                        << reads(std::optional(contextOf(QStringLiteral("k1"))));
        QTest::newRow("context: no device") << QByteArray("{\"role\":\"poster\"}") << fails<DeviceContextResponse>();
        // As with detection, one incomplete element refuses the entire answer.
        QTest::newRow("context: account without username")
            << QByteArray("{\"device\":\"k1\",\"accounts\":[{\"platform\":\"ig\"}]}") << fails<DeviceContextResponse>();

        // Chat
        QTest::newRow("chat: reply only") << QByteArray("{\"reply\":\"done\"}")
                                          << reads(std::optional(chat(std::nullopt, QStringLiteral("done"))));
        {
            // Only the three fields present in the JSON are set; the remaining roam fields must
            // keep their defaults after decoding.
            RoamStatus pin;
            pin.mode = QStringLiteral("pin");
            pin.active = true;
            pin.lat = 40.5;
            QTest::newRow("chat: with roam")
                << QByteArray("{\"ok\":false,\"reply\":\"no\",\"device\":\"Alpha\",\"roam\":{\"mode\":\"pin\",\"active\":true,\"lat\":40.5}}")
                << reads(std::optional(ChatReply{false, QStringLiteral("no"), QStringLiteral("Alpha"), pin}));
        }
        // The reply text is required even when ok is true.
        QTest::newRow("chat: no reply") << QByteArray("{\"ok\":true}") << fails<ChatReply>();
        // An optional part that is present but malformed fails the whole reply; it is not dropped
        // as though it had never been sent. The next row holds the same rule for device.
        QTest::newRow("chat: unreadable roam") << QByteArray("{\"reply\":\"x\",\"roam\":{\"active\":\"yes\"}}") << fails<ChatReply>();
        QTest::newRow("chat: numeric device") << QByteArray("{\"reply\":\"x\",\"device\":3}") << fails<ChatReply>();
    }
    // The assertions sit inside the closure, whose QVERIFY returns only from the closure. Nothing
    // may be added after the call that depends on the check having passed.
    void decoding() {
        QFETCH(QByteArray, input);
        QFETCH(Check, check);
        check(js(input));
    }

    // Success is the absence of an explicit false: a reply that never mentions ok counts as
    // successful.
    void chatSuccess() {
        QVERIFY(chat(std::nullopt, QStringLiteral("x")).isSuccess());
        QVERIFY(chat(true, QStringLiteral("x")).isSuccess());
        QVERIFY(!chat(false, QStringLiteral("x")).isSuccess());
    }

    // Absent and empty are different values (the editor's unsaved-change test
    // and set membership rely on it); plain records compare every field.
    void equality() {
        // QString() inside the optional is a present but empty value, so it differs from
        // std::nullopt.
        QVERIFY(task(std::nullopt) != task(QString()));
        // Three entries collapse to two: the repeated absent task is found again, while the empty
        // one stays separate. This needs the hash and the equality operator to agree.
        QCOMPARE(QSet<TaskInfo>({task(std::nullopt), task(QString()), task(std::nullopt)}).size(), 2);
        QCOMPARE(QSet<TriggerInfo>({trigger(std::nullopt, 1, {}), trigger(QString(), 1, {})}).size(), 2);

        DeviceContextRecord absent;
        DeviceContextRecord empty;
        // A present list with no entries, set against the unset list in `absent`.
        empty.accounts = QList<DeviceAccount>();
        QVERIFY(absent != empty);
        // Equality asks whether a value is present, blankness asks whether there is content. The
        // two records are therefore unequal and yet both blank.
        QVERIFY(absent.isBlank() && empty.isBlank());
        QCOMPARE(QSet<DeviceContextRecord>({absent, empty, absent}).size(), 2);

        // The innermost braces hold a single tool trace, whose last value is its success flag.
        ChatBubbleMessage bubble{QStringLiteral("a-1"), false, QStringLiteral("hi"), 1, QStringLiteral("Alpha"),
                                 QStringLiteral("Farm Default"),
                                 {{QStringLiteral("tr-1"), QStringLiteral("sparkles"), QStringLiteral("chat_dispatch · Alpha"),
                                   QStringLiteral("Executed via farm assistant"), true}}};
        // Changes one flag deep inside a copy, so the comparison has to descend into the traces to
        // notice it.
        ChatBubbleMessage failed = bubble;
        failed.toolTraces[0].isSuccess = false;
        QVERIFY(bubble != failed);

        ChatThreadRecord thread{QStringLiteral("thread-1"), QStringLiteral("Alpha"), QStringLiteral("one phone"), {}};
        // The thread keeps its id while its messages grow, so equal ids do not mean equal threads.
        ChatThreadRecord grown = thread;
        grown.messages.append(bubble);
        QVERIFY(thread != grown);
        QCOMPARE(grown.id, thread.id);
    }

    // Each row states both the blank verdict and the JSON body. In these rows the body is {}
    // exactly when the record is blank, so the two methods have to share one idea of what counts
    // as content.
    void contextBlankAndBody_data() {
        QTest::addColumn<DeviceContextRecord>("record");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<QByteArray>("body");
        auto rec = [](std::optional<QString> role, std::optional<QString> notes, std::optional<QList<DeviceAccount>> accounts) {
            return DeviceContextRecord{std::move(role), std::move(notes), std::move(accounts)};
        };
        QTest::newRow("all absent") << rec({}, {}, {}) << true << QByteArray("{}");
        // Text made only of spaces or tabs and a list without entries are left out of the body
        // altogether, not sent as empty values.
        QTest::newRow("spaces, a tab, no accounts")
            << rec(QStringLiteral("   "), QStringLiteral("\t"), QList<DeviceAccount>()) << true << QByteArray("{}");
        QTest::newRow("no-break space is a space") << rec(QStringLiteral("\u00a0 "), {}, {}) << true << QByteArray("{}");
        // Notes are trimmed only to decide whether they are blank; the text itself is sent as
        // typed, with its trailing space. The blank role disappears.
        QTest::newRow("notes keep their trailing space")
            << rec(QStringLiteral("  "), QStringLiteral("warm "), QList<DeviceAccount>()) << false
            << QByteArray("{\"notes\":\"warm \"}");
        // A line break is not trimmed like a space or a tab, so both fields count as content. The
        // expected text has notes before role because the keys come out in alphabetical order.
        QTest::newRow("a line break is content") << rec(QStringLiteral("\n"), QStringLiteral("\n"), {}) << false
                                                 << QByteArray("{\"notes\":\"\\n\",\"role\":\"\\n\"}");
        // Unlike notes, a role loses the spaces and tabs at both ends before it is sent.
        QTest::newRow("role trimmed") << rec(QStringLiteral(" \tposter\t "), {}, {}) << false << QByteArray("{\"role\":\"poster\"}");
        // Having a row is what counts, not what the row holds: one account with two empty strings
        // makes the record non-blank and is sent as it is.
        QTest::newRow("an empty account row is content")
            << rec({}, {}, QList<DeviceAccount>{{QString(), QString()}}) << false
            << QByteArray("{\"accounts\":[{\"platform\":\"\",\"username\":\"\"}]}");
        // Accounts go out in list order; user name b stays ahead of a.
        QTest::newRow("accounts in order")
            << rec({}, {}, QList<DeviceAccount>{{QStringLiteral("ig"), QStringLiteral("b")}, {QStringLiteral("tt"), QStringLiteral("a")}})
            << false
            << QByteArray("{\"accounts\":[{\"platform\":\"ig\",\"username\":\"b\"},{\"platform\":\"tt\",\"username\":\"a\"}]}");
    }
    // The body is compared as compact text, so key order and spacing count here, not just the
    // values.
    void contextBlankAndBody() {
        QFETCH(DeviceContextRecord, record);
        QFETCH(bool, blank);
        QFETCH(QByteArray, body);
        QCOMPARE(record.isBlank(), blank);
        QCOMPARE(json::compact(record.body()), body);
    }

    void logLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("fields"); // ts|device|level|event|job|step|tool|cost|tokens|reason|runId
        // Reads as ts 0, device "?", level "info", an empty event and seven unset optionals shown
        // as "-". These are the defaults for the rows that send little.
        QTest::newRow("empty object") << QStringLiteral("{}") << true << QStringLiteral("0|?|info||-|-|-|-|-|-|-");
        // Spaces around the object are accepted and the unknown key "other" is ignored.
        QTest::newRow("every key")
            << QStringLiteral(" {\"ts\":12.25,\"device\":\"k1\",\"level\":\"warn\",\"event\":\"action\",\"job\":3,\"step\":2,"
                              "\"tool\":\"tap\",\"cost\":0.5,\"tokens\":40,\"reason\":\"r\",\"run_id\":\"r1\",\"other\":[1]} ")
            << true << QStringLiteral("12.25|k1|warn|action|3|2|tap|0.5|40|r|r1");
        QTest::newRow("integer ts") << QStringLiteral("{\"ts\":12}") << true << QStringLiteral("12|?|info||-|-|-|-|-|-|-");
        QTest::newRow("nulls take defaults") << QStringLiteral("{\"level\":null,\"device\":null,\"job\":null}") << true
                                             << QStringLiteral("0|?|info||-|-|-|-|-|-|-");
        // The "?" replaces only a missing or null device; an empty string was sent on purpose and
        // is kept.
        QTest::newRow("empty device stays empty") << QStringLiteral("{\"device\":\"\"}") << true
                                                  << QStringLiteral("0||info||-|-|-|-|-|-|-");
        // Log lines accept run_id only, so runId is ignored as an unknown key. RunDetail is more
        // lenient with logDir.
        QTest::newRow("keys are exact") << QStringLiteral("{\"runId\":\"r1\"}") << true << QStringLiteral("0|?|info||-|-|-|-|-|-|-");
        QTest::newRow("plain text") << QStringLiteral("supervisor started") << false << QString();
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("array") << QStringLiteral("[1]") << false << QString();
        QTest::newRow("string") << QStringLiteral("\"x\"") << false << QString();
        // A known key with a value of the wrong type rejects the whole line; it does not fall back
        // to the default.
        QTest::newRow("text ts") << QStringLiteral("{\"ts\":\"12\"}") << false << QString();
        // 3.5 is refused, not truncated to 3.
        QTest::newRow("fractional job") << QStringLiteral("{\"job\":3.5}") << false << QString();
        QTest::newRow("numeric event") << QStringLiteral("{\"event\":1}") << false << QString();
        // Exactly one object is allowed. This text would become a valid two-element array if it
        // were wrapped in brackets, so parsing that way must not let it through.
        QTest::newRow("two values") << QStringLiteral("{},{}") << false << QString();
    }
    void logLines() {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(QString, fields);
        const auto parsed = LogLine::parse(text);
        QCOMPARE(parsed.has_value(), parses);
        // Rows that do not parse have no fields to compare, and the dereference below needs a
        // value.
        if (!parsed)
            return;
        // Prints any optional through QVariant, so 40 and 0.5 become "40" and "0.5" and an unset
        // one becomes "-".
        auto opt = [](const auto &v) { return v ? QVariant(*v).toString() : QStringLiteral("-"); };
        const LogLine &l = *parsed;
        // QString::number keeps six significant digits by default, enough for 12.25. An epoch time
        // such as 1700000000.5 would print in exponent form, so rows need short timestamps.
        const QStringList got{QString::number(l.ts), l.device, l.level, l.event, opt(l.job), opt(l.step), opt(l.tool),
                              opt(l.cost), opt(l.tokens), opt(l.reason), opt(l.runId)};
        QCOMPARE(got.join(QLatin1Char('|')), fields);
        // `raw` is the untouched input, including the outer spaces of the "every key" row.
        QCOMPARE(l.raw, text);
        // The id is the line's place in a list, not its content.
        const auto again = LogLine::parse(text);
        QVERIFY(!l.id.isNull());
        // Parsing the same text twice gives two ids, so identical lines can sit in one list.
        // AgentStep ids work the other way and are derived from content.
        QVERIFY(again->id != l.id);
    }

    void agentSteps() {
        // Pins the size of the event set, so adding or removing an event has to be reflected here.
        QCOMPARE(agentEvents().size(), 15);
        // Event names match by exact case, and job_start in the next line is a log event that is
        // not an agent step.
        QVERIFY(!AgentStep::from(line(QStringLiteral("Action"), 1)));
        QVERIFY(!AgentStep::from(line(QStringLiteral("job_start"), 1)));

        LogLine l = line(QStringLiteral("action"), 12.25, 3, QStringLiteral("r1"));
        l.tool = QStringLiteral("tap");
        l.raw = QStringLiteral("{...}");
        const AgentStep s = *AgentStep::from(l);
        // The id is ts|event|step, here 12.25, action and 3.
        QCOMPARE(s.id, QStringLiteral("12.25|action|3"));
        QCOMPARE(s.tool, std::optional<QString>(QStringLiteral("tap")));
        QCOMPARE(s.runId, std::optional<QString>(QStringLiteral("r1")));
        QCOMPARE(s.raw, QStringLiteral("{...}"));
        // A whole timestamp is written with ".0", and an unset step leaves the last part empty
        // while keeping its separator.
        QCOMPARE(AgentStep::from(line(QStringLiteral("action"), 12))->id, QStringLiteral("12.0|action|"));
        // A large timestamp is written out in full, without an exponent. The line after shows that
        // 0.1 stays "0.1" with no trailing digits from its binary form.
        QCOMPARE(AgentStep::from(line(QStringLiteral("plan"), 1700000000.5, 1))->id, QStringLiteral("1700000000.5|plan|1"));
        QCOMPARE(AgentStep::from(line(QStringLiteral("plan"), 0.1, 1))->id, QStringLiteral("0.1|plan|1"));
        // Equal lines give equal ids.
        QCOMPARE(AgentStep::from(line(QStringLiteral("done"), 5, 2))->id, AgentStep::from(line(QStringLiteral("done"), 5, 2))->id);
    }

    // Together the rows fix the rule: take the newest start event, and report its run id unless a
    // later end event carries the same id.
    void activeRun_data() {
        QTest::addColumn<QList<AgentStep>>("list");
        QTest::addColumn<QString>("active"); // empty: none
        const QString r1 = QStringLiteral("r1"), r2 = QStringLiteral("r2");
        // Each event gets the same timestamp, so position in the list alone decides which one is
        // newer.
        auto ev = [](const char *e, std::optional<QString> run = {}) { return line(QString::fromLatin1(e), 1, {}, run); };
        QTest::newRow("empty") << QList<AgentStep>() << QString();
        QTest::newRow("no start") << steps({ev("plan", r1), ev("action", r1)}) << QString();
        QTest::newRow("ended") << steps({ev("agent_start", r1), ev("action"), ev("agent_end", r1)}) << QString();
        QTest::newRow("other run ends") << steps({ev("agent_start", r1), ev("agent_end", r2)}) << r1;
        // An end that names no run closes nothing, so r1 is still active.
        QTest::newRow("end without run id") << steps({ev("agent_start", r1), ev("agent_end")}) << r1;
        QTest::newRow("newer macro") << steps({ev("agent_start", r1), ev("agent_end", r1), ev("macro_start", r2)}) << r2;
        // An agent_end closes a run begun by macro_start when the ids match: the id decides, not
        // the kind of event.
        QTest::newRow("kinds do not pair") << steps({ev("macro_start", r2), ev("agent_end", r2)}) << QString();
        // The newest start hides the older one even though it has no id, so r1 is not reported
        // although nothing ended it.
        QTest::newRow("newest start has no id") << steps({ev("agent_start", r1), ev("agent_start")}) << QString();
        // The end stands before the start in the list, so it does not close it.
        QTest::newRow("end before start does not count") << steps({ev("agent_end", r1), ev("agent_start", r1), ev("plan")}) << r1;
    }
    void activeRun() {
        QFETCH(QList<AgentStep>, list);
        QFETCH(QString, active);
        // Because an unset result is mapped to an empty string, this comparison cannot tell "no
        // run" from a run with an empty id.
        QCOMPARE(AgentStep::activeRunId(list).value_or(QString()), active);
    }

    void approvalSummary_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("args"); // empty map with the "absent" flag below
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("summary");
        // Unset and empty arguments both give the bare tool name, with no trailing separator.
        QTest::newRow("absent") << QStringLiteral("home") << QVariantMap() << true << QStringLiteral("home");
        QTest::newRow("empty") << QStringLiteral("home") << QVariantMap() << false << QStringLiteral("home");
        // The tool is followed by two spaces and then key=value pairs. y is written first here,
        // but QMap orders by key, so x=0.50 is printed first.
        QTest::newRow("sorted, two decimals") << QStringLiteral("tap") << QVariantMap{{"y", 0.25}, {"x", 0.5}} << false
                                              << QStringLiteral("tap  x=0.50 y=0.25");
        // Keys sort by character code, which puts "X" ahead of "x1". Whole numbers also get two
        // decimals, so -12 becomes -12.00.
        QTest::newRow("capitals first, negative") << QStringLiteral("swipe")
                                                  << QVariantMap{{"y1", 0.2}, {"x1", 0.1}, {"X", -12}} << false
                                                  << QStringLiteral("swipe  X=-12.00 x1=0.10 y1=0.20");
    }
    void approvalSummary() {
        QFETCH(QString, tool);
        QFETCH(QVariantMap, args);
        QFETCH(bool, absent);
        QFETCH(QString, summary);
        PendingApproval p;
        p.tool = tool;
        // `args` stays unset for the "absent" row; the "empty" row assigns a map without entries,
        // so both states reach summary().
        if (!absent) {
            QMap<QString, double> m;
            for (auto it = args.cbegin(); it != args.cend(); ++it)
                m.insert(it.key(), it.value().toDouble());
            p.args = m;
        }
        QCOMPARE(p.summary(), summary);
    }
};

// Runs the tests with a QCoreApplication and no GUI. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(FarmOpsRecordsTest)
#include "FarmOpsRecordsTest.moc"
