// The agent drawers of a phone window against the farm simulator: an agent
// run from the chat drawer followed to its end, approvals of two phones,
// roam lines and their failures, runs the farm ends with an error or names
// without an id, the detail sheet's chat following its phone, and the
// context card of the controls drawer.
#include "AgentSim.h"

#include "agent/AgentChatModel.h"
#include "agent/AgentChatView.h"
#include "agent/AgentContextEditor.h"
#include "agent/AgentContextModel.h"
#include "agent/AgentRunTracker.h"
#include "agent/ApprovalBanner.h"
#include "agent/GrowingTextEdit.h"
#include "design/ElidingLineEdit.h"
#include "agent/RunPhasePill.h"
#include "agent/StepFeed.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "devices/DeviceDetailView.h"
#include "support/Patience.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

// Qt Test runs the private slots in declaration order, and all of them share one simulator process
// and one FarmClient. What a test leaves in either is seen by the next one, so tests undo local
// renames with refresh(), end runs they leave waiting and switch simulator settings back. Each
// test builds its own window or sheet, which goes when the slot returns.
class AgentFarmTest : public QObject {
    Q_OBJECT

    AgentSim a;
    // Bound to a member of `a`, so it has to be declared after `a`: members are initialised in
    // declaration order.
    FarmsimProcess &sim = a.sim;
    // Borrowed from a.farm, which owns the client. It is null until initTestCase() and dangles
    // once cleanupTestCase() has reset the owner.
    FarmClient *farm = nullptr;

    // Returns a snapshot, so a test's copy keeps the old name and state after the fleet changes.
    // The index must exist, since at() asserts otherwise; the tests use 0 to 3.
    DeviceInfo phone(int i) const { return farm->devices().at(i); }
    QList<QJsonObject> sent(const QString &path) { return a.sent(path); }
    std::unique_ptr<PhoneWindow> window(const DeviceInfo &device, PhoneWindowDrawer drawer) {
        return a.window(device, drawer);
    }

    // Everything but the polls, which run on their own.
    int actions() {
        int n = 0;
        for (const QJsonValue &r : sim.get(QStringLiteral("_sim/requests")).object().value("requests").toArray()) {
            const QString p = r["path"].toString();
            // Paths are compared whole, so "devices" is a poll and adds 0, while
            // "devices/<key>/roam/pin" adds 1. Requests for logs/tail, devices and roam/scatter
            // together give 1.
            n += p == QLatin1String("logs/tail") || p == QLatin1String("agent/pending") || p == QLatin1String("devices") ||
                         p == QLatin1String("jobs")
                     ? 0
                     : 1;
        }
        return n;
    }

    AgentChatView *chat(PhoneWindow &w) { return w.findChild<AgentChatView *>(); }

