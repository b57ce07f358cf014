// The agent panel's model against a scripted farm: the step poll and its
// fences, the run request and the held run, the approval gate, and what each
// kind of chat line sends and answers.
#include "AgentFixture.h"

#include "agent/AgentChatModel.h"
#include "agent/AgentRunTracker.h"
#include "agent/ApprovalPoll.h"
#include "support/OutsideText.h"

#include <QPointer>
#include <QUrlQuery>

using namespace tovrel;
using namespace tovrel::test;

namespace {

QJsonObject line(double ts, const QString &event, const QJsonObject &more = {}) {
    QJsonObject o = more;
    o.insert("ts", ts);
    o.insert("event", event);
    o.insert("device", "k1");
    o.insert("level", "info");
    return o;
}

QJsonObject pendingJson(const QString &id, const QString &device, const QString &tool, const QJsonObject &args = {}) {
    QJsonObject o{{"id", id}, {"device", device}, {"tool", tool}, {"ts", 1.0}};
    if (!args.isEmpty())
        o.insert("args", args);
    return o;
}

} // namespace

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

class AgentModelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AgentFarm> f;

    std::shared_ptr<AgentChatModel> model(const QString &name = QStringLiteral("Pixel 7"),
                                          std::optional<QString> key = std::nullopt) {
        return AgentChatModel::create(*f->farm, name, std::move(key), f->clock, f->sleeper);
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<AgentFarm>();
        QVERIFY(f->start());
    }
    void cleanup() { f.reset(); }

    // The first fetch of a poll that was restarted for another phone comes
    // back late: it must not land, and neither may its run be adopted.
    void stepPollFencesLateFetch() {
        f->server.setHandler([](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (r.path != QLatin1String("/logs/tail"))
                return std::nullopt;
            const QString device = QUrlQuery(r.query).queryItemValue("device", QUrl::FullyDecoded);
            if (device == QLatin1String("Pixel 7"))
                return FakeHttpReply::held(AgentFarm::logLines(
                    {line(1, "agent_start", {{"run_id", "old"}}), line(2, "action", {{"step", 1}, {"tool", "tap"}})}));
            return AgentFarm::logLines({line(5, "plan", {{"step", 1}}), line(6, "heartbeat")});
        });
        AgentRunTracker tracker(*f->farm, f->clock, f->sleeper);
        tracker.setDeviceName(QStringLiteral("Pixel 7"));
        tracker.start();
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        tracker.setDeviceName(QStringLiteral("iPhone 12"));
        QVERIFY(settle([&] { return tracker.steps().size() == 1; }));
        f->server.releaseHeld();
        QVERIFY(settle([&] { return f->server.heldCount() == 0; }));
        QTest::qWait(50);
        QCOMPARE(tracker.steps().size(), 1);
        QCOMPARE(tracker.steps().first().event, QStringLiteral("plan"));
        QVERIFY(!tracker.activeRunId());

        const QList<FakeHttpRequest> asked = f->server.requestsFor("/logs/tail");
        QCOMPARE(asked.last().query, QStringLiteral("n=200&device=iPhone%2012&source=agent"));
        // Each poll sleeps 1.5 s between fetches.
        QVERIFY(!f->sleeper.requested.empty());
        QCOMPARE(f->sleeper.requested.back(), std::chrono::milliseconds(1500));

        // A stopped poll stores nothing either.
        tracker.stop();
        f->sleeper.release();
        QTest::qWait(50);
        QCOMPARE(f->server.count("/logs/tail"), asked.size());
    }

    void stepPollWithoutPhone() {
        AgentRunTracker tracker(*f->farm, f->clock, f->sleeper);
        tracker.start();
        QTest::qWait(30);
        QCOMPARE(f->server.count("/logs/tail"), 0);
        QVERIFY(tracker.steps().isEmpty());
        QVERIFY(!tracker.runHeld());
    }

    void runRequest_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("heldId");       // empty: none
        QTest::addColumn<bool>("heldByTime");
        QTest::addColumn<QString>("runError");     // empty: none
        QTest::addColumn<QString>("lastError");    // empty: untouched

        QTest::newRow("accepted with an id") << FakeHttpReply::json(200, QJsonObject{{"accepted", true}, {"run_id", "r7"}})
                                             << "r7" << false << "" << "";
        QTest::newRow("accepted without an id") << FakeHttpReply::json(200, QJsonObject{{"accepted", true}})
                                                << "" << true << "" << "";
        QTest::newRow("refused with a reason") << FakeHttpReply::json(200, QJsonObject{{"accepted", false}, {"reason", "Pixel 7 is busy."}})
                                               << "" << false << "Pixel 7 is busy." << "";
        QTest::newRow("refused without one") << FakeHttpReply::json(200, QJsonObject{{"accepted", false}})
                                             << "" << false << "not accepted" << "";
        QTest::newRow("HTTP 500") << FakeHttpReply::json(500, QJsonObject{{"error", "The agent crashed."}})
                                  << "" << false << "The agent crashed." << "agent run: The agent crashed.";
    }

    void runRequest() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, heldId);
        QFETCH(bool, heldByTime);
        QFETCH(QString, runError);
        QFETCH(QString, lastError);
        f->server.enqueue("/agent/run", FakeHttpReply::held(reply));
        AgentRunTracker tracker(*f->farm, f->clock, f->sleeper);
        tracker.setDeviceName(QStringLiteral("Pixel 7"));
        f->farm->setLastError(std::nullopt);
        const double postedAt = f->clock.epochSeconds();
        QCoro::Task<void> run =
            tracker.runAgent(QStringLiteral("Pixel 7"), QStringLiteral("Open \"Instagram\""), false, true);
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        // In flight: held, and the phase says so whatever the log holds.
        QVERIFY(tracker.posting());
        QVERIFY(tracker.runHeld());
        QCOMPARE(tracker.phase(false), std::optional<RunPhase>(RunPhase::waiting));
        f->clock.advance(3000);
        f->server.releaseHeld();
        await(std::move(run));

        QCOMPARE(f->lastBody("/agent/run"), (QJsonObject{{"device", "Pixel 7"}, {"task", "Open \"Instagram\""},
                                                          {"dry_run", false}, {"approve", true}}));
        QVERIFY(!tracker.posting());
        QCOMPARE(tracker.activeRunId().value_or(QString()), heldId);
        QCOMPARE(tracker.runningSince().has_value(), heldByTime);
        if (heldByTime)
            QCOMPARE(*tracker.runningSince(), postedAt);
        QCOMPARE(tracker.runError().value_or(QString()), runError);
        QCOMPARE(f->farm->lastError().value_or(QString()), lastError);
    }

    // A reply without "accepted" is not an acceptance.
    void runReplyWithoutAccepted() {
        f->server.enqueue("/agent/run", FakeHttpReply::json(200, QJsonObject{{"reason", "queued"}, {"run_id", "r1"}}));
        AgentRunTracker tracker(*f->farm, f->clock, f->sleeper);
        tracker.setDeviceName(QStringLiteral("Pixel 7"));
        await(tracker.runAgent(QStringLiteral("Pixel 7"), QStringLiteral("x"), true, false));
        QVERIFY(!tracker.runHeld());
        QVERIFY(tracker.runError().has_value());
        QVERIFY(f->farm->lastError()->startsWith(QStringLiteral("agent run: ")));
    }

    // The answer to a run belongs to the phone it was asked for: when the
    // phone changed while the request was out, nothing is held on the new one
    // and no refusal or failure of the old one shows on it.
    void runHeldOnlyOnItsPhone_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::newRow("accepted with an id")
            << FakeHttpReply::json(200, QJsonObject{{"accepted", true}, {"run_id", "r7"}});
        QTest::newRow("accepted without an id") << FakeHttpReply::json(200, QJsonObject{{"accepted", true}});
        QTest::newRow("refused") << FakeHttpReply::json(200, QJsonObject{{"accepted", false}, {"reason", "busy"}});
        QTest::newRow("failed") << FakeHttpReply::json(503, QJsonObject{{"error", "overloaded"}});
    }
    void runHeldOnlyOnItsPhone() {
        QFETCH(FakeHttpReply, reply);
        f->server.enqueue("/agent/run", FakeHttpReply::held(reply));
        AgentRunTracker tracker(*f->farm, f->clock, f->sleeper);
        tracker.setDeviceName(QStringLiteral("Pixel 7"));
        QCoro::Task<void> run = tracker.runAgent(QStringLiteral("Pixel 7"), QStringLiteral("x"), true, false);
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        tracker.setDeviceName(QStringLiteral("iPhone 12"));
        f->server.releaseHeld();
        await(std::move(run));
        QVERIFY(!tracker.runHeld());
        QCOMPARE(tracker.runError(), std::optional<QString>());
    }

    // A run held by its post time: a start line with an id takes over, an
    // end before the post does nothing, an end at or after it frees the phone.
    void runHeldByPostTime() {
        f->server.enqueue("/agent/run", FakeHttpReply::json(200, QJsonObject{{"accepted", true}}));
        AgentRunTracker tracker(*f->farm, f->clock, f->sleeper);
        tracker.setDeviceName(QStringLiteral("Pixel 7"));
        const double t = f->clock.epochSeconds();
        await(tracker.runAgent(QStringLiteral("Pixel 7"), QStringLiteral("x"), true, false));
        QCOMPARE(tracker.runningSince(), std::optional<double>(t));

        auto stepsOf = [](const QList<QJsonObject> &lines) {
            QList<LogLine> parsed;
            for (const QJsonObject &l : lines)
                parsed.append(*LogLine::parse(QString::fromUtf8(QJsonDocument(l).toJson(QJsonDocument::Compact))));
            return AgentRunTracker::stepsFrom(parsed);
        };
        tracker.store(stepsOf({line(t - 1, "agent_end")}));
        QCOMPARE(tracker.runningSince(), std::optional<double>(t));
        QCOMPARE(tracker.phase(false), std::optional<RunPhase>(RunPhase::waiting));
        tracker.store(stepsOf({line(t - 1, "agent_end"), line(t, "agent_end", {{"reason", "error"}})}));
        QVERIFY(!tracker.runHeld());
        QCOMPARE(tracker.phase(false), std::optional<RunPhase>(RunPhase::failed));
    }

    void approvalGate() {
        f->server.setDefault("/agent/pending",
                             FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{
                                 pendingJson("a1", "Pixel 7", "tap", {{"y", 0.5}, {"x", 120}}),
                                 pendingJson("a2", "iPhone 12", "swipe"),
                                 pendingJson("a3", "Pixel 7", "home"),
                             }}}));
        f->server.setDefault("/agent/pending/a1", FakeHttpReply::json(200, QJsonObject{{"ok", true}}));
        f->server.setDefault("/logs/tail", AgentFarm::logLines({line(1, "agent_start", {{"run_id", "r1"}})}));
        // Named by display name only: the key "k1" matches nothing.
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        panel->start();
        QVERIFY(settle([&] { return panel->pending().size() == 3; }));
        const QList<PendingApproval> mine = panel->pendingForThisDevice();
        QCOMPARE(mine.size(), 2);
        QCOMPARE(mine[0].summary(), QStringLiteral("tap  x=120.00 y=0.50"));
        QCOMPARE(mine[1].summary(), QStringLiteral("home"));
        QCOMPARE(f->sleeper.requested.back(), std::chrono::milliseconds(1000));

        // The gate holds the phase at waiting, however old the run's line.
        QVERIFY(settle([&] { return panel->runHeld(); }));
        QCOMPARE(panel->currentPhase(), std::optional<RunPhase>(RunPhase::waiting));

        // Two taps send two answers; the list is read again after each.
        const int reads = f->server.count("/agent/pending");
        panel->answer(QStringLiteral("a1"), true);
        panel->answer(QStringLiteral("a1"), true);
        QVERIFY(settle([&] { return f->server.count("/agent/pending") >= reads + 2; }));
        QCOMPARE(f->server.count("/agent/pending/a1"), 2);
        QCOMPARE(f->lastBody("/agent/pending/a1"), (QJsonObject{{"approve", true}}));

        // One bad entry spoils the read: nothing is shown, the gate opens.
        f->server.setDefault("/agent/pending",
                             FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{
                                 pendingJson("a1", "Pixel 7", "tap"),
                                 QJsonObject{{"id", "a9"}, {"device", "Pixel 7"}, {"tool", "tap"}, {"args", QJsonObject{{"x", "left"}}}, {"ts", 1}},
                             }}}));
        f->sleeper.release();
        QVERIFY(settle([&] { return panel->pending().isEmpty(); }));
        QVERIFY(f->farm->lastError()->startsWith(QStringLiteral("pending: ")));
        QCOMPARE(panel->currentPhase(), std::optional<RunPhase>(RunPhase::unknown));
    }

    void dispatch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");         // empty: nothing is sent
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<bool>("approve");

        const QJsonObject pin{{"lat", 40.7233}, {"lon", -74.003}, {"label", "SoHo · NYC"}, {"jitter", true}, {"gcj02", "auto"}};
        const QJsonObject route{{"waypoints", QJsonArray{QJsonArray{25.7617, -80.1918}, QJsonArray{25.7669, -80.1885}}},
                                {"mode", "walk"}, {"speed_kmh", 4.8}, {"label", "Brickell · MIA"}, {"jitter", true}};
        const QJsonObject scatter{{"lat", 51.5107}, {"lon", -0.1473}, {"radius_m", 450}, {"label", "Mayfair · LDN"}};
        QTest::newRow("pin") << "Teleport to SoHo, NYC" << "/devices/k1/roam/pin" << pin << 200
                             << "Teleported Pixel 7 to SoHo · NYC (40.7233, -74.0030)." << true << "" << true << false;
        QTest::newRow("pin, farm fails") << "Teleport to SoHo, NYC" << "/devices/k1/roam/pin" << pin << 500
                                         << "Pixel 7 was not teleported to SoHo · NYC (40.7233, -74.0030) (roam pin: "
                                            "boom)."
                                         << false
                                         << "roam pin: boom" << true << false;
        QTest::newRow("walk") << "Walk a route in Brickell, Miami" << "/devices/k1/roam/route" << route << 200
                              << "Started street walking route on Pixel 7 in Brickell · MIA at 4.8 km/h." << true << ""
                              << true << false;
        QTest::newRow("walk, farm fails") << "Walk a route in Brickell, Miami" << "/devices/k1/roam/route" << route << 500
                                          << "The street walking route on Pixel 7 in Brickell · MIA did not start "
                                             "(roam route: boom)."
                                          << false << "roam route: boom" << true << false;
        QTest::newRow("scatter") << "Scatter everyone around London" << "/roam/scatter" << scatter << 200
                                 << "Scattered fleet across Mayfair · LDN (450m radius)." << true << "" << true << false;
        QTest::newRow("scatter, farm fails") << "Scatter everyone around London" << "/roam/scatter" << scatter << 500
                                             << "Scattered fleet across Mayfair · LDN (450m radius)." << false
                                             << "roam scatter: boom" << true << false;
        QTest::newRow("restore") << "Restore real hardware GPS" << "/devices/k1/roam/restore" << QJsonObject() << 200
                                 << "Restored real hardware GPS on Pixel 7." << true << "" << true << false;
        QTest::newRow("restore, farm fails") << "Restore real hardware GPS" << "/devices/k1/roam/restore" << QJsonObject()
                                             << 500
                                             << "Real hardware GPS was not restored on Pixel 7 (roam restore: boom)."
                                             << false
                                             << "roam restore: boom" << true << false;
        QTest::newRow("status sends nothing") << "Show live GPS status" << "" << QJsonObject() << 200
                                              << "Live GPS status for Pixel 7: Real GPS." << true << "" << true << false;
        QTest::newRow("chat answer") << "Open Instagram and check notifications" << "/chat"
                                     << QJsonObject{{"message", "Open Instagram and check notifications"}, {"device", "Pixel 7"}}
                                     << 200 << "On it." << true << "" << false << false;
        // Dry run on: the assistant, which takes no such flag, is not asked.
        QTest::newRow("dry run skips the assistant")
            << "Open Instagram and check notifications" << "/agent/run"
            << QJsonObject{{"device", "Pixel 7"}, {"task", "Open Instagram and check notifications"},
                           {"dry_run", true}, {"approve", false}}
            << 200 << "Dispatched dry-run plan on Pixel 7: \"Open Instagram and check notifications\"." << true << ""
            << true << false;
        // Confirm on: the assistant, which asks no one before it acts, is not
        // asked either; the line runs with approval of each step.
        QTest::newRow("confirm skips the assistant")
            << "Open Instagram and check notifications" << "/agent/run"
            << QJsonObject{{"device", "Pixel 7"}, {"task", "Open Instagram and check notifications"},
                           {"dry_run", false}, {"approve", true}}
            << 200 << "Dispatched autonomous vision task on Pixel 7: \"Open Instagram and check notifications\"."
            << true << "" << false << true;
    }

    void dispatch() {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(bool, success);
        QFETCH(QString, lastError);
        QFETCH(bool, dryRun);
        QFETCH(bool, approve);
        const QJsonObject ok = path == QLatin1String("/chat")            ? QJsonObject{{"reply", "On it."}}
                               : path.endsWith(QLatin1String("scatter")) ? QJsonObject{{"ok", true}}
                               : path == QLatin1String("/agent/run")     ? QJsonObject{{"accepted", true}}
                                                                         : QJsonObject{{"mode", "off"}};
        if (!path.isEmpty())
            f->server.setDefault(path, FakeHttpReply::json(status, status == 200 ? ok : QJsonObject{{"error", "boom"}}));
        f->farm->setLastError(std::nullopt);
        const int before = int(f->server.requests().size());
        // The panel of a detail pane: no key, found by name in the fleet.
        auto panel = model();
        panel->setPrompt(QStringLiteral("kept"));
        panel->setDryRun(dryRun);
        panel->setApprove(approve);
        await(panel->submitPanelChat(text));

        QCOMPARE(panel->prompt(), QStringLiteral("kept"));
        QCOMPARE(panel->chatMessages().size(), 2);
        QVERIFY(panel->chatMessages()[0].isUser);
        QCOMPARE(panel->chatMessages()[0].bodyText, text);
        const ChatBubbleMessage &answer = panel->chatMessages()[1];
        QCOMPARE(answer.bodyText, reply);
        QCOMPARE(answer.toolTraces.first().isSuccess, success);
        if (path.isEmpty()) {
            QCOMPARE(int(f->server.requests().size()), before);
        } else {
            QCOMPARE(f->server.count(path), 1);
            QCOMPARE(f->lastBody(path), body);
        }
        QCOMPARE(f->server.count("/chat"), path == QLatin1String("/chat") ? 1 : 0);
        QCOMPARE(f->farm->lastError().value_or(QString()), lastError);
    }

    // A failed pin or route leaves the phone shown at its target until the
    // next poll; a reply that carries no state keeps the target too. A farm
    // that took the pin and answered with real GPS is shown as it answered:
    // the bubble says the pin did not happen, and no guess covers the answer.
    void roamKeepsTarget_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("label"); // empty: the phone shows real GPS
        QTest::newRow("failure") << 500 << QJsonObject{{"error", "boom"}} << "SoHo · NYC";
        QTest::newRow("inactive, no lat") << 200 << QJsonObject{{"mode", "off"}} << "SoHo · NYC";
        QTest::newRow("daemon's own state") << 200 << QJsonObject{{"mode", "pin"}, {"active", true}, {"lat", 40.72}, {"lon", -74.0}, {"label", "Daemon"}} << "Daemon";
        QTest::newRow("answered real GPS") << 200 << QJsonObject{{"mode", "off"}, {"active", false}, {"lat", 1.0}, {"lon", 2.0}} << "";
    }

    void roamKeepsTarget() {
        QFETCH(int, status);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, label);
        f->server.setDefault("/devices/k1/roam/pin", FakeHttpReply::json(status, reply));
        // The poll after success would bring the daemon's view: hold it off
        // (or, where the bubble is awaited, fail it at once).
        f->server.setDefault("/devices", label.isEmpty() ? FakeHttpReply::drop() : FakeHttpReply::hold());
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        QCoro::Task<void> send = panel->submitPanelChat(QStringLiteral("Teleport to SoHo, NYC"));
        QVERIFY(settle([&] { return panel->chatMessages().size() == 2 || f->server.heldCount() > 0; }));
        if (label.isEmpty())
            QVERIFY(settle([&] { return panel->chatMessages().size() == 2; }));
        const std::optional<RoamStatus> roam = f->farm->devices().first().roam;
        QVERIFY(roam);
        if (label.isEmpty()) {
            QVERIFY(!roam->active);
            QVERIFY(panel->chatMessages().last().bodyText.startsWith(QStringLiteral("Pixel 7 was not teleported")));
        } else {
            QVERIFY(roam->active);
            QCOMPARE(roam->mode, QStringLiteral("pin"));
            QCOMPARE(roam->label, label);
        }
        f->server.close();
    }

    // No answer from the assistant: the line runs as an agent task with the
    // panel's switches, and the input line keeps what was typed meanwhile.
    void chatFallsBackToRun() {
        f->server.setDefault("/chat", FakeHttpReply::json(500, QJsonObject{{"error", "down"}}));
        f->server.enqueue("/agent/run", FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"accepted", true}, {"run_id", "r3"}})));
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        panel->setDryRun(false);
        panel->setApprove(true);
        panel->setPrompt(QStringLiteral("Open Instagram and check notifications"));
        panel->submit();
        QCOMPARE(panel->prompt(), QString());
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        QVERIFY(!panel->inputEnabled());
        panel->setPrompt(QStringLiteral("typed meanwhile"));
        f->server.releaseHeld();
        QVERIFY(settle([&] { return panel->chatMessages().size() == 2; }));

        QCOMPARE(f->lastBody("/agent/run"), (QJsonObject{{"device", "Pixel 7"},
                                                          {"task", "Open Instagram and check notifications"},
                                                          {"dry_run", false}, {"approve", true}}));
        QCOMPARE(panel->prompt(), QStringLiteral("typed meanwhile"));
        const ChatBubbleMessage &run = panel->chatMessages()[1];
        QCOMPARE(run.bodyText,
                 QStringLiteral("Dispatched autonomous vision task on Pixel 7: \"Open Instagram and check notifications\"."));
        QCOMPARE(run.toolTraces.first().detailText, QStringLiteral("Live Execution"));
        QVERIFY(run.toolTraces.first().isSuccess);
        QCOMPARE(panel->tracker().activeRunId(), std::optional<QString>(QStringLiteral("r3")));
        QVERIFY(panel->runHeld());
    }

    // The panel's phone is renamed while the assistant is still asked: the
    // run the line falls back to is for the phone it was sent for, and the
    // renamed panel holds nothing of it.
    void fallbackKeepsItsPhone() {
        f->server.enqueue("/chat", FakeHttpReply::held(FakeHttpReply::json(500, QJsonObject{{"error", "down"}})));
        f->server.setDefault("/agent/run", FakeHttpReply::json(200, QJsonObject{{"accepted", true}, {"run_id", "r5"}}));
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        panel->setDryRun(false);
        panel->submit(QStringLiteral("Open Instagram and check notifications"));
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        panel->setDeviceName(QStringLiteral("Pixel 7 (lab)"));
        f->server.releaseHeld();
        QVERIFY(settle([&] { return panel->chatMessages().size() == 2; }));
        QCOMPARE(f->lastBody("/agent/run")["device"].toString(), QStringLiteral("Pixel 7"));
        QCOMPARE(panel->chatMessages()[1].toolTraces.first().summaryText, QStringLiteral("agent_run · Pixel 7"));
        QVERIFY(!panel->runHeld());
    }

    // A switch flipped while the line's request is out: the run the line
    // falls back to and the bubble that reports it keep the switches the
    // line was sent with.
    void lineKeepsItsSwitches_data() {
        QTest::addColumn<QString>("held"); // the request out while a switch flips
        QTest::addColumn<QString>("flip");
        QTest::newRow("dry run while the assistant is asked") << "/chat" << "dry run";
        QTest::newRow("confirm while the assistant is asked") << "/chat" << "confirm";
        QTest::newRow("dry run while the run is out") << "/agent/run" << "dry run";
    }
    void lineKeepsItsSwitches() {
        QFETCH(QString, held);
        QFETCH(QString, flip);
        const FakeHttpReply down = FakeHttpReply::json(500, QJsonObject{{"error", "down"}});
        const FakeHttpReply taken = FakeHttpReply::json(200, QJsonObject{{"accepted", true}, {"run_id", "r3"}});
        f->server.enqueue("/chat", held == QLatin1String("/chat") ? FakeHttpReply::held(down) : down);
        f->server.enqueue("/agent/run", held == QLatin1String("/agent/run") ? FakeHttpReply::held(taken) : taken);
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        panel->setDryRun(false);
        const QString line = QStringLiteral("Open Instagram and check notifications");
        panel->submit(line);
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        if (flip == QLatin1String("dry run"))
            panel->setDryRun(true);
        else
            panel->setApprove(true);
        f->server.releaseHeld();
        QVERIFY(settle([&] { return panel->chatMessages().size() == 2; }));
        QCOMPARE(f->lastBody("/agent/run"),
                 (QJsonObject{{"device", "Pixel 7"}, {"task", line}, {"dry_run", false}, {"approve", false}}));
        const ChatBubbleMessage &run = panel->chatMessages()[1];
        QCOMPARE(run.bodyText, QStringLiteral("Dispatched autonomous vision task on Pixel 7: \"") + line +
                                   QStringLiteral("\"."));
        QCOMPARE(run.toolTraces.first().detailText, QStringLiteral("Live Execution"));
    }

    // A run refused after the panel's phone was renamed: the bubble still
    // says the line's run failed, though the renamed panel shows no error.
    void refusalAfterRenameStaysInTheBubble() {
        f->server.enqueue("/agent/run", FakeHttpReply::held(FakeHttpReply::json(
                                             200, QJsonObject{{"accepted", false}, {"reason", "busy"}})));
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        panel->submit(QStringLiteral("Open Instagram and check notifications"));
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        panel->setDeviceName(QStringLiteral("Pixel 7 (lab)"));
        f->server.releaseHeld();
        QVERIFY(settle([&] { return panel->chatMessages().size() == 2; }));
        QVERIFY(!panel->chatMessages()[1].toolTraces.first().isSuccess);
        QCOMPARE(panel->runError(), std::optional<QString>());
    }

    // Two listed phones carry the panel's phone name: a request the farm
    // would take by that name (and a roam request, when the panel has no key
    // of its own) is not sent, and the bubble says why; with its own key a
    // roam request goes to that phone.
    void sharedName_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key"); // empty: the panel has none
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("sent"); // empty: nothing
        QTest::newRow("pin without a key") << "Teleport to SoHo, NYC" << "" << true << "";
        QTest::newRow("pin with its key") << "Teleport to SoHo, NYC" << "k2" << true << "/devices/k2/roam/pin";
        QTest::newRow("walk without a key") << "Walk a route in Brickell, Miami" << "" << true << "";
        QTest::newRow("restore without a key") << "Restore real hardware GPS" << "" << true << "";
        QTest::newRow("restore with its key") << "Restore real hardware GPS" << "k2" << true << "/devices/k2/roam/restore";
        QTest::newRow("task to the assistant") << "Open Instagram and check notifications" << "k2" << false << "";
        QTest::newRow("task as a dry run") << "Open Instagram and check notifications" << "k2" << true << "";
    }
    // Names written apart that are one name once composed ("Café" with the
    // letter é, and with e and a combining accent) are one name to the farm.
    void sharedNameComposedOrNot_data() { sharedName_data(); }
    void sharedNameComposedOrNot() { sharedNameWith(QString::fromUtf16(u"Caf\u00E9"), QString::fromUtf16(u"Cafe\u0301")); }
    void sharedName() { sharedNameWith(QStringLiteral("Pixel 7"), QStringLiteral("Pixel 7")); }
    // (Not a test: it takes arguments.)
    void sharedNameWith(const QString &name, const QString &other) {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(bool, dryRun);
        QFETCH(QString, sent);
        f->setFleet({AgentFarm::phoneJson("k1", other, 1), AgentFarm::phoneJson("k2", name, 2)});
        await(f->farm->refresh());
        f->server.setDefault("/devices/k2/roam/pin", FakeHttpReply::json(200, QJsonObject{{"active", true}}));
        f->server.setDefault("/devices/k2/roam/restore", FakeHttpReply::json(200, QJsonObject{{"active", false}}));
        auto panel = model(name, key.isEmpty() ? std::nullopt : std::optional<QString>(key));
        panel->setDryRun(dryRun);
        f->server.clearRequests();
        await(panel->submitPanelChat(line));
        QStringList posted;
        for (const FakeHttpRequest &r : f->server.requests())
            if (r.method == "POST")
                posted << r.path;
        QCOMPARE(posted, sent.isEmpty() ? QStringList() : QStringList{sent});
        const ChatBubbleMessage &reply = panel->chatMessages().last();
        if (sent.isEmpty()) {
            QCOMPARE(reply.bodyText, sharedNameText(name));
            QVERIFY(!reply.toolTraces.first().isSuccess);
        } else {
            QVERIFY(reply.toolTraces.first().isSuccess);
        }
    }

    void submitEdges() {
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        panel->setPrompt(QStringLiteral("  \n\t "));
        await(panel->submitPanelChat(std::nullopt));
        QCOMPARE(panel->prompt(), QStringLiteral("  \n\t "));
        QVERIFY(panel->chatMessages().isEmpty());
        QVERIFY(!panel->sendEnabled());
        // Return does nothing while the run button could not send.
        panel->submitFromReturn();
        QVERIFY(panel->chatMessages().isEmpty());

        panel->setPrompt(QStringLiteral("  Show live GPS status \n"));
        QVERIFY(panel->sendEnabled());
        panel->submitFromReturn();
        QVERIFY(settle([&] { return panel->chatMessages().size() == 2; }));
        QCOMPARE(panel->prompt(), QString());
        QCOMPARE(panel->chatMessages()[0].bodyText, QStringLiteral("Show live GPS status"));
        await(panel->submitPanelChat(QStringLiteral("Show where the GPS is")));

        // Retry on any agent bubble resends the newest line the operator wrote.
        panel->retry();
        QVERIFY(settle([&] { return panel->chatMessages().size() == 6; }));
        QCOMPARE(panel->chatMessages()[4].bodyText, QStringLiteral("Show where the GPS is"));

        panel->useInComposer(panel->chatMessages()[1].id);
        panel->useInComposer(panel->chatMessages()[3].id);
        QCOMPARE(panel->copiedChatMsgId(), std::optional<QString>(panel->chatMessages()[3].id));
        QCOMPARE(panel->prompt(), panel->chatMessages()[3].bodyText);

        panel->clearChat();
        QVERIFY(panel->chatMessages().isEmpty());
        QCOMPARE(panel->prompt(), QStringLiteral("Live GPS status for Pixel 7: Real GPS."));
    }

    void statusAnswerReadsTheFleet() {
        f->setFleet({AgentFarm::phoneJson("k1", "Pixel 7", 1,
                                          {{"mode", "walk"}, {"active", true}, {"speed_kmh", 4.8}, {"label", "Brickell · MIA"}})});
        await(f->farm->refresh());
        auto panel = model();
        await(panel->submitPanelChat(QStringLiteral("check location")));
        QCOMPARE(panel->chatMessages()[1].bodyText, QStringLiteral("Live GPS status for Pixel 7: 4.8 km/h · Brickell · MIA."));
        // A phone the fleet does not know: real GPS, and its name as the key.
        auto stranger = model(QStringLiteral("Nokia"));
        QCOMPARE(stranger->resolvedDeviceKey(), QStringLiteral("Nokia"));
        await(stranger->submitPanelChat(QStringLiteral("check location")));
        QCOMPARE(stranger->chatMessages()[1].toolTraces.first().detailText, QStringLiteral("Real GPS"));
        // An empty key counts as none.
        QCOMPARE(model(QStringLiteral("Pixel 7"), QString())->resolvedDeviceKey(), QStringLiteral("k1"));
    }

    // Work the operator started finishes after the panel let go of its
    // model; only then does the model go.
    void workOutlivesThePanel() {
        f->server.enqueue("/devices/k1/roam/restore", FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"mode", "off"}})));
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        panel->start();
        QPointer<AgentChatModel> watch(panel.get());
        panel->submit(QStringLiteral("Restore real hardware GPS"));
        QVERIFY(settle([&] { return f->server.heldCount() == 1; }));
        panel->stop();
        panel.reset();
        QVERIFY(watch);
        const int logReads = f->server.count("/logs/tail");
        f->server.releaseHeld();
        QVERIFY(settle([&] { return watch.isNull(); }));
        QCOMPARE(f->server.count("/devices/k1/roam/restore"), 1);
        f->sleeper.release();
        QTest::qWait(30);
        QCOMPARE(f->server.count("/logs/tail"), logReads);
    }

    // A new name restarts the step poll only.
    void renameRestartsStepPoll() {
        f->server.setDefault("/logs/tail", AgentFarm::logLines({line(1, "agent_start", {{"run_id", "r1"}})}));
        auto panel = model(QStringLiteral("Pixel 7"), QStringLiteral("k1"));
        panel->start();
        QVERIFY(settle([&] { return panel->runHeld(); }));
        panel->setPrompt(QStringLiteral("draft"));
        panel->setDryRun(false);
        const int pendingReads = f->server.count("/agent/pending");
        f->server.setDefault("/logs/tail", AgentFarm::logLines({}));
        panel->setDeviceName(QStringLiteral("Pixel 7 (lab)"));
        QVERIFY(!panel->runHeld());
        QVERIFY(settle([&] { return panel->steps().isEmpty(); }));
        QCOMPARE(f->server.count("/agent/pending"), pendingReads);
        QCOMPARE(panel->prompt(), QStringLiteral("draft"));
        QVERIFY(!panel->dryRun());
        QCOMPARE(panel->title(), QStringLiteral("AI CHAT · PIXEL 7 (LAB)"));
    }

    // The phone's name from the farm in the panel's title and invitation:
    // one line, cut, and fenced off from the app's words around it.
    void titleFencesTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("override never closed") << QStringLiteral("\u202EPixel 7 gnp.exe");
        QTest::newRow("separators") << QStringLiteral("Pixel\u20287\u2029lab");
        QTest::newRow("64 KiB") << QStringLiteral("Pixel ").repeated(11000);
    }
    void titleFencesTheName() {
        QFETCH(QString, name);
        auto panel = model(name, QStringLiteral("k1"));
        const QString title = panel->title();
        QVERIFY2(test::OutsideText::fenced(title) && test::OutsideText::oneLine(title), qPrintable(title.left(200)));
        QVERIFY(title.size() < 120);
    }
};

QTEST_MAIN(AgentModelsTest)
#include "AgentModelsTest.moc"
