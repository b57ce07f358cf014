/*
 * Drives FarmClient against a local fake HTTP server and checks both what it sends and what it
 * makes of the answer. A table of operations holds, for each call, the expected request, a good
 * reply and the expected outcomes; one test replays the table with the good replies and another
 * with failing ones. Rows carry only an index into that table, so it has to come out in the same
 * order each time it is built. A fresh server, client and set of collaborators is made for each
 * row, which keeps alerts, errors and recorded requests from leaking between rows.
 */
#include "core/Clock.h"
#include "core/Json.h"
#include "farm/FarmClient.h"
#include "farm/Notifier.h"
#include "platform/Preferences.h"
#include "platform/RecordingNotificationCenter.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QTest>

#include <functional>

using namespace tovrel;
using namespace tovrel::test;

namespace {

using Call = std::function<QString(FarmClient &)>;

// One farm operation: what it sends, what a good answer makes of it, and
// what it leaves when the farm fails it.
struct Op {
    QString name;
    QByteArray method;
    // Serves twice as a key: to install the reply on the fake server and to find the recorded
    // request. A wrongly encoded request would therefore not be found under it.
    QString path; // as the farm receives it, still encoded
    // Compared as raw text, so parameter order and percent-encoding both count.
    QString query;
    // Compared as parsed JSON, so key order is free. A POST with nothing to say still sends {}.
    QByteArray body; // JSON sent; empty for a GET
    QJsonValue reply;
    Call call;
    // Each call renders its return value as text, which lets operations with different return
    // types share one table.
    QString result;
    // True when a success must be followed by exactly one GET of /devices.
    bool refreshes = false;
    // The expected error is this prefix plus the reason: "detect: " and "boom" give "detect:
    // boom".
    QString failurePrefix; // empty: lastError is left alone
    QString failedResult;
    bool alerts = false; // a failure raises "Action failed"
};

// Holds a space, a slash and a non-ASCII letter. They must arrive as %20, %2F and the UTF-8 bytes
// %C3%A9; a bare slash would split the key into two path segments.
const QString oddKey = QStringLiteral("k 1/é");
const QString oddKeyPath = QStringLiteral("k%201%2F%C3%A9");

// Aborts the run on a malformed fixture, so a typo here cannot pass for a client failure.
QJsonValue js(const char *text) {
    auto v = json::parse(QByteArray(text));
    if (!v)
        qFatal("bad fixture %s", text);
    return *v;
}

// Makes an unset value visible in the result text as "none".
QString opt(const std::optional<QString> &v) {
    return v.value_or(QStringLiteral("none"));
}

// Keeps list order and gives an empty string for an empty list, which is why the list operations
// use QString() as their failed result.
template <typename T, typename F>
QString joined(const QList<T> &items, F field) {
    QStringList out;
    for (const T &i : items)
        out.append(field(i));
    return out.join(QLatin1Char(','));
}

// A complete device for the enrolment reply. Its key k9 reappears in the expected result
// "k9/Online.".
const char *phoneJson = "{\"key\":\"k9\",\"name\":\"New\",\"index\":9,\"model\":\"iPhone\",\"udid\":\"U9\",\"status\":\"ready\","
                        "\"consecutive_failures\":0,\"session_count\":0,\"appium_port\":1,\"wda_port\":2,\"mjpeg_port\":3}";

// Builds the whole table anew on each call. The lambdas at the top cover operations tested with
// several inputs; they fix the path, reply and outcome and leave only the input and the request to
// vary.
QList<Op> ops() {
    const QJsonValue ok = js("{\"ok\":true}");
    // Varies only the optional name and model and the body they should produce. The rows show that
    // an empty string is left out like an unset one, while a single space is sent.
    auto enroll = [](QString name, std::optional<QString> n, std::optional<QString> m, QByteArray body) {
        return Op{name, "POST", QStringLiteral("/devices/enroll"), {}, body,
                  js((QByteArray("{\"device\":") + phoneJson + ",\"wda_ready\":true,\"message\":\"Online.\"}").constData()),
                  [n, m](FarmClient &f) {
                      // await waits for the asynchronous answer, so the lambda can return plain
                      // text. A failed enrolment gives an unset value and so "none".
                      auto r = await(f.enroll(QStringLiteral("U9"), n, m));
                      return r ? r->device.key + QLatin1Char('/') + r->message : QStringLiteral("none");
                  },
                  QStringLiteral("k9/Online."), true, QStringLiteral("enroll U9: "), QStringLiteral("none")};
    };
    // Each log line travels as a JSON string inside the JSON list, hence the doubled escaping. The
    // middle entry is deliberately not JSON.
    const QJsonValue logLines =
        js("{\"lines\":[\"{\\\"event\\\":\\\"agent_start\\\",\\\"run_id\\\":\\\"r1\\\"}\",\"not json\","
           "\"{\\\"event\\\":\\\"action\\\",\\\"step\\\":1}\"]}");
    auto logs = [logLines](QString name, std::optional<QString> device, int n, std::optional<QString> source, QString query) {
        return Op{name, "GET", QStringLiteral("/logs/tail"), query, {},
                  logLines,
                  [device, n, source](FarmClient &f) {
                      // Two events come back from three texts: fetchLogs leaves out the one that
                      // does not parse and still returns the rest.
                      return joined(await(f.fetchLogs(device, n, source)), [](const LogLine &l) { return l.event; });
                  },
                  QStringLiteral("agent_start,action"), false, QStringLiteral("logs: "), QString()};
    };
    // The reply is the same whatever record was sent, so "k 1/é/poster" proves that the result
    // comes from the farm's answer and not from the caller's record.
    auto context = [](QString name, DeviceContextRecord record, QByteArray body) {
        return Op{name, "POST", QStringLiteral("/devices/") + oddKeyPath + QStringLiteral("/context"), {}, body,
                  js("{\"device\":\"k 1/é\",\"role\":\"poster\"}"),
                  [record](FarmClient &f) {
                      auto r = await(f.saveDeviceContext(oddKey, record));
                      return r ? r->device + QLatin1Char('/') + opt(r->role) : QStringLiteral("none");
                  },
                  QStringLiteral("k 1/é/poster"), false, QStringLiteral("save context k 1/é: "), QStringLiteral("none")};
    };
    // The failure prefix is empty, so a failed chat must leave lastError alone. The caller learns
    // of it only from the unset result.
    auto chat = [](QString name, std::optional<QString> device, QByteArray body) {
        return Op{name, "POST", QStringLiteral("/chat"), {}, body, js("{\"ok\":true,\"reply\":\"Done.\"}"),
                  [device](FarmClient &f) {
                      auto r = await(f.sendChatMessage(QStringLiteral("hi"), device));
                      return r ? r->reply : QStringLiteral("none");
                  },
                  QStringLiteral("Done."), true, QString(), QStringLiteral("none")};
    };
    // The farm answers with nothing but the new id. Without a time, when_spec must be missing from
    // the body, not null.
    auto trigger = [](QString name, std::optional<double> when, QByteArray body) {
        return Op{name, "POST", QStringLiteral("/triggers"), {}, body, js("{\"id\":12}"),
                  [when](FarmClient &f) {
                      auto id = await(f.createTrigger(3, QStringLiteral("schedule"), when));
                      return id ? QString::number(*id) : QStringLiteral("none");
                  },
                  QStringLiteral("12"), false, QStringLiteral("create trigger: "), QStringLiteral("none")};
    };

    // Rows are filled by position, and one that stops early leaves `alerts` false. Names must be
    // unique, because opIndex() returns the first match.
    return {
        {QStringLiteral("delete, key encoded"), "POST", QStringLiteral("/devices/") + oddKeyPath + QStringLiteral("/delete"), {}, "{}", ok,
         [](FarmClient &f) { await(f.deleteDevice(oddKey)); return QStringLiteral("done"); }, QStringLiteral("done"), true,
         QStringLiteral("delete k 1/é: "), QStringLiteral("done"), true},
        {QStringLiteral("action"), "POST", QStringLiteral("/devices/k1/restart-wda"), {}, "{}", js("{\"ok\":true,\"status\":\"restarting\"}"),
         [](FarmClient &f) { await(f.deviceAction(QStringLiteral("k1"), QStringLiteral("restart-wda"))); return QStringLiteral("done"); },
         QStringLiteral("done"), true, QStringLiteral("restart-wda k1: "), QStringLiteral("done"), true},
        {QStringLiteral("devmode"), "POST", QStringLiteral("/devices/k1/enable-devmode"), {}, "{}", js("{\"ok\":true}"),
         [](FarmClient &f) { return opt(await(f.enableDevmode(QStringLiteral("k1")))); }, QStringLiteral("Developer Mode requested."),
         true, QStringLiteral("enable-devmode k1: "), QStringLiteral("none"), true},
        {QStringLiteral("detect"), "GET", QStringLiteral("/devices/detect"), {}, {},
         js("{\"connected\":[{\"udid\":\"U2\",\"model\":\"m\",\"connection\":\"USB\",\"enrolled\":false},"
            "{\"udid\":\"U1\",\"model\":\"m\",\"connection\":\"Wi-Fi\",\"enrolled\":true}]}"),
         [](FarmClient &f) { return joined(await(f.detect()), [](const DetectedDevice &d) { return d.udid; }); },
         QStringLiteral("U2,U1"), false, QStringLiteral("detect: "), QString()},
        enroll(QStringLiteral("enroll with name"), QStringLiteral("Pixel"), QString(), "{\"udid\":\"U9\",\"name\":\"Pixel\"}"),
        enroll(QStringLiteral("enroll, empty name and no model"), QString(), std::nullopt, "{\"udid\":\"U9\"}"),
        enroll(QStringLiteral("enroll, blank name is sent"), QStringLiteral(" "), QStringLiteral("iPhone 15"),
               "{\"udid\":\"U9\",\"name\":\" \",\"model\":\"iPhone 15\"}"),
        {QStringLiteral("run detail"), "GET", QStringLiteral("/runs/42"), {}, {},
         js("{\"id\":42,\"suite\":\"smoke\",\"priority\":0,\"status\":\"failed\",\"attempts\":1,\"enqueued_at\":1,\"log_dir\":\"/l/42\"}"),
         [](FarmClient &f) {
             // The double slash in "smoke//l/42" is the joining slash followed by the one that
             // starts the log directory.
             auto r = await(f.fetchRun(42));
             return r ? r->suite + QLatin1Char('/') + r->logDir : QStringLiteral("none");
         },
         QStringLiteral("smoke//l/42"), false, QStringLiteral("run 42: "), QStringLiteral("none")},
        chat(QStringLiteral("chat to a phone"), QStringLiteral("Alpha"), "{\"message\":\"hi\",\"device\":\"Alpha\"}"),
        chat(QStringLiteral("chat, empty device"), QString(), "{\"message\":\"hi\"}"),
        {QStringLiteral("approve, id encoded"), "POST", QStringLiteral("/agent/pending/p%2F1"), {}, "{\"approve\":false}", ok,
         [](FarmClient &f) { return QVariant(await(f.resolveApproval(QStringLiteral("p/1"), false))).toString(); },
         QStringLiteral("true"), false, QStringLiteral("approve: "), QStringLiteral("false")},
        {QStringLiteral("pending"), "GET", QStringLiteral("/agent/pending"), {}, {},
         js("{\"pending\":[{\"id\":\"p1\",\"device\":\"Alpha\",\"tool\":\"tap\",\"args\":{\"x\":0.5},\"ts\":1}]}"),
         [](FarmClient &f) { return joined(await(f.fetchPending()).valueOr({}), [](const PendingApproval &p) { return p.summary(); }); },
         QStringLiteral("tap  x=0.50"), false, QStringLiteral("pending: "), QString()},
        logs(QStringLiteral("logs, no filter"), std::nullopt, 300, std::nullopt, QStringLiteral("n=300")),
        logs(QStringLiteral("logs, device encoded, empty source"), QStringLiteral("a b&c=d"), 200, QString(),
             QStringLiteral("n=200&device=a%20b%26c%3Dd&source=")),
        logs(QStringLiteral("logs, agent source"), QStringLiteral("k1"), 60, QStringLiteral("agent"),
             QStringLiteral("n=60&device=k1&source=agent")),
        // The tail as read: its lines, the texts left out counted, or why
        // there was none.
        {QStringLiteral("log tail"), "GET", QStringLiteral("/logs/tail"), QStringLiteral("n=200&device=k1&source=agent"), {},
         logLines,
         [](FarmClient &f) {
             // Unlike fetchLogs, this call also tells how many texts were left out. The fixture
             // has three, one of them unreadable, which gives "agent_start,action +1".
             const Result<FarmClient::LogTail> tail =
                 await(f.fetchLogTail(QStringLiteral("k1"), 200, QStringLiteral("agent")));
             // On failure the result carries the bare reason "boom", while lastError holds it with
             // the "logs: " prefix.
             if (!tail)
                 return tail.error().message;
             return joined(tail->lines, [](const LogLine &l) { return l.event; }) + QStringLiteral(" +") +
                    QString::number(tail->unreadable);
         },
         QStringLiteral("agent_start,action +1"), false, QStringLiteral("logs: "), QStringLiteral("boom")},
        {QStringLiteral("context, key encoded"), "GET", QStringLiteral("/devices/") + oddKeyPath + QStringLiteral("/context"), {}, {},
         js("{\"device\":\"k 1/é\",\"accounts\":[{\"platform\":\"ig\",\"username\":\"a\"}]}"),
         [](FarmClient &f) {
             // Taking the first account relies on the fixture holding one; accounts is optional
             // and may be unset in other answers.
             auto r = await(f.fetchDeviceContext(oddKey));
             return r ? r->device + QLatin1Char('/') + r->accounts->first().username : QStringLiteral("none");
         },
         QStringLiteral("k 1/é/a"), false, QStringLiteral("context k 1/é: "), QStringLiteral("none")},
        context(QStringLiteral("save context, blank role, notes kept"),
                DeviceContextRecord{QStringLiteral("  "), QStringLiteral("warm "), QList<DeviceAccount>()}, "{\"notes\":\"warm \"}"),
        context(QStringLiteral("save context, line break role, accounts"),
                DeviceContextRecord{QStringLiteral("\n"), std::nullopt, QList<DeviceAccount>{{QStringLiteral("ig"), QStringLiteral("a")}}},
                "{\"role\":\"\\n\",\"accounts\":[{\"platform\":\"ig\",\"username\":\"a\"}]}"),
        context(QStringLiteral("save blank context"), DeviceContextRecord{}, "{}"),
        {QStringLiteral("run task"), "POST", QStringLiteral("/tasks/7/run"), {}, "{\"device\":\"Alpha\"}",
         js("{\"accepted\":false,\"reason\":\"phone busy\"}"),
         [](FarmClient &f) {
             // runTask returns an AcceptResponse in every case. A refusal by the farm and a failed
             // request have the same shape and differ only in the reason: "false/phone busy"
             // against "false/boom".
             const AcceptResponse r = await(f.runTask(7, QStringLiteral("Alpha")));
             return QVariant(r.accepted).toString() + QLatin1Char('/') + opt(r.reason);
         },
         QStringLiteral("false/phone busy"), false, QStringLiteral("run task 7: "), QStringLiteral("false/boom")},
        trigger(QStringLiteral("trigger without time"), std::nullopt, "{\"task_id\":3,\"kind\":\"schedule\"}"),
        trigger(QStringLiteral("trigger at a time"), 1700000000.5, "{\"task_id\":3,\"kind\":\"schedule\",\"when_spec\":1700000000.5}"),
        {QStringLiteral("tasks"), "GET", QStringLiteral("/tasks"), {}, {},
         js("{\"tasks\":[{\"id\":3,\"name\":\"Warm up\",\"kind\":\"nl\",\"body\":\"b\",\"created_at\":1}]}"),
         [](FarmClient &f) { return joined(await(f.fetchTasks()).valueOr({}), [](const TaskInfo &t) { return t.name; }); },
         QStringLiteral("Warm up"), false, QStringLiteral("tasks: "), QString()},
        {QStringLiteral("triggers"), "GET", QStringLiteral("/triggers"), {}, {},
         js("{\"triggers\":[{\"id\":4,\"task_id\":3,\"kind\":\"cron\",\"when_spec\":\"60\",\"enabled\":1,\"created_at\":1}]}"),
         [](FarmClient &f) { return joined(await(f.fetchTriggers()).valueOr({}), [](const TriggerInfo &t) { return *t.whenSpec; }); },
         QStringLiteral("60"), false, QStringLiteral("triggers: "), QString()},
    };
}

// Lets the extra failure rows refer to operations by name, so inserting a row in the table does
// not shift them. An unknown name aborts the run, so a renamed operation cannot go untested.
int opIndex(const QString &name) {
    const QList<Op> all = ops();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].name == name)
            return int(i);
    }
    qFatal("no operation %s", qPrintable(name));
}

} // namespace