    // Sends `line` from the panel's input so that it runs as an agent task
    // with the panel's switches: with dry run on it does at once, else the
    // chat endpoint fails once first.
    void runFromPanel(AgentChatView *view, const QString &line, bool dryRun, bool confirm) {
        // The fault has to be in place before the click. QCOMPARE and QVERIFY return only from
        // this helper when they fail, so the calling test goes on and may then report a timeout of
        // its own as well.
        if (!dryRun)
            QCOMPARE(sim.post(QStringLiteral("_sim/faults"), {{"path", "chat"}, {"status", 500}, {"count", 1}}), 200);
        view->dryRunSwitch()->setChecked(dryRun);
        view->confirmSwitch()->setChecked(confirm);
        view->promptField()->setText(line);
        // click() does nothing on a disabled button, so this check turns a later, unexplained
        // timeout into a failure at its cause.
        QVERIFY(view->runButton()->isEnabled());
        view->runButton()->click();
    }

private Q_SLOTS:
    // When a check fails in here, Qt Test runs none of the test slots, so they can use farm
    // without testing it for null.
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY(a.start(4));
        farm = a.farm.get();
    }
    void cleanupTestCase() { a.farm.reset(); }

    void runFollowedToItsEnd() {
        const DeviceInfo p = phone(0);
        auto w = window(p, PhoneWindowDrawer::chatDrawer);
        AgentChatView *view = chat(*w);
        QVERIFY(view);
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("AI CHAT · ") + p.name.toUpper());
        runFromPanel(view, QStringLiteral("Open Instagram and check notifications"), false, false);
        // The run id arrives asynchronously. Once it is known the farm has answered the post, so
        // the last recorded agent/run request is the one from this panel.
        QTRY_VERIFY_WITH_TIMEOUT(view->model().tracker().activeRunId().has_value(), test::kPatienceMs);
        const QList<QJsonObject> runs = sent(QStringLiteral("agent/run"));
        QCOMPARE(runs.last(), (QJsonObject{{"device", p.name}, {"task", "Open Instagram and check notifications"},
                                           {"dry_run", false}, {"approve", false}}));
        QVERIFY(view->phasePill()->isVisible());
        QVERIFY(!view->promptField()->isEnabled());
        // Acting is a passing phase, so the wait has to begin while the run is still going; after
        // the end line the pill is hidden.
        QTRY_COMPARE_WITH_TIMEOUT(view->phasePill()->phase(), RunPhase::acting, test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(view->stepFeed()->rowCount() >= 2, test::kPatienceMs);
        // The end line frees the input and names the run's cost.
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().runHeld(), test::kPatienceMs);
        QVERIFY(view->promptField()->isEnabled());
        QVERIFY(!view->phasePill()->isVisible());
        QVERIFY(view->readoutLabel()->isVisible());
        QVERIFY(view->readoutLabel()->text().startsWith(QStringLiteral("last run $")));
        const QList<ChatBubbleMessage> &bubbles = view->model().chatMessages();
        // One bubble is the typed line and the other the answer, whose first tool trace names the
        // run and the phone it was started on.
        QCOMPARE(bubbles.size(), 2);
        QCOMPARE(bubbles[1].toolTraces.first().summaryText, QStringLiteral("agent_run · ") + p.name);

        // The farm renames the phone: the drawer follows the new name.
        QList<DeviceInfo> renamed = farm->devices();
        // Only a copy of the client's list is edited and handed back through setDevices(); the
        // simulator is not told of the new name.
        renamed[0].name = QStringLiteral("Lab phone");
        farm->setDevices(renamed);
        QCOMPARE(view->model().deviceName(), QStringLiteral("Lab phone"));
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("AI CHAT · LAB PHONE"));
        // Fetches the fleet from the simulator again, which replaces the local rename before the
        // next test reads phone names.
        await(farm->refresh());
    }

    void approvalsOfTwoPhones() {
        // This local hides the member `a` for the rest of the test, so the simulator is reached
        // through sim here.
        const DeviceInfo a = phone(1);
        const DeviceInfo b = phone(2);
        auto w = window(a, PhoneWindowDrawer::chatDrawer);
        AgentChatView *view = chat(*w);
        runFromPanel(view, QStringLiteral("Open Settings and check the battery"), false, true);
        // Posted straight to the simulator, past the panel, so this window has no part in starting
        // the other phone's run. With approve set, that run also stops for a decision, which makes
        // two pending calls.
        QCOMPARE(sim.post(QStringLiteral("agent/run"), {{"device", b.name}, {"task", "Open Mail"}, {"dry_run", false}, {"approve", true}}), 200);
        QTRY_VERIFY_WITH_TIMEOUT(view->model().pending().size() == 2, test::kPatienceMs);
        // Only this phone's call is offered; the phase waits for the operator.
        QCOMPARE(view->approvalBanner()->approveButtons().size(), 1);
        // The model's pending() holds the calls of both phones, while the banner shows those of
        // its own device: 2 in the list, 1 approve button.
        QCOMPARE(view->approvalBanner()->pending().first().device, a.name);
        QVERIFY(view->approvalBanner()->isVisible());
        QCOMPARE(view->phasePill()->phase(), RunPhase::waiting);
        // Kept to tell the run's next call from this one. Without the id, the wait further down
        // could be met by the call that was just approved.
        const QString first = view->approvalBanner()->pending().first().id;

        view->approvalBanner()->approveButtons().first()->click();
        // Screenshot actions do not count, as they would not show that the approved call was
        // carried out.
        auto acted = [&] {
            for (const AgentStep &s : view->model().steps())
                if (s.event == QLatin1String("action") && s.tool != QStringLiteral("screenshot"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(acted(), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().pendingForThisDevice().isEmpty() &&
                                     view->model().pendingForThisDevice().first().id != first,
                                 test::kPatienceMs);
        // Declining the second call leaves a "declined" step in the feed, and the run then ends
        // and releases the panel.
        view->approvalBanner()->noButtons().first()->click();
        auto declined = [&] {
            for (const AgentStep &s : view->model().steps())
                if (s.event == QLatin1String("declined"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(declined(), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().runHeld(), test::kPatienceMs);
        QVERIFY(!view->approvalBanner()->isVisible());
        // The other phone's call was left alone.
        QCOMPARE(view->model().pending().size(), 1);
        QCOMPARE(view->model().pending().first().device, b.name);
        // Ends the other phone's run, which still waits for its approval, so that it does not
        // linger in the shared simulator.
        QCOMPARE(sim.post(QStringLiteral("_sim/agent"), {{"end", b.name}}), 200);
    }

    void roamLines() {
        const DeviceInfo p = phone(3);
        auto w = window(p, PhoneWindowDrawer::chatDrawer);
        // These lines go to the model directly instead of through the input field. Each is
        // awaited, so its request has been recorded before the next line starts.
        AgentChatModel &m = chat(*w)->model();
        const QString key = p.key;
        await(m.submitPanelChat(QStringLiteral("Teleport to SoHo, NYC")));
        await(m.submitPanelChat(QStringLiteral("Walk a route in Brickell, Miami")));
        await(m.submitPanelChat(QStringLiteral("Scatter the fleet around Tokyo")));
        await(m.submitPanelChat(QStringLiteral("Restore real hardware GPS")));
        // The place in the line becomes coordinates and a short label: "SoHo, NYC" is sent as
        // 40.7233, -74.003 with "SoHo · NYC". The path carries the phone's key, not its name.
        QCOMPARE(sent("devices/" + key + "/roam/pin").last(),
                 (QJsonObject{{"lat", 40.7233}, {"lon", -74.003}, {"label", "SoHo · NYC"}, {"jitter", true}, {"gcj02", "auto"}}));
        // Waypoints are latitude, longitude pairs in walking order, and "Walk" gives mode "walk"
        // at 4.8 km/h.
        QCOMPARE(sent("devices/" + key + "/roam/route").last(),
                 (QJsonObject{{"waypoints", QJsonArray{QJsonArray{25.7617, -80.1918}, QJsonArray{25.7669, -80.1885}}},
                              {"mode", "walk"}, {"speed_kmh", 4.8}, {"label", "Brickell · MIA"}, {"jitter", true}}));
        // A scatter concerns the whole fleet, so its path has no device key. "Tokyo" resolves to
        // the Shibuya label with a 450 m radius.
        QCOMPARE(sent("roam/scatter").last(),
                 (QJsonObject{{"lat", 35.6595}, {"lon", 139.7004}, {"radius_m", 450}, {"label", "Shibuya · TKY"}}));
        QCOMPARE(sent("devices/" + key + "/roam/restore").last(), QJsonObject());
        // isUser is tested first so that first() is not called on a user's bubble, where an empty
        // trace list would assert.
        for (const ChatBubbleMessage &b : m.chatMessages())
            QVERIFY(b.isUser || b.toolTraces.first().isSuccess);

        // The status answer asks the farm nothing.
        const int before = actions();
        await(m.submitPanelChat(QStringLiteral("Show live GPS status")));
        // actions() leaves the polls out, so one that fires during the await does not upset the
        // comparison.
        QCOMPARE(actions(), before);
        // "Real GPS" depends on the restore line having been the last of the four above.
        QCOMPARE(m.chatMessages().last().bodyText, QStringLiteral("Live GPS status for ") + p.name + QStringLiteral(": Real GPS."));

        // A pin the farm fails: said, drawn amber, and the phone shown at its target.
        QCOMPARE(sim.post(QStringLiteral("_sim/faults"),
                          {{"path", "devices/" + key + "/roam/pin"}, {"status", 500}, {"body", QJsonObject{{"error", "GPS daemon down"}}}}),
                 200);
        await(m.submitPanelChat(QStringLiteral("Teleport to SoHo, NYC")));
        // The error text from the farm's reply gets the name of the failed operation in front, and
        // the same string appears in brackets in the chat answer.
        QCOMPARE(*farm->lastError(), QStringLiteral("roam pin: GPS daemon down"));
        QVERIFY(!m.chatMessages().last().toolTraces.first().isSuccess);
        // Coordinates are written with four decimals here, so -74.003 reads -74.0030.
        QCOMPARE(m.chatMessages().last().bodyText,
                 p.name + QStringLiteral(" was not teleported to SoHo · NYC (40.7233, -74.0030) (roam pin: GPS daemon down)."));
        // Looked up afresh by key, because p was copied before any of the pins.
        const DeviceInfo shown = *std::find_if(farm->devices().cbegin(), farm->devices().cend(),
                                               [&](const DeviceInfo &d) { return d.key == key; });
        QVERIFY(shown.roam && shown.roam->active);
        QCOMPARE(shown.roam->label, QStringLiteral("SoHo · NYC"));
    }

    void runEndedWithAnError() {
        const DeviceInfo p = phone(0);
        auto w = window(p, PhoneWindowDrawer::chatDrawer);
        AgentChatView *view = chat(*w);
        runFromPanel(view, QStringLiteral("Open the camera"), false, false);
        // The simulator is told to end the run only after the tracker has its id, so the end line
        // meets a run the panel already follows.
        QTRY_VERIFY_WITH_TIMEOUT(view->model().tracker().activeRunId().has_value(), test::kPatienceMs);
        QCOMPARE(sim.post(QStringLiteral("_sim/agent"), {{"end", p.key}, {"reason", "error"}}), 200);
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().runHeld(), test::kPatienceMs);
        // A normal end hides the pill; after an error it stays visible to show the failure,
        // although the run is no longer held.
        QVERIFY(view->phasePill()->isVisible());
        QCOMPARE(view->phasePill()->phase(), RunPhase::failed);
        QCOMPARE(view->phasePill()->toolTip(), QStringLiteral("Run phase: failed."));
    }

    // An older daemon names no run ids: the run is held by its post time and
    // freed by the first end line at or after it.
    void runWithoutIds() {
        // This setting belongs to the shared simulator, so the last line of the test turns the ids
        // on again.
        QCOMPARE(sim.post(QStringLiteral("_sim/agent"), {{"run_ids", false}}), 200);
        const DeviceInfo p = phone(1);
        auto w = window(p, PhoneWindowDrawer::chatDrawer);
        AgentChatView *view = chat(*w);
        runFromPanel(view, QStringLiteral("Open Maps"), true, false);
        QTRY_VERIFY_WITH_TIMEOUT(view->model().tracker().runningSince().has_value(), test::kPatienceMs);
        // Copied while the run is held, since it is needed after the end to pick out this run's
        // steps.
        const double postedAt = *view->model().tracker().runningSince();
        QVERIFY(!view->model().tracker().activeRunId());
        QVERIFY(view->model().runHeld());
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().runHeld(), test::kPatienceMs);
        int own = 0;
        for (const AgentStep &s : view->model().steps()) {
            // The same phone ran a task in approvalsOfTwoPhones(), so the feed may still hold
            // older steps that do carry ids. Steps stamped before the post are skipped.
            if (s.ts < postedAt)
                continue;
            QVERIFY(!s.runId);
            ++own;
        }
        // Makes sure the loop really checked something; with no steps of its own the run would
        // pass the id check without proof.
        QVERIFY(own >= 2);
        QCOMPARE(sim.post(QStringLiteral("_sim/agent"), {{"run_ids", true}}), 200);
    }

    // The detail sheet's chat follows its phone as the phone window's does:
    // renamed on the farm, then gone from the fleet ("left the fleet").
    void detailSheetChatFollowsThePhone() {
        const DeviceInfo p = phone(3);
        PhoneWindowViews views;
        AgentWiring::addTo(views, *farm);
        // A plain widget stands in for the roam panel, as the test looks only at the chat.
        views.roamPanel = [](const QString &, QWidget *parent) { return new QWidget(parent); };
        DeviceDetailView sheet(*farm, p.key, views);
        auto *view = sheet.findChild<AgentChatView *>();
        QVERIFY(view);
        QCOMPARE(view->model().deviceName(), p.name);
        QList<DeviceInfo> fleet = farm->devices();
        fleet[3].name = QStringLiteral("Bench 4");
        farm->setDevices(fleet);
        QCOMPARE(view->model().deviceName(), QStringLiteral("Bench 4"));
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("AI CHAT · BENCH 4"));
        // The same edited list is used again, so index 3 is still the renamed phone. Without a
        // device the name is empty, the title falls back to "PHONE" and both input and button are
        // disabled.
        fleet.removeAt(3);
        farm->setDevices(fleet);
        QCOMPARE(view->model().deviceName(), QString());
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("AI CHAT · PHONE"));
        QVERIFY(!view->promptField()->isEnabled());
        QVERIFY(!view->runButton()->isEnabled());
        await(farm->refresh());
    }

    void contextCard() {
        const DeviceInfo p = phone(2);
        auto w = window(p, PhoneWindowDrawer::controlsDrawer);
        AgentContextEditor *card = w->findChild<AgentContextEditor *>();
        QVERIFY(card);
        // The fields are filled in only after the stored context has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(card->model().loaded(), test::kPatienceMs);
        card->headerButton()->click();
        // The outer spaces matter: the summary shows the role as typed, while the saved value is
        // trimmed. The notes, by contrast, keep their trailing newline.
        card->roleField()->setText(QStringLiteral("  QA phone for the iOS build "));
        card->addAccountButton()->click();
        card->platformFields().first()->setText(QStringLiteral("instagram"));
        card->usernameFields().first()->setText(QStringLiteral("qa.team"));
        card->notesField()->setText(QStringLiteral("Never post.\n"));
        QCOMPARE(card->summaryLabel()->fullText(), QStringLiteral("  QA phone for the iOS build  · 1 account"));
        card->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(card->model().savedStamp().has_value(), test::kPatienceMs);
        const QString path = QStringLiteral("devices/") + p.key + QStringLiteral("/context");
        QCOMPARE(sent(path).last(), (QJsonObject{{"role", "QA phone for the iOS build"}, {"notes", "Never post.\n"},
                                                 {"accounts", QJsonArray{QJsonObject{{"platform", "instagram"}, {"username", "qa.team"}}}}}));
        QVERIFY(card->stampLabel()->isVisible());
        QVERIFY(card->stampLabel()->text().startsWith(QStringLiteral("Saved ")));
        // With the save confirmed there is nothing left to send until a field changes again.
        QVERIFY(!card->saveButton()->isEnabled());

        // A save the farm is slow to answer, edited meanwhile.
        QCOMPARE(sim.post(QStringLiteral("_sim/faults"), {{"path", path}, {"method", "POST"}, {"delay_ms", 1500}}), 200);
        card->roleField()->setText(QStringLiteral("QA phone"));
        card->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(card->model().saving(), test::kPatienceMs);
        // This edit has to fall between the two waits on saving(). The 1500 ms delay keeps that
        // gap open, and it applies to POST alone, so loads from the same path are not slowed.
        card->roleField()->setText(QStringLiteral("QA phone, iOS 18"));
        QTRY_VERIFY_WITH_TIMEOUT(!card->model().saving(), test::kPatienceMs);
        QVERIFY(card->conflictLabel()->isVisible());
        QVERIFY(card->conflictLabel()->text().startsWith(QStringLiteral("The farm returned this save after you kept editing")));
        // The farm's late answer does not overwrite the newer text, which stays unsaved and so
        // keeps the save button enabled.
        QCOMPARE(card->roleField()->text(), QStringLiteral("QA phone, iOS 18"));
        QVERIFY(card->saveButton()->isEnabled());

        // Emptied: the card asks before it erases, then sends {}.
        card->roleField()->setText(QString());
        card->notesField()->setText(QString());
        // Role, notes and the only account must all be gone for the context to count as empty.
        card->removeButtons().first()->click();
        card->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(card->eraseDialog(), test::kPatienceMs);
        // Counted while the dialog is still open, so the wait for exactly one more request shows
        // that the confirmation sent it.
        const int saves = int(sent(path).size());
        for (QAbstractButton *b : card->eraseDialog()->buttons())
            if (b->text() == QLatin1String("Erase and save empty"))
                b->click();
        QTRY_VERIFY_WITH_TIMEOUT(int(sent(path).size()) == saves + 1, test::kPatienceMs);
        QCOMPARE(sent(path).last(), QJsonObject());
        QTRY_VERIFY_WITH_TIMEOUT(card->model().savedStamp().has_value(), test::kPatienceMs);
        QVERIFY(card->hintLabel()->isVisible());
        QCOMPARE(card->summaryLabel()->fullText(), QStringLiteral("Not set up yet"));
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(AgentFarmTest)
#include "AgentFarmTest.moc"
