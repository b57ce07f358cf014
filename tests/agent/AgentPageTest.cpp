// The fleet agent page's model against a scripted farm: the choice of phone,
// threads and labels, the run body and gate, what each kind of chat line
// sends and answers, the run on all ready phones, and the library.
#include "AgentFixture.h"

#include "agent/AgentPageModel.h"
#include "agent/AgentRunTracker.h"
#include "agent/PageReplies.h"

#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// The status is inserted last, so it replaces one that phoneJson may have set. The key is what the
// device paths are built from, such as /devices/k1/roam/pin, while run bodies name the phone by
// its name; tests therefore give the two different values.
QJsonObject phone(const QString &key, const QString &name, const QString &status, int index = 1) {
    QJsonObject o = AgentFarm::phoneJson(key, name, index);
    o.insert("status", status);
    return o;
}

// Builds a fleet entry without any farm, for handing to reconcileDevice directly. The key is only
// the lower-cased name, so "A" gets "a", and stays distinct as long as the names differ by more
// than case.
DeviceInfo info(const QString &name, const QString &status) {
    DeviceInfo d;
    d.key = name.toLower();
    d.name = name;
    d.status = status;
    return d;
}

// An empty runId leaves the run_id key out instead of sending an empty string. That is the case in
// which the tracker has no id to hold and keeps the start time instead, as fanOutOutcomes checks.
FakeHttpReply accepted(const QString &runId = QString()) {
    QJsonObject o{{"accepted", true}};
    if (!runId.isEmpty())
        o.insert("run_id", runId);
    return FakeHttpReply::json(200, o);
}

// A refusal is an HTTP 200 whose body says accepted: false, which is a different path from a
// failed request such as a 503. Without a reason the page supplies its own word: "busy" in a run
// on all ready phones, "not accepted" for a saved task.
FakeHttpReply refused(const QString &reason = QString()) {
    QJsonObject o{{"accepted", false}};
    if (!reason.isEmpty())
        o.insert("reason", reason);
    return FakeHttpReply::json(200, o);
}

// The saved task whose runs the library tests send.
TaskInfo mailTask() {
    // The id and the name both show up in expectations: 42 gives the path /tasks/42/run, and
    // "Mail" opens the run error line.
    TaskInfo t;
    t.id = 42;
    t.name = QStringLiteral("Mail");
    return t;
}

// Sorted here and in the expected list, so the comparison is about which keys are present and not
// about their order.
QStringList keysOf(const QJsonObject &o) {
    QStringList k = o.keys();
    k.sort();
    return k;
}

} // namespace

// Each slot, and each row of a slot with data, runs between init() and cleanup(), so it has a fake
// server, clock and sleeper of its own. The tests act on the model, let the event loop turn
// through await or settle, and then compare the recorded requests with the bubbles, errors and
// held run. Replies put on hold are how a test changes the page while a request is still out.
class AgentPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AgentFarm> f;

    // The page works over the fixture's farm client, clock and sleeper, so a test steers its time
    // and its waits through f. A test's own pointer goes out of scope when the slot returns,
    // before cleanup() destroys the farm below it.
    std::shared_ptr<AgentPageModel> page() { return AgentPageModel::create(*f->farm, f->clock, f->sleeper); }

    // Two steps: the server is given the new list, then the client reads it and the read is
    // awaited. Tests rely on the wait, since they compare the page's choice on the very next line
    // without polling.
    void fleet(const QJsonArray &phones) {
        f->setFleet(phones);
        await(f->farm->refresh());
    }

    // Bodies come out in the order of the server's record, so a list comparison also checks the
    // order of sending. A body that is not a JSON object turns into an empty one and fails the
    // comparison instead of being skipped.
    QList<QJsonObject> bodies(const QString &path) const {
        QList<QJsonObject> out;
        for (const FakeHttpRequest &r : f->server.requestsFor(path))
            out << QJsonDocument::fromJson(r.body).object();
        return out;
    }

    // Needs at least one message in the active thread, because last() on an empty QList is not
    // allowed. The bubble is returned by value, so it stays usable while the thread grows.
    ChatBubbleMessage lastBubble(const AgentPageModel &m) const { return m.activeMessages().last(); }