// Needed for the reply column in failures_data(), since Qt Test stores each cell in a QVariant.
Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

class FarmOpsRequestsTest : public QObject {
    Q_OBJECT

    FakeHttpServer *server = nullptr;
    // These objects are created in init() and deleted in cleanup(). Qt Test calls both around each
    // data row, not once per test function.
    Preferences *prefs = nullptr;
    RecordingNotificationCenter *center = nullptr;
    Notifier *notifier = nullptr;
    ManualClock *clock = nullptr;
    FarmClient *client = nullptr;

    // Placed in lastError before a call, it tells an error that was left alone from one that was
    // cleared or rewritten.
    const QString earlier = QStringLiteral("earlier failure");

private Q_SLOTS:
    // The order follows the dependencies: the notifier is given the centre and the preferences,
    // and the client needs the address of a listening server as well as the notifier and the
    // clock.
    void init() {
        server = new FakeHttpServer;
        QVERIFY(server->listen());
        prefs = new Preferences;
        center = new RecordingNotificationCenter;
        notifier = new Notifier(*center, *prefs);
        clock = new ManualClock;
        FarmClient::Ports ports;
        ports.notifier = notifier;
        ports.clock = clock;
        client = new FarmClient(server->baseUrl(), ports);
        // A successful change makes the client fetch the device list again. These empty lists give
        // that follow-up a valid answer, so it cannot fail and disturb the error and alert checks.
        server->setDefault(QStringLiteral("/devices"), FakeHttpReply::json(200, QJsonObject{{QStringLiteral("devices"), QJsonArray{}}}));
        server->setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(200, QJsonObject{{QStringLiteral("jobs"), QJsonArray{}}}));
    }
    // Deletes in reverse order of creation, so the client is gone before the notifier, clock and
    // server it was given.
    void cleanup() {
        delete client;
        delete clock;
        delete notifier;
        delete center;
        delete prefs;
        delete server;
    }

    void requests_data() {
        QTest::addColumn<int>("index");
        const QList<Op> all = ops();
        // Stores only the position, which spares Op a metatype; the test builds the table again
        // and looks the row up.
        for (qsizetype i = 0; i < all.size(); ++i)
            QTest::newRow(qPrintable(all[i].name)) << int(i);
    }
    void requests() {
        QFETCH(int, index);
        const Op op = ops().at(index);
        // Must come before the call, as the fake server has no reply for this path until then.
        server->setDefault(op.path, FakeHttpReply::json(200, op.reply));

        QCOMPARE(op.call(*client), op.result);

        const auto sent = server->requestsFor(op.path);
        // One call makes one request: a retry or a duplicate would fail here.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, op.method);
        QCOMPARE(sent[0].query, op.query);
        // An empty expected body means that nothing at all may be sent. {} is not empty in this
        // sense and takes the other branch.
        if (op.body.isEmpty()) {
            QVERIFY(sent[0].body.isEmpty());
        } else {
            QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
            // Parsing both sides ignores key order and spacing but still catches an extra, missing
            // or differently typed key.
            QCOMPARE(*json::parse(sent[0].body), js(op.body.constData()));
        }
        // A change the farm took reaches every view at once.
        QCOMPARE(server->count(QStringLiteral("/devices")), op.refreshes ? 1 : 0);
        // Holds also for the operations that raise an alert when they fail.
        QVERIFY(client->alerts().isEmpty());
    }

    void failures_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("lastError"); // compared whole; a trailing "…" compares the start only
        QTest::addColumn<QString>("result");

        // A server error with a readable reason. The word "boom" has to turn up after the prefix
        // in lastError, which shows that the farm's own text is passed on.
        const FakeHttpReply boom = FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("boom")}});
        for (const Op &op : ops()) {
            // An operation without a prefix is expected to leave the earlier error in place.
            const QString lastError = op.failurePrefix.isEmpty() ? earlier : op.failurePrefix + QStringLiteral("boom");
            QTest::newRow(qPrintable(op.name)) << opIndex(op.name) << boom << lastError << op.failedResult;
        }
        // An answer that says it was not done is a failure, not a success.
        QTest::newRow("delete answered ok false")
            << opIndex(QStringLiteral("delete, key encoded"))
            << FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("status"), QStringLiteral("device busy")}})
            << QStringLiteral("delete k 1/é: device busy") << QStringLiteral("done");
        // With no status to quote, a fixed sentence takes its place; the row above quotes "device
        // busy" from the reply instead.
        QTest::newRow("action answered ok false without status")
            << opIndex(QStringLiteral("action")) << FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), false}})
            << QStringLiteral("restart-wda k1: The farm did not carry out the action.") << QStringLiteral("done");
        // A 200 without ok counts as unreadable, neither a success nor a refusal. The trailing "…"
        // leaves the rest of the sentence open.
        QTest::newRow("action answered without ok")
            << opIndex(QStringLiteral("action")) << FakeHttpReply::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("x")}})
            << QStringLiteral("restart-wda k1: The reply could not be read…") << QStringLiteral("done");
        QTest::newRow("approve answered without ok")
            << opIndex(QStringLiteral("approve, id encoded")) << FakeHttpReply::json(200, QJsonObject{})
            << QStringLiteral("approve: The reply could not be read…") << QStringLiteral("false");
        // There is no HTTP answer to quote here, so only the prefix is pinned and the reason is
        // left open.
        QTest::newRow("detect with the farm unreachable") << opIndex(QStringLiteral("detect")) << FakeHttpReply::drop()
                                                          << QStringLiteral("detect: …") << QString();
        // Both columns end in "…", which makes failures() also check that the two open ends carry
        // the same reason.
        QTest::newRow("run task unreachable") << opIndex(QStringLiteral("run task")) << FakeHttpReply::drop()
                                              << QStringLiteral("run task 7: …") << QStringLiteral("false/…");
        // The answer says ok but has no reply text, so it does not decode. Like any other chat
        // failure, it leaves lastError alone.
        QTest::newRow("chat unreadable") << opIndex(QStringLiteral("chat, empty device"))
                                         << FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}) << earlier
                                         << QStringLiteral("none");
    }
    void failures() {
        QFETCH(int, index);
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, lastError);
        QFETCH(QString, result);
        const Op op = ops().at(index);
        server->setDefault(op.path, reply);
        // Set after the client is built and before the call, so what is found afterwards is the
        // work of this one operation.
        client->setLastError(earlier);

        const QString got = op.call(*client);
        // With a trailing "…", only the text before it must match, and the actual text must be
        // longer than the pattern. "detect: …" has 9 characters, so at least 10 are needed and an
        // empty reason does not pass.
        auto matches = [](const QString &actual, const QString &expected) {
            return expected.endsWith(QStringLiteral("…")) ? actual.startsWith(expected.chopped(1)) && actual.size() > expected.size()
                                                           : actual == expected;
        };
        QVERIFY2(matches(got, result), qPrintable(got));
        const QString error = client->lastError().value_or(QString());
        QVERIFY2(matches(error, lastError), qPrintable(error));
        // Cuts each text where its "…" stood: "false/…" from position 6 and "run task 7: …" from
        // position 12. What remains must be the same sentence in both.
        if (result.endsWith(QStringLiteral("…")) && lastError.endsWith(QStringLiteral("…"))) // the reason is the failure's sentence
            QCOMPARE(got.mid(result.size() - 1), error.mid(lastError.size() - 1));

        // A change that failed must not trigger a refresh, even for operations that refresh on
        // success.
        QCOMPARE(server->count(QStringLiteral("/devices")), 0);
        // A failed device operation is reported in three places with one wording: lastError, a
        // client alert and a posted notification. Other operations only set lastError, or nothing.
        if (op.alerts) {
            QCOMPARE(client->alerts().size(), 1);
            QCOMPARE(client->alerts()[0].level, QStringLiteral("error"));
            // The alert names the phone by its plain key, not the encoded one. Only the delete row
            // uses the odd key, so this depends on the row's name beginning with "delete".
            QCOMPARE(client->alerts()[0].source, op.name.startsWith(QStringLiteral("delete")) ? oddKey : QStringLiteral("k1"));
            QCOMPARE(client->alerts()[0].message, error);
            QCOMPARE(center->posted.size(), 1);
            QCOMPARE(center->posted[0].title, QStringLiteral("Action failed"));
        } else {
            QVERIFY(client->alerts().isEmpty());
            QVERIFY(center->posted.isEmpty());
        }
    }

    // Here ok false is an answer with a sentence of its own, not a failure as it is for delete and
    // the other actions. A message from the farm takes precedence over both built-in sentences.
    void devmodeSentence_data() {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("ok") << QJsonObject{{QStringLiteral("ok"), true}} << QStringLiteral("Developer Mode requested.");
        QTest::newRow("not ok") << QJsonObject{{QStringLiteral("ok"), false}} << QStringLiteral("Developer Mode enable failed.");
        QTest::newRow("message wins")
            << QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("message"), QStringLiteral("Trust this Mac first.")}}
            << QStringLiteral("Trust this Mac first.");
    }
    void devmodeSentence() {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, sentence);
        server->setDefault(QStringLiteral("/devices/k1/enable-devmode"), FakeHttpReply::json(200, reply));
        QCOMPARE(await(client->enableDevmode(QStringLiteral("k1"))), std::optional<QString>(sentence));
        QVERIFY(client->alerts().isEmpty());
        // The device list is fetched again in each of these rows, even when the farm said it was
        // not ok.
        QCOMPARE(server->count(QStringLiteral("/devices")), 1);
    }

    // Separates two kinds of empty answer: JSON null means there is no such run and is no error,
    // while an object without the required fields is unreadable and is reported.
    void runDetailNullIsNoRun() {
        server->setDefault(QStringLiteral("/runs/5"), FakeHttpReply::json(200, QJsonValue::Null));
        client->setLastError(earlier);
        QVERIFY(!await(client->fetchRun(5)));
        // Still the earlier text, so a null run neither sets an error nor clears one.
        QCOMPARE(client->lastError(), std::optional<QString>(earlier));

        server->setDefault(QStringLiteral("/runs/6"), FakeHttpReply::json(200, QJsonObject{}));
        QVERIFY(!await(client->fetchRun(6)));
        QVERIFY(client->lastError()->startsWith(QStringLiteral("run 6: The reply could not be read")));
    }

    // Outside values never reshape the path: an action word is one segment
    // too, and one that would climb out of the phone's path is not sent.
    void actionWordStaysOneSegment() {
        // Installed under the encoded form. If the slash went out bare, the request would reach
        // another path and the count below would be 0.
        server->setDefault(QStringLiteral("/devices/k1/a%2Fb"), FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}));
        await(client->deviceAction(QStringLiteral("k1"), QStringLiteral("a/b")));
        QCOMPARE(server->count(QStringLiteral("/devices/k1/a%2Fb")), 1);

        // Drops the first action's requests, so the zero below speaks for the second call alone.
        server->clearRequests();
        await(client->deviceAction(QStringLiteral("k1"), QStringLiteral("../delete")));
        // The word is refused before anything is sent, yet it is still reported like any other
        // failed action, through lastError and an alert.
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(client->lastError()->startsWith(QStringLiteral("../delete k1: ")));
        // The single alert belongs to the refused word; the first action succeeded and raised
        // none.
        QCOMPARE(client->alerts().size(), 1);
    }
};

// A QCoreApplication without a GUI is enough: it supplies the event loop that the network traffic
// depends on.
QTEST_GUILESS_MAIN(FarmOpsRequestsTest)
#include "FarmOpsRequestsTest.moc"