private Q_SLOTS:
    // Qt Test calls this before every slot and every data row. A failed QVERIFY here keeps the
    // slot from running against a farm that did not start.
    void init() {
        f = std::make_unique<AgentFarm>();
        QVERIFY(f->start());
        // The assistant fails unless a test says otherwise, so a task line that is sent to it gets
        // no reply and falls back to an agent run. Tests that need a slow assistant queue a held
        // reply in front of this default.
        f->server.setDefault("/chat", FakeHttpReply::json(500, QJsonObject{{"error", "down"}}));
    }
    // Dropping the fixture takes its server along, with the recorded requests, queued replies and
    // handlers, so none of them reach the next row.
    void cleanup() { f.reset(); }

    // ---- the phone ----

    void defaultDevice_data() {
        QTest::addColumn<QList<DeviceInfo>>("fleet");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        // The offline phone stands first on purpose: the first listed phone (A) and the first
        // ready phone (B) are then different answers, and a row expecting B fails if only the
        // order is looked at.
        const QList<DeviceInfo> abc{info("A", "offline"), info("B", "ready"), info("C", "ready")};
        QTest::newRow("empty fleet empties the choice") << QList<DeviceInfo>{} << "B" << "";
        QTest::newRow("nothing chosen takes the first ready") << abc << "" << "B";
        // B is ready and listed earlier, yet C is kept: a choice that is still in the fleet is not
        // traded for a better one.
        QTest::newRow("a listed choice stays") << abc << "C" << "C";
        QTest::newRow("a gone choice falls back") << abc << "Z" << "B";
        // The lower-case "c" does not match C, so it counts as a phone that is gone and the choice
        // falls to B, the first ready one.
        QTest::newRow("names compare exactly") << abc << "c" << "B";
        QTest::newRow("none ready takes the first")
            << QList<DeviceInfo>{info("A", "offline"), info("D", "busy")} << "" << "A";
        QTest::newRow("Ready is not ready") << QList<DeviceInfo>{info("A", "Ready"), info("D", "busy")} << "" << "A";
    }
    // The fleet is passed straight to reconcileDevice, so the rule is tested alone, with no
    // refresh and no started page. The choice is set first because the rule works from the old
    // choice and the new list together.
    void defaultDevice() {
        QFETCH(QList<DeviceInfo>, fleet);
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        auto m = page();
        m->setDevice(chosen);
        m->reconcileDevice(fleet);
        QCOMPARE(m->device(), expected);
    }

    // A fresh page picks the first ready phone once the library is in; a
    // phone that leaves moves the choice and drops the run held for it.
    void choiceFollowsTheFleet() {
        // The busy phone is listed first, so ending on iPhone 12 shows that readiness, not
        // position, decides the first choice.
        fleet({phone("k1", "Pixel 7", "busy", 1), phone("k2", "iPhone 12", "ready", 2)});
        auto m = page();
        // These starting values are what the other tests build on. Dry run is on, so a test that
        // never calls setDryRun expects dry_run: true and an assistant that is not asked; two
        // threads exist, so the next one made is number 3.
        QCOMPARE(m->fleetScopeAll(), false);
        QCOMPARE(m->dryRun(), true);
        QCOMPARE(m->approve(), false);
        QCOMPARE(m->showSavedLibrary(), false);
        QCOMPARE(m->activeModelLabel(), QStringLiteral("Farm Default"));
        QCOMPARE(m->chatThreads().size(), 2);
        QCOMPARE(m->activeTitle(), QStringLiteral("Fleet Operations"));
        m->start();
        // start() returns before the page has loaded, so the choice is polled for and not compared
        // at once.
        QVERIFY(settle([&] { return m->device() == QLatin1String("iPhone 12"); }));
        // The run is put into the tracker directly, which makes the page busy without a request.
        // The next fleet has no iPhone 12, so the choice moves to Pixel 7, and the held run must
        // go with the phone it belonged to or the page would stay blocked.
        m->tracker().holdRun(QStringLiteral("r1"), std::nullopt);
        QVERIFY(m->busy());
        fleet({phone("k1", "Pixel 7", "ready", 1)});
        QCOMPARE(m->device(), QStringLiteral("Pixel 7"));
        QVERIFY(!m->busy());
        fleet({});
        QCOMPARE(m->device(), QString());
    }

    // ---- threads and labels ----

    void newThreads() {
        // The number in a title follows the count of threads: two at the start, so the new ones
        // are #3, #4 and #5. Each goes to the front of the list and becomes the selected one.
        fleet({phone("k1", "Pixel 7", "ready")});
        auto m = page();
        m->createNewThread();
        QCOMPARE(m->chatThreads().first().title, QStringLiteral("Session #3"));
        QCOMPARE(m->chatThreads().first().subtitle, QStringLiteral("Fleet"));
        // The id is random, so only its form is checked: "thread-" and eight upper-case hex
        // digits.
        QVERIFY(QRegularExpression("^thread-[0-9A-F]{8}$").match(m->selectedThreadId()).hasMatch());
        QCOMPARE(m->activeThreadIndex(), 0);
        m->setDevice(QStringLiteral("Pixel 7"));
        m->createNewThread();
        QCOMPARE(m->chatThreads().first().title, QStringLiteral("Session #4"));
        QCOMPARE(m->chatThreads().first().subtitle, QStringLiteral("Pixel 7"));
        // Pixel 7 is still chosen here, so the subtitle shows that the fleet scope wins over a
        // chosen phone. With neither a scope nor a phone the subtitle was plain "Fleet".
        m->setFleetScopeAll(true);
        m->createNewThread();
        QCOMPARE(m->chatThreads().first().subtitle, QStringLiteral("All Connected Phones"));
        // Earlier threads keep the subtitle they were made with.
        QCOMPARE(m->chatThreads().at(1).subtitle, QStringLiteral("Pixel 7"));
        QCOMPARE(m->chatThreads().size(), 5);

        // A selection that names no thread appends to the first.
        m->selectThread(QStringLiteral("nope"));
        m->appendChatMessage(PageReplies::user(QStringLiteral("hi"), {}));
        // The first thread is Session #5, made a moment ago and still empty, so a count of one
        // proves that the message landed there and was not dropped for want of a matching thread.
        QCOMPARE(m->chatThreads().first().messages.size(), 1);
        QCOMPARE(m->activeTitle(), m->chatThreads().first().title);
    }

    // The id is trimmed before it is looked up, so a trailing line break or a leading space still
    // finds its preset. What is empty after trimming means the farm's default, and an id without a
    // preset is its own label.
    void modelLabel_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty") << "" << "Farm Default";
        QTest::newRow("spaces") << "   " << "Farm Default";
        QTest::newRow("preset with a trailing break") << "google/gemini-2.5-pro\n" << "Gemini 2.5 Pro";
        QTest::newRow("preset with a leading space") << " zhipu/glm-4.5v" << "GLM 5.3 Flash";
        QTest::newRow("unknown id as is, trimmed") << "  acme/vision-9 " << "acme/vision-9";
    }
    void modelLabel() {
        QFETCH(QString, model);
        QFETCH(QString, label);
        QCOMPARE(AgentPageModel::modelLabel(model), label);
    }

    // The heading joins the phone's name in capitals, or FLEET when none is chosen, with the
    // number of stored steps. The word STEPS does not change for one step.
    void traceHeading() {
        auto m = page();
        QCOMPARE(m->traceHeading(), QStringLiteral("LIVE VISION AGENT TRACE · FLEET (0 STEPS)"));
        // The step is stored in the tracker by hand, so the count goes up without a log being
        // read.
        AgentStep s;
        s.id = QStringLiteral("1|plan|");
        s.event = QStringLiteral("plan");
        m->tracker().store({s});
        m->setDevice(QStringLiteral("Pixel 7"));
        QCOMPARE(m->traceHeading(), QStringLiteral("LIVE VISION AGENT TRACE · PIXEL 7 (1 STEPS)"));
        // A name that overrides the direction stays inside its fence.
        m->setDevice(QStringLiteral("\u202EPixel\n7"));
        // The line break becomes a space, the rest is put in capitals, and the pair U+2068 and
        // U+2069 isolates the name, so that its right-to-left override cannot turn around the step
        // count behind it. The plain name above gets no such pair.
        QCOMPARE(m->traceHeading(), QStringLiteral("LIVE VISION AGENT TRACE · \u2068\u202EPIXEL 7\u2069 (1 STEPS)"));
    }

    // ---- runs ----

    void runBodyCarriesModelOnlyWhenChosen_data() {
        // A model that is empty after trimming must leave the key out altogether, so that the farm
        // uses its own default. That is why the test compares the set of keys as well as the
        // values.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("sent"); // empty: no key
        QTest::newRow("farm default") << "" << "";
        QTest::newRow("only spaces") << "  \t" << "";
        QTest::newRow("trimmed") << " google/gemini-2.5-pro\n" << "google/gemini-2.5-pro";
    }
    void runBodyCarriesModelOnlyWhenChosen() {
        QFETCH(QString, model);
        QFETCH(QString, sent);
        f->server.setDefault("/agent/run", accepted("r9"));
        auto m = page();
        m->setDevice(QStringLiteral("Pixel 7"));
        m->setModel(model);
        m->setApprove(true);
        // runAgent sends the task exactly as given, spaces included, while the model is trimmed.
        // Trimming a typed line is the work of submit(), as fallbackKeepsTheComposer shows.
        await(m->runAgent(m->device(), QStringLiteral(" open the camera ")));
        const QJsonObject body = f->lastBody("/agent/run");
        QStringList expected{"approve", "device", "dry_run", "task"};
        if (!sent.isEmpty())
            expected << "model";
        expected.sort();
        QCOMPARE(keysOf(body), expected);
        QCOMPARE(body["device"].toString(), QStringLiteral("Pixel 7"));
        QCOMPARE(body["task"].toString(), QStringLiteral(" open the camera "));
        // A missing key reads as an empty string here, so this line holds for the rows without a
        // model too; the key list above is what tells "absent" from "empty".
        QCOMPARE(body["model"].toString(), sent);
        QCOMPARE(m->tracker().activeRunId(), std::optional<QString>(QStringLiteral("r9")));
        QVERIFY(!m->sendEnabled());
    }

    // Approvals of every phone are listed; only the chosen phone's hold its gate.
    void gateHoldsForTheChosenPhoneOnly() {
        fleet({phone("kp", "P", "busy", 1), phone("kq", "Q", "busy", 2)});
        auto m = page();
        m->setDevice(QStringLiteral("P"));
        const double now = f->clock.epochSeconds();
        // The two log lines become two steps, a start and an action. The action puts the run in
        // the acting phase, which is the phase an approval of the wrong phone must not change.
        f->server.setDefault("/logs/tail",
                             AgentFarm::logLines({QJsonObject{{"ts", now}, {"event", "agent_start"}, {"run_id", "r1"}},
                                                  QJsonObject{{"ts", now}, {"event", "action"}, {"run_id", "r1"},
                                                              {"step", 1}, {"tool", "tap"}}}));
        // Ids are given by position, so the second list has P's approval as "1" and Q's as "2",
        // although Q's was "1" in the first list.
        auto pendingOf = [&](const QStringList &devices) {
            QJsonArray list;
            int i = 0;
            for (const QString &d : devices)
                list.append(QJsonObject{{"id", QString::number(++i)}, {"device", d}, {"tool", "tap"}, {"ts", 1.0}});
            f->server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", list}}));
        };
        pendingOf({"Q"});
        m->start();
        // Approvals and log lines come from separate requests, so both must be in before the phase
        // is compared. At this point only Q waits for an approval, and P's phase stays acting.
        QVERIFY(settle([&] { return m->pending().size() == 1 && m->steps().size() == 2; }));
        QCOMPARE(m->currentPhase(), std::optional<RunPhase>(RunPhase::acting));
        pendingOf({"P", "Q"});
        f->sleeper.release();
        // The sleeper is released again on every turn: a poll that was already under way may go
        // back to sleep with the old list, and one release would then leave the test waiting for a
        // poll that never comes.
        QVERIFY(settle([&] {
            f->sleeper.release();
            return m->pending().size() == 2;
        }));
        QCOMPARE(m->currentPhase(), std::optional<RunPhase>(RunPhase::waiting));
    }

    // ---- dispatch ----

    // Under fleet scope a pin goes to every phone in turn; each trace says
    // how its own request went.
    void fleetPinTracesFollowEachRequest() {
        // One phone each of ready, offline and busy: a pin is sent to every listed phone whatever
        // its status, unlike a run on all phones, which takes only the ready ones.
        fleet({phone("k1", "A", "ready", 1), phone("k2", "B", "offline", 2), phone("k3", "C", "busy", 3)});
        f->server.setDefault("/devices/k1/roam/pin", FakeHttpReply::json(200, QJsonObject{{"active", true}}));
        // The failure is in the middle, so the test sees both that C is still asked after it and
        // that the failed trace is B's and not simply the last one.
        f->server.setDefault("/devices/k2/roam/pin", FakeHttpReply::json(500, QJsonObject{{"error", "no gps"}}));
        f->server.setDefault("/devices/k3/roam/pin", FakeHttpReply::json(200, QJsonObject{{"active", true}}));
        auto m = page();
        m->setFleetScopeAll(true);
        await(m->submitChatMessage(QStringLiteral("Teleport to SoHo, NYC")));
        QStringList order;
        for (const FakeHttpRequest &r : f->server.requests())
            if (r.path.endsWith(QLatin1String("/roam/pin")))
                order << r.path;
        QCOMPARE(order, (QStringList{"/devices/k1/roam/pin", "/devices/k2/roam/pin", "/devices/k3/roam/pin"}));
        // One bubble for the operator's line and one for the answer. Three requests do not make
        // three answers; they are the traces of a single reply.
        const QList<ChatBubbleMessage> thread = m->activeMessages();
        QCOMPARE(thread.size(), 2);
        QCOMPARE(thread[0].targetDeviceLabel, QStringLiteral("All Phones (3)"));
        const ChatBubbleMessage reply = thread[1];
        QVERIFY(reply.bodyText.startsWith(QStringLiteral("Teleported all connected phones to ")));
        QVERIFY(reply.bodyText.endsWith(QStringLiteral(" with micro-jitter enabled.")));
        QCOMPARE(reply.toolTraces.size(), 3);
        const QList<bool> ok{true, false, true};
        // Index, letter and key run side by side: for i = 1 the summary ends in B, the id starts
        // with "tr-k2-", and the trace is the failed one.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(reply.toolTraces[i].summaryText, QStringLiteral("roam_pin · ") + QString(QChar('A' + i)));
            QVERIFY(reply.toolTraces[i].id.startsWith(QStringLiteral("tr-k") + QString::number(i + 1) + "-"));
            QCOMPARE(reply.toolTraces[i].isSuccess, ok[i]);
        }
    }

    // With no phone listed nothing is sent for an invented one.
    void emptyFleetSendsNothing_data() {
        // The rows cover single and fleet scope and the different tools, since each kind of line
        // picks its phones in its own branch. The tool column is the whole expected summary:
        // without a phone there is no " · name" after it.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("fleetScope");
        QTest::addColumn<QString>("tool");
        QTest::newRow("pin") << "Teleport to SoHo, NYC" << false << "roam_pin";
        QTest::newRow("fleet pin") << "Teleport to SoHo, NYC" << true << "roam_pin";
        QTest::newRow("walk") << "Walk a route in Brickell, Miami" << false << "roam_route";
        QTest::newRow("restore") << "Restore real hardware GPS" << false << "roam_restore";
        QTest::newRow("task with no reply") << "Open Instagram and check notifications" << false << "agent_run";
    }
    void emptyFleetSendsNothing() {
        QFETCH(QString, line);
        QFETCH(bool, fleetScope);
        QFETCH(QString, tool);
        fleet({});
        auto m = page();
        m->setFleetScopeAll(fleetScope);
        // The record is cleared once the page and its scope are set, so the loop below looks only
        // at what the line itself sent.
        f->server.clearRequests();
        await(m->submitChatMessage(line));
        for (const FakeHttpRequest &r : f->server.requests()) {
            QVERIFY2(!r.path.contains(QLatin1String("farm-01")), qPrintable(r.path));
            QVERIFY2(r.path != QLatin1String("/agent/run"), qPrintable(r.path));
        }
        const ChatBubbleMessage reply = lastBubble(*m);
        QCOMPARE(reply.bodyText, QStringLiteral("No phone is chosen."));
        QCOMPARE(reply.toolTraces.size(), 1);
        QCOMPARE(reply.toolTraces[0].summaryText, tool);
        QCOMPARE(reply.toolTraces[0].detailText, QString());
        QCOMPARE(reply.toolTraces[0].isSuccess, false);
    }

    // A phone list the farm answered but this app refuses is not an empty
    // fleet, and the phones of an older list are not the fleet as it is: the
    // status says that the list could not be read.
    void statusOfARefusedList_data() {
        QTest::addColumn<bool>("older");
        QTest::newRow("no older list") << false;
        QTest::newRow("an older list") << true;
    }
    void statusOfARefusedList() {
        QFETCH(bool, older);
        fleet({phone("k1", "Pixel 7", "ready", 1)});
        // The entry's key is a number, which the client refuses. The refresh marks the list as
        // unreadable but keeps the phones of the good list before it; emptying them with
        // setDevices gives the row without an older list.
        fleet({QJsonObject{{"key", 7}}});
        QVERIFY(f->farm->unreadableDevices());
        if (!older)
            f->farm->setDevices({});
        QCOMPARE(f->farm->devices().isEmpty(), !older);
        auto m = page();
        await(m->submitChatMessage(QStringLiteral("Show live GPS status of all phones")));
        const QString body = lastBubble(*m).bodyText;
        QVERIFY2(body.contains(QStringLiteral("The farm answered, but its phone list could not be read: ")),
                 qPrintable(body));
        // With an older list the reply still begins with the one phone it knew, and the notice
        // about the unreadable list comes with it. Without one the notice stands alone, and must
        // not be replaced by the text for an empty fleet.
        QCOMPARE(body.startsWith(QStringLiteral("Live fleet telemetry across 1 phone(s)")), older);
        QVERIFY(!body.contains(QStringLiteral("No devices currently enrolled")));
    }

    // The texts of each kind of line, for a chosen phone.
    void branchTexts_data() {
        // In the expected texts %1 stands for the place, %2 for the start or centre and %3 for the
        // destination. They are filled in from the classified line, so no coordinates are written
        // down here.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::newRow("walk") << "Walk a route in Brickell, Miami"
                              << "Started street walking route on Pixel 7 in %1 (%2 → %3) at 4.8 km/h."
                              << "roam_route · Pixel 7" << "Walking %1 at 4.8 km/h";
        // Scattering is one request for the whole fleet, to /roam/scatter, so its single trace
        // counts the phones where the others name one.
        QTest::newRow("scatter") << "Scatter all phones across Manhattan"
                                 << "Scattered all connected phones across %1 within a 450m radius around %2."
                                 << "roam_scatter · 2 phones" << "%1 · 450m radius";
        QTest::newRow("restore") << "Restore real hardware GPS" << "Restored real hardware GPS on Pixel 7."
                                 << "roam_restore · Pixel 7" << "Real hardware GPS active";
        QTest::newRow("status") << "Show live GPS status of all phones"
                                << "Live fleet telemetry across 2 phone(s): 1 ready, 1 busy." << "Pixel 7 (ready)"
                                << "Real GPS";
    }
    void branchTexts() {
        QFETCH(QString, line);
        QFETCH(QString, body);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        fleet({phone("k1", "Pixel 7", "ready", 1), phone("k2", "iPhone 12", "busy", 2)});
        // Only the routes these lines need get an answer. The status line has none of its own, as
        // its text is put together from the phone list the client already has.
        f->server.setDefault("/devices/k1/roam/route", FakeHttpReply::json(200, QJsonObject{{"active", true}}));
        f->server.setDefault("/devices/k1/roam/restore", FakeHttpReply::json(200, QJsonObject{{"active", false}}));
        f->server.setDefault("/roam/scatter", FakeHttpReply::json(200, QJsonObject{{"ok", true}}));
        auto m = page();
        m->setDevice(QStringLiteral("Pixel 7"));
        m->setModel(QStringLiteral("openai/gpt-oss-120b"));
        await(m->submitChatMessage(line));
        // The test classifies the line by itself and formats both points with four decimals. A
        // changed place in the classifier therefore changes expectation and reply together, and
        // only the wording is pinned here.
        const ChatQuickIntent intent = ChatQuickIntent::classify(line);
        const QString pair = QString::asprintf("%.4f, %.4f", intent.lat, intent.lon);
        const QString dest = QString::asprintf("%.4f, %.4f", intent.destLat, intent.destLon);
        const ChatBubbleMessage reply = lastBubble(*m);
        QCOMPARE(reply.bodyText, QString(body).replace("%1", intent.placeTitle).replace("%2", pair).replace("%3", dest));
        QCOMPARE(reply.toolTraces.first().summaryText, summary);
        QCOMPARE(reply.toolTraces.first().detailText, QString(detail).replace("%1", intent.placeTitle));
        // The bubble carries the label of the chosen model even for lines that send no model
        // anywhere, and the target label stays the chosen phone even for the scatter, because the
        // scope is still a single phone.
        QCOMPARE(reply.modelLabel, QStringLiteral("GPT-OSS 120B (Quv 1.14)"));
        QCOMPARE(reply.targetDeviceLabel, QStringLiteral("Pixel 7"));
        QVERIFY(reply.toolTraces.first().isSuccess);
    }

    // No chat reply: the line runs; what the operator types meanwhile stays
    // in the composer and reaches no request.
    void fallbackKeepsTheComposer() {
        fleet({phone("k1", "Pixel 7", "ready", 1)});
        // The run's reply is held so that there is a moment between sending and answering in which
        // the composer can be changed.
        f->server.setDefault("/agent/run", FakeHttpReply::held(accepted("r1")));
        auto m = page();
        m->setDevice(QStringLiteral("Pixel 7"));
        m->setPrompt(QStringLiteral("  Open Instagram and check notifications "));
        m->submit();
        // submit() empties the composer at once, before any answer. If it did so when the reply
        // came, it would wipe the text typed in the meantime.
        QCOMPARE(m->prompt(), QString());
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        m->setPrompt(QStringLiteral("half a line"));
        f->server.releaseHeld();
        QVERIFY(settle([&] { return m->activeMessages().size() == 2; }));
        QCOMPARE(m->prompt(), QStringLiteral("half a line"));
        // The line was submitted with spaces around it and arrives trimmed, both in the run body
        // and in the quoted text of the reply.
        QCOMPARE(f->lastBody("/agent/run")["task"].toString(), QStringLiteral("Open Instagram and check notifications"));
        const ChatBubbleMessage reply = lastBubble(*m);
        QCOMPARE(reply.bodyText, QStringLiteral("Dispatched dry-run plan on Pixel 7: \"Open Instagram and check "
                                                "notifications\". Watch the live vision agent trace below."));
        QCOMPARE(reply.toolTraces.first().detailText, QStringLiteral("Mode: Dry Run (Plan Only)"));
        QVERIFY(reply.toolTraces.first().isSuccess);
    }

    // The assistant is slow and the operator moves on to another phone and
    // another thread: the line's run still goes to the phone it was sent for,
    // its answer to the thread it came from, and the new phone holds nothing.
    void lineKeepsWhatItWasSentWith() {
        fleet({phone("k1", "Pixel 7", "ready", 1), phone("k2", "iPhone 12", "ready", 2)});
        // The queued reply is used before the default one and only once. The live run needs dry
        // run off, because with it on the assistant would not be asked and nothing would be held.
        f->server.enqueue("/chat", FakeHttpReply::held(FakeHttpReply::json(500, QJsonObject{{"error", "down"}})));
        f->server.setDefault("/agent/run", accepted("r1"));
        auto m = page();
        m->setDevice(QStringLiteral("Pixel 7"));
        m->setDryRun(false);
        m->submit(QStringLiteral("Open Instagram and check notifications"));
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        m->setDevice(QStringLiteral("iPhone 12"));
        m->selectThread(QStringLiteral("thread-roam"));
        f->server.releaseHeld();
        // The first thread is looked at by index, because the active one is now thread-roam, which
        // must stay empty.
        QVERIFY(settle([&] { return m->chatThreads()[0].messages.size() == 2; }));
        QCOMPARE(m->chatThreads()[0].id, QStringLiteral("thread-fleet"));
        QVERIFY(m->activeMessages().isEmpty());
        QCOMPARE(f->lastBody("/agent/run")["device"].toString(), QStringLiteral("Pixel 7"));
        const ChatBubbleMessage answer = m->chatThreads()[0].messages[1];
        QCOMPARE(answer.toolTraces.first().summaryText, QStringLiteral("agent_run · Pixel 7"));
        // Run r1 was accepted for Pixel 7 while iPhone 12 is chosen. Holding it would block the
        // run button for a phone that is running nothing.
        QVERIFY(!m->busy());
    }

    // The operator turns to all phones, flips a switch or picks another
    // model while the line's request is out: the run the line falls back to
    // and the bubble that reports it keep what the line was sent with.
    void lineKeepsItsScopeAndSwitches_data() {
        // The two kinds of row test different things. With /chat held, the change comes before the
        // run is sent and could reach its body; with /agent/run held, the body is already out and
        // only the reply bubble could pick up the change.
        QTest::addColumn<QString>("held"); // the request out while the operator changes something
        QTest::addColumn<QString>("change");
        QTest::newRow("all phones while the assistant is asked") << "/chat" << "scope";
        QTest::newRow("dry run while the assistant is asked") << "/chat" << "dry run";
        QTest::newRow("confirm while the assistant is asked") << "/chat" << "confirm";
        QTest::newRow("model while the assistant is asked") << "/chat" << "model";
        QTest::newRow("dry run while the run is out") << "/agent/run" << "dry run";
        QTest::newRow("model while the run is out") << "/agent/run" << "model";
    }
    void lineKeepsItsScopeAndSwitches() {
        QFETCH(QString, held);
        QFETCH(QString, change);
        fleet({phone("k1", "Pixel 7", "ready", 1), phone("k2", "iPhone 12", "ready", 2)});
        // With /agent/run held the assistant is left on the fixture's failing default, so the line
        // passes through it at once and stops at the run.
        if (held == QLatin1String("/chat")) {
            f->server.enqueue("/chat", FakeHttpReply::held(FakeHttpReply::json(500, QJsonObject{{"error", "down"}})));
            f->server.setDefault("/agent/run", accepted("r1"));
        } else {
            f->server.enqueue("/agent/run", FakeHttpReply::held(accepted("r1")));
        }
        auto m = page();
        m->setDevice(QStringLiteral("Pixel 7"));
        m->setDryRun(false);
        const QString line = QStringLiteral("Open Instagram and check notifications");
        m->submit(line);
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        if (change == QLatin1String("scope"))
            m->setFleetScopeAll(true);
        else if (change == QLatin1String("dry run"))
            m->setDryRun(true);
        else if (change == QLatin1String("confirm"))
            m->setApprove(true);
        else
            m->setModel(QStringLiteral("google/gemini-2.5-pro"));
        f->server.releaseHeld();
        QVERIFY(settle([&] { return m->activeMessages().size() == 2; }));
        // Comparing the whole list checks several things together: one run only, for the phone of
        // the line, both switches as they were, and no model key even where a model was picked
        // later.
        QCOMPARE(bodies("/agent/run"), (QList<QJsonObject>{QJsonObject{
                                           {"device", "Pixel 7"}, {"task", line}, {"dry_run", false}, {"approve", false}}}));
        const ChatBubbleMessage reply = lastBubble(*m);
        QVERIFY2(reply.bodyText.startsWith(QStringLiteral("Dispatched autonomous vision task on Pixel 7: ")),
                 qPrintable(reply.bodyText));
        QCOMPARE(reply.toolTraces.first().detailText, QStringLiteral("Mode: Live Execution"));
        QCOMPARE(reply.modelLabel, QStringLiteral("Farm Default"));
        QCOMPARE(reply.targetDeviceLabel, QStringLiteral("Pixel 7"));
    }

    // A fleet pin that went to every phone says so, whatever the scope is by
    // the time the last phone answers.
    void fleetPinWordingKeepsItsScope() {
        fleet({phone("k1", "A", "ready", 1), phone("k2", "B", "ready", 2)});
        // Only the first phone's answer is held. The scope changes while it is out, so the request
        // to the second phone is sent under the new scope and still has to go.
        f->server.enqueue("/devices/k1/roam/pin", FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"active", true}})));
        f->server.setDefault("/devices/k2/roam/pin", FakeHttpReply::json(200, QJsonObject{{"active", true}}));
        auto m = page();
        m->setFleetScopeAll(true);
        m->submit(QStringLiteral("Teleport to SoHo, NYC"));
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        m->setFleetScopeAll(false);
        f->server.releaseHeld();
        QVERIFY(settle([&] { return m->activeMessages().size() == 2; }));
        QCOMPARE(f->server.count("/devices/k2/roam/pin"), 1);
        QVERIFY(lastBubble(*m).bodyText.startsWith(QStringLiteral("Teleported all connected phones to ")));
        QCOMPARE(lastBubble(*m).toolTraces.size(), 2);
    }

    // Two listed phones carry the chosen phone's name, and the farm's agent
    // and assistant know a phone by its name only: nothing is sent, and the
    // thread says why. Names written apart that are one name once composed
    // ("Café" with the letter é, and with e and a combining accent) are one.
    void sharedNameSendsNothing_data() {
        // Both ways a line can leave the page are covered, since each has its own request: with
        // dry run off it would go to the assistant first, with it on straight to a run.
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("other");
        QTest::newRow("to the assistant") << false << "Pixel 7" << "Pixel 7";
        QTest::newRow("as a dry run") << true << "Pixel 7" << "Pixel 7";
        // The two strings differ as stored: four code units with the letter é, five with e and the
        // combining accent. A plain comparison would see two names, and the line could reach the
        // wrong phone.
        const QString composed = QString::fromUtf16(u"Caf\u00E9");
        const QString decomposed = QString::fromUtf16(u"Cafe\u0301");
        QTest::newRow("composed and not, to the assistant") << false << composed << decomposed;
        QTest::newRow("not and composed, as a dry run") << true << decomposed << composed;
    }
    void sharedNameSendsNothing() {
        QFETCH(bool, dryRun);
        QFETCH(QString, chosen);
        QFETCH(QString, other);
        fleet({phone("k1", chosen, "ready", 1), phone("k2", other, "ready", 2), phone("k3", "iPhone 12", "ready", 3)});
        auto m = page();
        m->setDevice(chosen);
        m->setDryRun(dryRun);
        f->server.clearRequests();
        await(m->submitChatMessage(QStringLiteral("Open Instagram and check notifications")));
        QCOMPARE(f->server.count("/chat"), 0);
        QCOMPARE(f->server.count("/agent/run"), 0);
        const ChatBubbleMessage reply = lastBubble(*m);
        // The text shows the name as the chosen phone writes it, not as the other phone does. The
        // third phone, with a name of its own, has no part in this.
        QCOMPARE(reply.bodyText, sharedNameText(chosen));
        QCOMPARE(reply.toolTraces.size(), 1);
        QVERIFY(!reply.toolTraces.first().isSuccess);
        QVERIFY(!m->busy());
    }

    // The saved-task run and the run on all ready phones name phones by name
    // too: a shared name gets nothing, and the run line says so, once for
    // the name however it was written.
    void sharedNameGetsNoSavedOrFleetRun_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("other");
        QTest::newRow("written alike") << "Pixel 7" << "Pixel 7";
        QTest::newRow("composed and not") << QString::fromUtf16(u"Caf\u00E9") << QString::fromUtf16(u"Cafe\u0301");
    }
    void sharedNameGetsNoSavedOrFleetRun() {
        QFETCH(QString, chosen);
        QFETCH(QString, other);
        fleet({phone("k1", chosen, "ready", 1), phone("k2", other, "ready", 2), phone("k3", "iPhone 12", "ready", 3)});
        f->server.setDefault("/tasks/42/run", accepted("r1"));
        f->server.setDefault("/agent/run", accepted("r2"));
        auto m = page();
        m->setDevice(chosen);
        await(m->runSaved(mailTask()));
        // The refusal comes before anything is sent, so the accepting replies set up above stay
        // unused for the shared name; they are there so that a request sent by mistake would
        // succeed and be counted.
        QCOMPARE(f->server.count("/tasks/42/run"), 0);
        const QString why = QStringLiteral("two or more phones are named “\u2068") + chosen +
                            QStringLiteral("\u2069”; nothing was sent");
        QCOMPARE(*m->runError(), QStringLiteral("Mail: ") + why);
        await(m->runAllReady(QStringLiteral("look"), true, false, QString()));
        QList<QString> names;
        for (const QJsonObject &b : bodies("/agent/run"))
            names << b["device"].toString();
        // Three phones are ready, but only the one whose name is its own gets a run; the shared
        // name does not stop the others.
        QCOMPARE(names, QList<QString>{QStringLiteral("iPhone 12")});
        // Both k1 and k2 are skipped, yet the line has one entry for them. The comparison is of
        // the whole text, so it also shows that the earlier "Mail: " error was replaced and not
        // added to.
        QCOMPARE(*m->runError(), QStringLiteral("fan-out skipped — ") + chosen + QStringLiteral(": ") + why);
    }

    // A saved task's run is refused after the operator chose another phone:
    // the refusal names the phone it was for.
    void savedRunRefusalNamesItsPhone() {
        f->server.setDefault("/tasks/42/run", FakeHttpReply::held(refused("Phone is busy.")));
        auto m = page();
        m->setDevice(QStringLiteral("Pixel 7"));
        // The call starts the work and returns a task, which is kept and not awaited yet: the
        // phone has to change while the request is held. It is awaited after the release, so the
        // refusal has been dealt with before the error is read.
        QCoro::Task<void> run = m->runSaved(mailTask());
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        m->setDevice(QStringLiteral("iPhone 12"));
        f->server.releaseHeld();
        await(std::move(run));
        // The phone is named only because the choice has moved on. When it is still the chosen one
        // the line is shorter, "Mail: Phone is busy.", as in runSavedRefusal.
        QCOMPARE(*m->runError(), QStringLiteral("Mail on \u2068Pixel 7\u2069: Phone is busy."));
    }

    // Dry run or Confirm on: the assistant, which takes neither flag and may
    // act on a phone itself, is not asked; the line runs at once with the
    // switches it was sent with, on the chosen phone or on every ready one.
    // With both off the assistant is asked first.
    void switchesOnSkipTheAssistant_data() {
        // The asked column counts requests to /chat. In the last two rows it is 1 and a run
        // follows all the same, because the fixture's assistant answers with an error.
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<bool>("allPhones");
        QTest::addColumn<int>("asked"); // requests to the assistant
        QTest::newRow("dry run") << true << false << false << 0;
        QTest::newRow("confirm") << false << true << false << 0;
        QTest::newRow("dry run and confirm") << true << true << false << 0;
        QTest::newRow("confirm, all phones") << false << true << true << 0;
        QTest::newRow("neither: the assistant first") << false << false << false << 1;
        QTest::newRow("neither, all phones: the assistant first") << false << false << true << 1;
    }
    void switchesOnSkipTheAssistant() {
        QFETCH(bool, dryRun);
        QFETCH(bool, approve);
        QFETCH(bool, allPhones);
        QFETCH(int, asked);
        fleet({phone("k1", "Pixel 7", "ready", 1), phone("k2", "iPhone 12", "ready", 2)});
        f->server.setDefault("/agent/run", accepted("r1"));
        auto m = page();
        m->setDevice(QStringLiteral("Pixel 7"));
        m->setFleetScopeAll(allPhones);
        m->setDryRun(dryRun);
        m->setApprove(approve);
        const QString line = QStringLiteral("Open Instagram and check notifications");
        await(m->submitChatMessage(line));
        QCOMPARE(f->server.count("/chat"), asked);
        QList<QJsonObject> runs;
        // The expected runs are built in fleet order, one per ready phone under all phones. Both
        // phones are ready, so the list is the whole fleet.
        for (const QString &name : allPhones ? QStringList{"Pixel 7", "iPhone 12"} : QStringList{"Pixel 7"})
            runs << QJsonObject{{"device", name}, {"task", line}, {"dry_run", dryRun}, {"approve", approve}};
        QCOMPARE(bodies("/agent/run"), runs);
        // The mode follows dry run alone: with only Confirm on, the trace still says Live
        // Execution, since approval asks before steps and does not turn the run into a plan.
        for (const ChatToolTrace &t : lastBubble(*m).toolTraces)
            QCOMPARE(t.detailText, dryRun ? QStringLiteral("Mode: Dry Run (Plan Only)") : QStringLiteral("Mode: Live Execution"));
    }

    // ---- the run on all ready phones ----

    void fanOut() {
        // The busy phone stands third, between the ready ones, so the expected order Phone 1, 2, 3
        // also shows that it is passed over without using up a reply.
        fleet({phone("k1", "Phone 1", "ready", 1), phone("k2", "Phone 2", "ready", 2), phone("k4", "Phone 4", "busy", 3),
               phone("k3", "Phone 3", "ready", 4)});
        // The three replies are handed out in the order of asking: Phone 1 refuses, Phone 2
        // accepts with an id, Phone 3's request fails. Neither the refusal nor the failure stops
        // the round.
        f->server.enqueue("/agent/run", refused());
        f->server.enqueue("/agent/run", accepted("run-2"));
        f->server.enqueue("/agent/run", FakeHttpReply::json(503, QJsonObject{{"error", "overloaded"}}));
        auto m = page();
        m->setDevice(QStringLiteral("Phone 2"));
        m->setModel(QStringLiteral(" qwen/qwen3-vl-235b-a22b-instruct "));
        await(m->runAllReady(QStringLiteral(" look "), false, true, m->model()));
        const QList<QJsonObject> sent = bodies("/agent/run");
        QCOMPARE(sent.size(), 3);
        QStringList names;
        for (const QJsonObject &b : sent) {
            names << b["device"].toString();
            QCOMPARE(b["task"].toString(), QStringLiteral(" look "));
            QCOMPARE(b["model"].toString(), QStringLiteral("qwen/qwen3-vl-235b-a22b-instruct"));
            QCOMPARE(b["approve"].toBool(), true);
        }
        QCOMPARE(names, (QStringList{"Phone 1", "Phone 2", "Phone 3"}));
        // Phone 2 is the chosen phone, so its run id is the one the page holds.
        QCOMPARE(m->tracker().activeRunId(), std::optional<QString>(QStringLiteral("run-2")));
        QVERIFY(!m->tracker().posting());
        QVERIFY(f->farm->lastError()->startsWith(QStringLiteral("agent run: ")));
        // The client's error has the prefix "agent run: " in front of the cause. It is cut off
        // here because the summary puts the phone's name there instead, while a refusal without a
        // reason appears as "busy".
        const QString why = f->farm->lastError()->mid(QStringLiteral("agent run: ").size());
        QCOMPARE(*m->runError(), QStringLiteral("fan-out skipped — Phone 1: busy; Phone 3: ") + why);
    }

    // A line under all phones runs on the ready phones, the chosen one or
    // not: its bubble names the phones that took the run, and a trace line
    // per phone asked says which took it and why another did not.
    void fleetLineSaysWhereItRan_data() {
        QTest::addColumn<int>("ready");        // iPhone 02 on; iPhone 01, chosen, is busy
        QTest::addColumn<QStringList>("refuse"); // the ready phones that refuse
        QTest::addColumn<QString>("where");     // empty: no phone took it
        // Seven ready phones are iPhone 02 to 08. The text names the first four and counts the
        // rest: 7 − 4 = 3 more phones.
        QTest::newRow("seven take it") << 7 << QStringList() << "iPhone 02, iPhone 03, iPhone 04, iPhone 05 and 3 more phones";
        // Three ready phones are 02, 03 and 04; 03 refuses, so two names remain and are joined
        // with "and" instead of a comma.
        QTest::newRow("two take it, one refuses") << 3 << QStringList{"iPhone 03"} << "iPhone 02 and iPhone 04";
        QTest::newRow("one takes it") << 2 << QStringList{"iPhone 03"} << "iPhone 02";
        QTest::newRow("none takes it") << 2 << QStringList{"iPhone 02", "iPhone 03"} << "";
    }
    void fleetLineSaysWhereItRan() {
        QFETCH(int, ready);
        QFETCH(QStringList, refuse);
        QFETCH(QString, where);
        QJsonArray phones{phone("k01", "iPhone 01", "busy", 1)};
        QStringList asked;
        // Runs from 2 to ready + 1, which makes exactly the wanted number of ready phones after
        // the busy iPhone 01. Numbers are padded to two digits, so 2 gives "iPhone 02" and the key
        // "k02".
        for (int i = 2; i <= ready + 1; ++i) {
            const QString name = QStringLiteral("iPhone %1").arg(i, 2, 10, QLatin1Char('0'));
            phones.append(phone(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), name, "ready", i));
            asked << name;
        }
        fleet(phones);
        // The answer depends on the phone named in the body and not on the order of requests, so a
        // row can let any of the phones refuse.
        f->server.setHandler([&](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (r.path != QLatin1String("/agent/run"))
                return std::nullopt;
            const QString device = QJsonDocument::fromJson(r.body).object()["device"].toString();
            return refuse.contains(device) ? refused() : accepted();
        });
        auto m = page();
        m->setDevice(QStringLiteral("iPhone 01"));
        m->setFleetScopeAll(true);
        const QString line = QStringLiteral("Open Instagram and check notifications");
        await(m->submitChatMessage(line));
        const ChatBubbleMessage reply = lastBubble(*m);
        QCOMPARE(reply.bodyText,
                 where.isEmpty()
                     ? QStringLiteral("No ready phone took the dry-run plan \"") + line + QStringLiteral("\".")
                     : QStringLiteral("Dispatched dry-run plan on ") + where + QStringLiteral(": \"") + line +
                           QStringLiteral("\". Watch the live vision agent trace below."));
        QStringList summaries;
        for (const ChatToolTrace &t : reply.toolTraces) {
            summaries << t.summaryText;
            // The phone is read back from the summary by cutting off the tool prefix, so each
            // trace is checked against that phone's own answer.
            const QString name = t.summaryText.mid(QStringLiteral("agent_run · ").size());
            QCOMPARE(t.isSuccess, !refuse.contains(name));
            QCOMPARE(t.detailText, refuse.contains(name) ? QStringLiteral("busy") : QStringLiteral("Mode: Dry Run (Plan Only)"));
        }
        QStringList expected;
        for (const QString &name : std::as_const(asked))
            expected << QStringLiteral("agent_run · ") + name;
        QCOMPARE(summaries, expected);
        // The label counts the whole fleet, the busy phone included: with seven ready phones it
        // says All Phones (8), although only seven were asked.
        QCOMPARE(reply.targetDeviceLabel, QStringLiteral("All Phones (") + QString::number(ready + 1) + ")");
    }

    // A line run on one phone names the phone the run went to, also when
    // the fleet does not list that name (yet): not the first listed phone,
    // which ran nothing.
    void runLineNamesThePhoneItWentTo() {
        fleet({phone("k1", "Pixel 7", "ready", 1), phone("k2", "iPhone 12", "ready", 2)});
        f->server.setDefault("/agent/run", accepted("r1"));
        auto m = page();
        // setDevice takes a name the fleet does not list and keeps it; the choice is corrected
        // only when the fleet is reconciled, which does not happen in this test.
        m->setDevice(QStringLiteral("Bench 9"));
        const QString line = QStringLiteral("Open Instagram and check notifications");
        await(m->submitChatMessage(line));
        QCOMPARE(f->lastBody("/agent/run")["device"].toString(), QStringLiteral("Bench 9"));
        const ChatBubbleMessage reply = lastBubble(*m);
        QCOMPARE(reply.bodyText, QStringLiteral("Dispatched dry-run plan on Bench 9: \"") + line +
                                     QStringLiteral("\". Watch the live vision agent trace below."));
        QCOMPARE(reply.toolTraces.first().summaryText, QStringLiteral("agent_run · Bench 9"));
    }

    // The chosen phone's answer decides what is held: its run id if there is one, otherwise the
    // time the request was sent. A chosen phone that is not ready is not asked, so the two other
    // phones' answers leave nothing held.
    void fanOutOutcomes_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("runId"); // of the chosen phone's answer
        QTest::addColumn<bool>("heldSince");
        QTest::addColumn<QString>("error");
        QTest::newRow("chosen phone not ready holds nothing") << "Phone 9" << "" << false << "";
        QTest::newRow("no run id holds the start time") << "Phone 1" << "" << true << "";
        QTest::newRow("a run id is held") << "Phone 1" << "r7" << false << "";
    }
    void fanOutOutcomes() {
        QFETCH(QString, chosen);
        QFETCH(QString, runId);
        QFETCH(bool, heldSince);
        fleet({phone("k1", "Phone 1", "ready", 1), phone("k2", "Phone 2", "ready", 2), phone("k9", "Phone 9", "offline", 3)});
        f->server.setDefault("/agent/run", FakeHttpReply::held(accepted(runId)));
        auto m = page();
        m->setDevice(chosen);
        // Taken before the round starts and compared after the clock has moved on. A page that
        // noted the time of the answer instead of the sending would give a later value.
        const double start = f->clock.epochSeconds();
        m->startAllReady();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        QVERIFY(m->busy());
        f->clock.advance(5000);
        f->server.releaseHeld();
        // Both answers are held, and the second request goes out only after the first is answered,
        // so one release is not enough; each turn releases whatever has come in since.
        QVERIFY(settle([&] {
            f->server.releaseHeld();
            return !m->tracker().posting();
        }));
        QCOMPARE(f->server.count("/agent/run"), 2);
        QCOMPARE(m->tracker().runningSince(), heldSince ? std::optional<double>(start) : std::nullopt);
        QCOMPARE(m->tracker().activeRunId(), runId.isEmpty() ? std::nullopt : std::optional<QString>(runId));
        QCOMPARE(m->runError(), std::optional<QString>());
    }

    // The chosen phone's run is held only while that phone stays chosen: a
    // choice changed after its answer holds nothing of it, while a later
    // answer of the newly chosen phone is that phone's own.
    void fanOutHoldsOnlyWhileChosen_data() {
        // Phone 1 accepts with r1 before the change in both rows. If r1 survived, the first row
        // would show it where nothing is expected.
        QTest::addColumn<FakeHttpReply>("second"); // Phone 2's answer, after the change
        QTest::addColumn<QString>("held");         // empty: nothing
        QTest::newRow("the new phone refuses") << refused() << "";
        QTest::newRow("the new phone accepts") << accepted("r2") << "r2";
    }
    void fanOutHoldsOnlyWhileChosen() {
        QFETCH(FakeHttpReply, second);
        QFETCH(QString, held);
        fleet({phone("k1", "Phone 1", "ready", 1), phone("k2", "Phone 2", "ready", 2)});
        f->server.enqueue("/agent/run", accepted("r1"));
        f->server.enqueue("/agent/run", FakeHttpReply::held(second));
        auto m = page();
        m->setDevice(QStringLiteral("Phone 1"));
        m->setPrompt(QStringLiteral("check the inbox"));
        m->startAllReady();
        // A held reply means Phone 2's request is out, and so Phone 1's answer is already in.
        // Changing the choice earlier would test a different order.
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        m->setDevice(QStringLiteral("Phone 2"));
        f->server.releaseHeld();
        QVERIFY(settle([&] { return !m->tracker().posting(); }));
        QCOMPARE(m->tracker().activeRunId(), held.isEmpty() ? std::nullopt : std::optional<QString>(held));
        // No start time in either row: r2 came with an id, which is held in its place, and r1 was
        // let go entirely.
        QCOMPARE(m->tracker().runningSince(), std::optional<double>());
    }

    // The fan-out takes its line and switches once: typing and flipping dry
    // run while it waits change no later body.
    void fanOutTakesItsInputsOnce() {
        fleet({phone("k1", "Phone 1", "ready", 1), phone("k2", "Phone 2", "ready", 2)});
        // Only the first answer is held. The second body is put together after the prompt and the
        // switch have changed, so it is the one that shows whether the inputs were copied at the
        // start.
        f->server.enqueue("/agent/run", FakeHttpReply::held(accepted("a")));
        f->server.setDefault("/agent/run", accepted("b"));
        auto m = page();
        m->setPrompt(QStringLiteral("check the inbox"));
        m->startAllReady();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        m->setPrompt(QStringLiteral("check the in"));
        m->setDryRun(false);
        f->server.releaseHeld();
        QVERIFY(settle([&] { return !m->tracker().posting(); }));
        const QList<QJsonObject> sent = bodies("/agent/run");
        QCOMPARE(sent.size(), 2);
        for (const QJsonObject &b : sent) {
            QCOMPARE(b["task"].toString(), QStringLiteral("check the inbox"));
            QCOMPARE(b["dry_run"].toBool(), true);
        }
    }

    // With nobody ready the round ends at once with a message of its own, without a request and
    // without leaving the page marked as posting.
    void fanOutWithNoReadyPhone() {
        fleet({phone("k1", "Phone 1", "busy", 1)});
        auto m = page();
        await(m->runAllReady(QStringLiteral("x"), true, false, QString()));
        QCOMPARE(f->server.count("/agent/run"), 0);
        QCOMPARE(*m->runError(), QStringLiteral("no ready devices"));
        QVERIFY(!m->busy());
    }

    // ---- library ----

    void libraryLoadsBothListsTogether() {
        // One list fails and the other loads, to show that they are independent: the triggers are
        // kept even though the tasks could not be read.
        f->server.setDefault("/tasks", FakeHttpReply::json(500, QJsonObject{{"error", "db locked"}}));
        f->server.setDefault(
            "/triggers", FakeHttpReply::json(200, QJsonObject{{"triggers", QJsonArray{QJsonObject{
                                                                   {"id", 1}, {"task_id", 9}, {"kind", "cron"},
                                                                   {"when_spec", "300"}, {"enabled", 1},
                                                                   {"created_at", 1.0}}}}}));
        auto m = page();
        await(m->loadLibrary());
        QVERIFY(m->tasks().isEmpty());
        QCOMPARE(m->triggers().size(), 1);
        QVERIFY(f->farm->lastError()->startsWith(QStringLiteral("tasks: ")));
        // The trigger has the id 1 but belongs to task 9. An empty answer for task 1 shows that
        // the lookup goes by the task and not by the trigger's own id.
        QVERIFY(m->triggersFor(1).isEmpty());
        // The empty list is a failure, and says why.
        QVERIFY(m->tasksError() && m->tasksError()->contains(QStringLiteral("db locked")));
        QCOMPARE(m->triggersError(), std::optional<QString>());
        // The next load that reads both lists clears it.
        f->server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", QJsonArray{}}}));
        await(m->loadLibrary());
        QCOMPARE(m->tasksError(), std::optional<QString>());
    }

    // Two loads overlap: the later one owns the lists, whichever answers last.
    void overlappingLoadsKeepTheNewest() {
        const QJsonObject oldTask{{"id", 1}, {"name", "old"}, {"kind", "nl"}, {"body", "x"}, {"created_at", 1.0}};
        const QJsonObject newTask{{"id", 2}, {"name", "new"}, {"kind", "nl"}, {"body", "y"}, {"created_at", 2.0}};
        // Replies are handed out in the order queued, so the first load gets the old list, on
        // hold, and the second gets the new one at once.
        f->server.enqueue("/tasks", FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"tasks", QJsonArray{oldTask}}})));
        f->server.enqueue("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", QJsonArray{newTask}}}));
        auto m = page();
        m->refreshLibrary();
        // The first load must have its request at the server before the second starts; otherwise
        // the second could take the held reply and the two would change places.
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        await(m->loadLibrary());
        QCOMPARE(m->tasks().first().name, QStringLiteral("new"));
        // The older load answers last and must not bring its list back.
        QSignalSpy loads(m.get(), &AgentPageModel::libraryChanged);
        f->server.releaseHeld();
        // Two requests for the triggers and none held mean that both loads have sent all they send
        // and that the old answer is on its way.
        QVERIFY(settle([&] { return f->server.count("/triggers") == 2 && f->server.heldCount() == 0; }));
        // The right result is that nothing happens, which leaves no condition to poll for. The
        // wait gives the late answer time to be processed before the signal count is compared.
        QTest::qWait(100);
        QCOMPARE(loads.count(), 0);
        QCOMPARE(m->tasks().first().name, QStringLiteral("new"));
    }

    // Save posts the trimmed name and the untrimmed prompt, once, and reloads.
    void saveOnce() {
        // Saving and reloading share the path /tasks, so the handler tells them apart by method.
        // The POST is held, so the second saveTask call meets a save that is still out.
        f->server.setHandler([](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (r.path != QLatin1String("/tasks"))
                return std::nullopt;
            if (r.method == "POST")
                return FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"id", 5}}));
            return FakeHttpReply::json(200, QJsonObject{{"tasks", QJsonArray{}}});
        });
        auto m = page();
        m->setPrompt(QStringLiteral("  open mail\n"));
        m->setSaving(true);
        m->saveTask(QStringLiteral("Mail"));
        m->saveTask(QStringLiteral("Mail"));
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        // The sheet stays open while the save is out, and closes only once its reply has been
        // dealt with.
        QVERIFY(m->saving());
        f->server.releaseHeld();
        QVERIFY(settle([&] { return !m->saving(); }));
        int posts = 0;
        for (const FakeHttpRequest &r : f->server.requestsFor("/tasks"))
            posts += r.method == "POST" ? 1 : 0;
        QCOMPARE(posts, 1);
        // The last request being a GET shows that the reload came after the save, so the new task
        // can be in the list it reads.
        QCOMPARE(f->server.requestsFor("/tasks").last().method, QByteArray("GET"));
        QCOMPARE(m->prompt(), QStringLiteral("  open mail\n"));
        QJsonObject body;
        for (const FakeHttpRequest &r : f->server.requestsFor("/tasks"))
            if (r.method == "POST")
                body = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(body, (QJsonObject{{"name", "Mail"}, {"kind", "nl"}, {"body", "  open mail\n"}}));
    }

    // A sheet cancelled while its save is out: the next sheet's save is sent,
    // and the first save's late end closes no sheet opened after it.
    void saveAfterCancel() {
        // The reply depends on the name: "Mail" is held and any other is answered at once, so the
        // second save can finish before the first.
        f->server.setHandler([](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (r.path != QLatin1String("/tasks"))
                return std::nullopt;
            if (r.method != "POST")
                return FakeHttpReply::json(200, QJsonObject{{"tasks", QJsonArray{}}});
            const FakeHttpReply saved = FakeHttpReply::json(200, QJsonObject{{"id", 5}});
            const bool first = QJsonDocument::fromJson(r.body)["name"].toString() == QLatin1String("Mail");
            return first ? FakeHttpReply::held(saved) : saved;
        });
        auto posted = [&] {
            QStringList names;
            for (const FakeHttpRequest &r : f->server.requestsFor("/tasks"))
                if (r.method == "POST")
                    names << QJsonDocument::fromJson(r.body)["name"].toString();
            return names;
        };
        auto m = page();
        m->setPrompt(QStringLiteral("open mail"));
        m->setSaving(true);
        m->saveTask(QStringLiteral("Mail"));
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        // Closing and reopening stands for a cancelled sheet and a new one. The block against a
        // second save belongs to the sheet, so "Mail 2" is sent although "Mail" has no answer yet.
        m->setSaving(false);
        m->setSaving(true);
        m->saveTask(QStringLiteral("Mail 2"));
        QVERIFY(settle([&] { return !m->saving(); }));
        QCOMPARE(posted(), (QStringList{"Mail", "Mail 2"}));
        // A third sheet is open when the first save finally ends.
        m->setSaving(true);
        f->server.releaseHeld();
        // The model is kept alive only while work the operator started runs.
        QVERIFY(settle([&] { return m.use_count() == 1; }));
        QCOMPARE(f->server.requestsFor("/tasks").last().method, QByteArray("GET"));
        QVERIFY(m->saving());
    }

    // A failed save still closes the sheet, and the error goes to the farm client's last error.
    // The single request to /tasks is the POST itself, so no reload followed it.
    void saveFailureClosesWithoutReload() {
        f->server.setHandler([](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (r.path == QLatin1String("/tasks") && r.method == "POST")
                return FakeHttpReply::json(400, QJsonObject{{"error", "A task needs a name."}});
            return std::nullopt;
        });
        auto m = page();
        m->setSaving(true);
        await(m->saveTaskNow(QStringLiteral("x")));
        QVERIFY(!m->saving());
        QVERIFY(f->farm->lastError()->startsWith(QStringLiteral("save task: ")));
        QCOMPARE(f->server.count("/tasks"), 1);
    }

    // All three replies are HTTP 200; only the body decides. An accepted run leaves no error, and
    // a refusal gives the task's name and then the farm's reason or "not accepted".
    void runSavedRefusal_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::newRow("accepted") << accepted("r1") << "";
        QTest::newRow("refused without a reason") << refused() << "Mail: not accepted";
        QTest::newRow("refused with a reason") << refused("Phone is busy.") << "Mail: Phone is busy.";
    }
    void runSavedRefusal() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, error);
        f->server.setDefault("/tasks/42/run", reply);
        auto m = page();
        m->setDevice(QStringLiteral("Pixel 7"));
        TaskInfo t;
        t.id = 42;
        t.name = QStringLiteral("Mail");
        await(m->runSaved(t));
        // A saved task's run sends the phone and nothing else: dry run, approval and model are not
        // part of this request.
        QCOMPARE(f->lastBody("/tasks/42/run"), (QJsonObject{{"device", "Pixel 7"}}));
        QCOMPARE(m->runError(), error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        // This holds for the accepted row too: run r1 of a saved task is not held by the page, so
        // it does not block the composer.
        QVERIFY(!m->busy());
    }

    // The meaning of when_spec depends on the kind. A one-shot carries a point in time,
    // 1750000000.25 + 300 = 1750000300.25; a repeat carries the interval itself, 300; a button
    // trigger has no such key at all.
    void triggersCarryTheirWhen_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("hasWhen");
        QTest::addColumn<double>("when");
        QTest::newRow("once in five minutes") << "schedule" << 300.0 << true << 1'750'000'300.25;
        QTest::newRow("every five minutes") << "cron" << 300.0 << true << 300.0;
        QTest::newRow("button") << "button" << 0.0 << false << 0.0;
    }
    void triggersCarryTheirWhen() {
        QFETCH(QString, kind);
        QFETCH(double, seconds);
        QFETCH(bool, hasWhen);
        QFETCH(double, when);
        // The quarter second is there to show that the time is sent with its fraction: rounding to
        // whole seconds would miss the expected value by 0.25.
        f->clock.setEpoch(1'750'000'000.25);
        f->server.setHandler([](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (r.path != QLatin1String("/triggers"))
                return std::nullopt;
            if (r.method == "POST")
                return FakeHttpReply::json(200, QJsonObject{{"id", 3}});
            return FakeHttpReply::json(200, QJsonObject{{"triggers", QJsonArray{}}});
        });
        auto m = page();
        TaskInfo t;
        t.id = 7;
        if (kind == QLatin1String("button"))
            await(m->buttonTrigger(t));
        else
            await(m->schedule(t, kind, seconds));
        QJsonObject body;
        for (const FakeHttpRequest &r : f->server.requestsFor("/triggers"))
            if (r.method == "POST")
                body = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(body["task_id"].toInteger(), 7);
        QCOMPARE(body["kind"].toString(), kind);
        QCOMPARE(body.contains("when_spec"), hasWhen);
        if (hasWhen)
            QCOMPARE(body["when_spec"].toDouble(), when);
        // An id came back: the library loads again.
        QCOMPARE(f->server.requestsFor("/triggers").last().method, QByteArray("GET"));
    }
};

// Supplies main() with one application object and one run of the test class. The .moc include
// after it is needed because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(AgentPageTest)
#include "AgentPageTest.moc"
