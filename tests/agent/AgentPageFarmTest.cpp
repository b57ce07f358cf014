// The fleet agent page against the farm simulator, driven by clicks: the
// first choice of phone, runs and their gate, dry run kept from the
// assistant, the run on all ready phones, a fleet pin with a failing phone,
// approvals of two phones, an empty farm, and the saved-task library with
// its sheet and popover.
#include "AgentSim.h"
#include "ShownText.h"

#include "agent/AgentPageLibrary.h"
#include "agent/AgentPageModel.h"
#include "agent/AgentPageRunner.h"
#include "agent/AgentRunTracker.h"
#include "agent/AgentView.h"
#include "agent/ApprovalBanner.h"
#include "agent/ChatBubbleRow.h"
#include "agent/GrowingTextEdit.h"
#include "agent/RunButton.h"
#include "agent/SaveTaskSheet.h"
#include "agent/SchedulePopover.h"
#include "agent/SteadyPress.h"
#include "agent/TaskCard.h"
#include "core/Clock.h"
#include "design/LiveDot.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "history/Chip.h"
#include "support/Patience.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

class AgentPageFarmTest : public QObject {
    Q_OBJECT

    AgentSim a;
    FarmsimProcess &sim = a.sim;
    FarmClient *farm = nullptr;
    // A day ahead of the farm's own clock, so a one-shot waits for its firing.
    ManualClock clock{1'000'000, double(QDateTime::currentSecsSinceEpoch()) + 86'400.5};

    std::unique_ptr<AgentView> open() {
        auto view = std::make_unique<AgentView>(AgentPageModel::create(*farm, clock, Sleeper::system()));
        Theme::tovrelChrome(view.get());
        Theme::pills(view.get());
        view->resize(1280, 820);
        view->show();
        return view;
    }

    int fault(const QJsonObject &f) { return sim.post(QStringLiteral("_sim/faults"), f); }

    // Ends every run the farm still has, so the next test starts quiet.
    void quiet() {
        sim.post(QStringLiteral("_sim/faults/clear"), {});
        for (const DeviceInfo &d : farm->devices())
            sim.post(QStringLiteral("_sim/agent"), {{"end", d.key}});
    }

    // The agent-run bodies whose task is `task`.
    QList<QJsonObject> runsOf(const QString &task) {
        QList<QJsonObject> out;
        for (const QJsonObject &b : a.sent(QStringLiteral("agent/run")))
            if (b["task"].toString() == task)
                out << b;
        return out;
    }
    QStringList paths() {
        QStringList out;
        for (const QJsonValue &r : sim.get(QStringLiteral("_sim/requests")).object().value("requests").toArray())
            out << r["path"].toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY(a.start(3));
        farm = a.farm.get();
    }
    void cleanupTestCase() { a.farm.reset(); }
    void cleanup() { quiet(); }

    // A fresh page picks the first ready phone; the chips name model and
    // state; the choice moves when its phone leaves the farm.
    void firstChoiceAndChips() {
        auto view = open();
        AgentPageModel &m = view->model();
        QTRY_COMPARE_WITH_TIMEOUT(m.device(), farm->devices().first().name, test::kPatienceMs);
        const QList<Chip *> chips = view->runner()->deviceChips();
        QCOMPARE(chips.size(), farm->devices().size());
        const DeviceInfo first = farm->devices().first();
        QCOMPARE(shownText(chips.first()->toolTip()), first.model + QStringLiteral(" — ") + first.status);
        QVERIFY(chips.first()->isSelected());
        QTest::mouseClick(chips.at(1), Qt::LeftButton);
        QCOMPARE(m.device(), farm->devices().at(1).name);
        QVERIFY(view->runner()->deviceChips().at(1)->isSelected());
        QVERIFY(!view->runner()->deviceChips().at(0)->isSelected());
        QCOMPARE(view->singleScopeButton()->text(), farm->devices().at(1).name);
    }

    // Dry run on, the line becomes a run at once: the model goes along only
    // when one is chosen, and the held run blocks the run button and "All ready".
    void runCarriesModelAndHolds() {
        auto view = open();
        AgentPageModel &m = view->model();
        QTRY_VERIFY_WITH_TIMEOUT(!m.device().isEmpty(), test::kPatienceMs);
        AgentPageRunner *r = view->runner();

        r->promptField()->setText(QStringLiteral("Open Settings"));
        QVERIFY(r->runButton()->isEnabled());
        QTest::mouseClick(r->runButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(runsOf(QStringLiteral("Open Settings")).size(), 1, test::kPatienceMs);
        QVERIFY(!runsOf(QStringLiteral("Open Settings")).first().contains("model"));
        QTRY_VERIFY_WITH_TIMEOUT(m.busy(), test::kPatienceMs);
        r->promptField()->setText(QStringLiteral("Then open Mail"));
        QVERIFY(!r->runButton()->isEnabled());
        QVERIFY(r->allReadyButton()->isVisible());
        QVERIFY(!r->allReadyButton()->isEnabled());
        QVERIFY(r->saveButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!m.busy(), test::kPatienceMs);

        m.setModel(QStringLiteral("google/gemini-2.5-pro"));
        QTest::mouseClick(r->runButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(runsOf(QStringLiteral("Then open Mail")).size(), 1, test::kPatienceMs);
        QCOMPARE(runsOf(QStringLiteral("Then open Mail")).first()["model"].toString(),
                 QStringLiteral("google/gemini-2.5-pro"));
        QTRY_COMPARE_WITH_TIMEOUT(m.activeMessages().size(), 4, test::kPatienceMs);
        QCOMPARE(m.activeMessages().last().modelLabel, QStringLiteral("Gemini 2.5 Pro"));
    }

    // Dry run on: a task line never reaches the assistant, which would start
    // a live run of its own; it becomes the dry run the switch promises.
    void dryRunSkipsTheAssistant() {
        auto view = open();
        AgentPageModel &m = view->model();
        QTRY_VERIFY_WITH_TIMEOUT(!m.device().isEmpty(), test::kPatienceMs);
        AgentPageRunner *r = view->runner();
        QVERIFY(r->dryRunSwitch()->isChecked());
        const qsizetype chats = a.sent(QStringLiteral("chat")).size();
        const QString line = QStringLiteral("Open Photos and count the albums");
        r->promptField()->setText(line);
        QTest::mouseClick(r->runButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m.activeMessages().size(), 2, test::kPatienceMs);
        QCOMPARE(a.sent(QStringLiteral("chat")).size(), chats);
        const QList<QJsonObject> runs = runsOf(line);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first()["device"].toString(), m.device());
        QCOMPARE(runs.first()["dry_run"].toBool(), true);
    }

    // "All ready (n)": one body per ready phone in fleet order, each after the
    // previous answer; a refusal and a fault are gathered in one line.
    void allReady() {
        auto view = open();
        AgentPageModel &m = view->model();
        AgentPageRunner *r = view->runner();
        QTRY_VERIFY_WITH_TIMEOUT(!m.device().isEmpty(), test::kPatienceMs);
        const QList<DeviceInfo> fleet = farm->devices();
        QCOMPARE(r->allReadyButton()->text(), QStringLiteral("All ready (") + QString::number(farm->readyCount()) + ")");
        // The second phone is busy with a run of its own: it refuses.
        QCOMPARE(sim.post(QStringLiteral("agent/run"),
                          {{"device", fleet[1].name}, {"task", "Hold on"}, {"dry_run", false}, {"approve", false}}),
                 200);
        QCOMPARE(fault({{"path", "agent/run"}, {"status", 500}, {"count", 1}}), 200);
        r->promptField()->setText(QStringLiteral("Check notifications"));
        QTest::mouseClick(r->allReadyButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m.runError().has_value(), test::kPatienceMs);
        QList<QJsonObject> sent = runsOf(QStringLiteral("Check notifications"));
        QCOMPARE(sent.size(), 2); // the faulted request is not recorded as a farm request
        QCOMPARE(sent[0]["device"].toString(), fleet[1].name);
        QCOMPARE(sent[1]["device"].toString(), fleet[2].name);
        QVERIFY2(m.runError()->startsWith(QStringLiteral("fan-out skipped — ") + fleet[0].name + ": "),
                 qPrintable(*m.runError()));
        QVERIFY(m.runError()->contains(QStringLiteral("; ") + fleet[1].name + ": " + fleet[1].name +
                                       " is already running"));
        QCOMPARE(r->promptField()->text(), QStringLiteral("Check notifications"));
        QVERIFY(r->runErrorLine()->isVisible());
    }

    // A slow fan-out: what the operator types and switches meanwhile reaches
    // none of its requests.
    void allReadyTakesItsInputsOnce() {
        auto view = open();
        AgentPageModel &m = view->model();
        AgentPageRunner *r = view->runner();
        QTRY_VERIFY_WITH_TIMEOUT(!m.device().isEmpty(), test::kPatienceMs);
        QCOMPARE(fault({{"path", "agent/run"}, {"delay_ms", 400}, {"count", 1}}), 200);
        r->promptField()->setText(QStringLiteral("Open the camera"));
        QTest::mouseClick(r->allReadyButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m.tracker().posting(), test::kPatienceMs);
        r->promptField()->setText(QStringLiteral("Open the cam"));
        QTest::mouseClick(r->dryRunSwitch(), Qt::LeftButton);
        QVERIFY(!m.dryRun());
        QTRY_VERIFY_WITH_TIMEOUT(!m.tracker().posting(), test::kPatienceMs);
        const QList<QJsonObject> sent = runsOf(QStringLiteral("Open the camera"));
        QCOMPARE(sent.size(), farm->readyCount());
        for (const QJsonObject &b : sent) {
            QCOMPARE(b["task"].toString(), QStringLiteral("Open the camera"));
            QCOMPARE(b["dry_run"].toBool(), true);
        }
    }

    // Under fleet scope a pin asks every phone once and reports in one
    // bubble; the phone whose request failed has an amber trace.
    void fleetPin() {
        auto view = open();
        AgentPageModel &m = view->model();
        QTRY_VERIFY_WITH_TIMEOUT(!m.device().isEmpty(), test::kPatienceMs);
        const QList<DeviceInfo> fleet = farm->devices();
        QTest::mouseClick(view->fleetScopeButton(), Qt::LeftButton);
        QVERIFY(m.fleetScopeAll());
        QCOMPARE(fault({{"path", "devices/" + fleet[1].key + "/roam/pin"}, {"status", 500}, {"count", 1}}), 200);
        QTest::mouseClick(view->runner()->quickChips().first(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m.activeMessages().size(), 2, test::kPatienceMs);
        // One each; the farm answers the faulted one before it counts requests.
        for (qsizetype i = 0; i < fleet.size(); ++i)
            QCOMPARE(paths().count(QStringLiteral("devices/") + fleet[i].key + QStringLiteral("/roam/pin")), i == 1 ? 0 : 1);
        const ChatBubbleMessage reply = m.activeMessages().last();
        QCOMPARE(reply.toolTraces.size(), fleet.size());
        QCOMPARE(reply.toolTraces[1].isSuccess, false);
        QCOMPARE(reply.toolTraces[0].isSuccess, true);
        QTRY_COMPARE_WITH_TIMEOUT(view->runner()->bubbleRows().size(), 2, test::kPatienceMs);
        const QList<LiveDot *> dots = view->runner()->bubbleRows().last()->findChildren<LiveDot *>();
        QCOMPARE(dots.size(), fleet.size());
        QCOMPARE(dots[1]->color(), Theme::amber);
        QCOMPARE(dots[0]->color(), Theme::phosphor);
    }

    // Approvals of two phones are listed with their names; each button
    // answers its own call.
    void approvalsOfTwoPhones() {
        auto view = open();
        AgentPageModel &m = view->model();
        QTRY_VERIFY_WITH_TIMEOUT(!m.device().isEmpty(), test::kPatienceMs);
        const QList<DeviceInfo> fleet = farm->devices();
        for (int i : {0, 2})
            QCOMPARE(sim.post(QStringLiteral("agent/run"), {{"device", fleet[i].name}, {"task", "Tap around " + QString::number(i)},
                                                           {"dry_run", false}, {"approve", true}}),
                     200);
        ApprovalBanner *banner = view->runner()->approvalBanner();
        QTRY_COMPARE_WITH_TIMEOUT(banner->approveButtons().size(), 2, test::kPatienceMs);
        QVERIFY(banner->isVisible());
        QStringList names;
        for (QLabel *l : banner->findChildren<QLabel *>(QStringLiteral("device")))
            names << l->text();
        names.sort();
        QStringList expected{fleet[0].name, fleet[2].name};
        expected.sort();
        QCOMPARE(names, expected);
        const QList<PendingApproval> calls = banner->pending();
        // The operator reads the calls a moment before answering.
        clock.advance(SteadyPress::moment.count());
        QTest::mouseClick(banner->noButtons().at(1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!a.sent(QStringLiteral("agent/pending/") + calls[1].id).isEmpty(), test::kPatienceMs);
        QCOMPARE(a.sent(QStringLiteral("agent/pending/") + calls[1].id).last(), (QJsonObject{{"approve", false}}));
        clock.advance(SteadyPress::moment.count());
        QTest::mouseClick(banner->approveButtons().at(0), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!a.sent(QStringLiteral("agent/pending/") + calls[0].id).isEmpty(), test::kPatienceMs);
        QCOMPARE(a.sent(QStringLiteral("agent/pending/") + calls[0].id).last(), (QJsonObject{{"approve", true}}));
    }

    // The library: Save through the sheet (twice pressed, stored once), Run,
    // a one-shot in five minutes, a repeat and a button trigger, and a fired
    // one-shot.
    void library() {
        auto view = open();
        AgentPageModel &m = view->model();
        QTRY_VERIFY_WITH_TIMEOUT(!m.device().isEmpty(), test::kPatienceMs);
        AgentPageRunner *r = view->runner();
        QTest::mouseClick(view->libraryToggle(), Qt::LeftButton);
        QVERIFY(view->library()->isVisible());
        const qsizetype tasksBefore = m.tasks().size();

        r->promptField()->setText(QStringLiteral("  Open Mail and archive newsletters\n"));
        QTest::mouseClick(r->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view->saveSheet() && view->saveSheet()->isVisible(), test::kPatienceMs);
        SaveTaskSheet *sheet = view->saveSheet();
        QVERIFY(!sheet->saveButton()->isEnabled());
        QTest::keyClicks(sheet->nameField(), QStringLiteral("  Inbox zero "));
        QVERIFY(sheet->saveButton()->isEnabled());
        QTest::keyClick(sheet->nameField(), Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(sheet->nameField(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!view->saveSheet(), test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(m.tasks().size(), tasksBefore + 1, test::kPatienceMs);
        QList<QJsonObject> saves;
        for (const QJsonObject &b : a.sent(QStringLiteral("tasks")))
            if (b.contains("name"))
                saves << b;
        QCOMPARE(saves, (QList<QJsonObject>{
                            {{"name", "Inbox zero"}, {"kind", "nl"}, {"body", "  Open Mail and archive newsletters\n"}}}));
        QCOMPARE(view->libraryToggleLabel()->text(),
                 QStringLiteral("Hide Saved Tasks (") + QString::number(tasksBefore + 1) + ")");

        TaskCard *card = view->library()->cards().last();
        const qint64 id = card->task().id;
        clock.advance(SteadyPress::moment.count());
        QTest::mouseClick(card->runButton(), Qt::LeftButton);
        const QString runPath = QStringLiteral("tasks/") + QString::number(id) + QStringLiteral("/run");
        QTRY_VERIFY_WITH_TIMEOUT(!a.sent(runPath).isEmpty(), test::kPatienceMs);
        QCOMPARE(a.sent(runPath).last(), (QJsonObject{{"device", m.device()}}));

        // The trigger requests, without the library's reloads.
        auto created = [&] {
            QList<QJsonObject> out;
            for (const QJsonObject &b : a.sent(QStringLiteral("triggers")))
                if (b.contains("kind"))
                    out << b;
            return out;
        };
        auto triggerBody = [&] { return created().last(); };
        const qsizetype triggersBefore = created().size();
        QTest::mouseClick(card->scheduleButton(), Qt::LeftButton);
        QVERIFY(card->popover());
        QTest::keyClick(card->popover(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!card->scheduling(), test::kPatienceMs);
        QCOMPARE(created().size(), triggersBefore + 1);
        QCOMPARE(triggerBody()["kind"].toString(), QStringLiteral("schedule"));
        QCOMPARE(triggerBody()["when_spec"].toDouble(), clock.epochSeconds() + 300);

        card = view->library()->cards().last();
        QTest::mouseClick(card->scheduleButton(), Qt::LeftButton);
        card->popover()->setRecurring(true);
        QTest::mouseClick(card->popover()->createButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!card->scheduling(), test::kPatienceMs);
        QCOMPARE(triggerBody(), (QJsonObject{{"task_id", id}, {"kind", "cron"}, {"when_spec", 300}}));

        card = view->library()->cards().last();
        QTest::mouseClick(card->buttonButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(created().size(), triggersBefore + 3, test::kPatienceMs);
        QCOMPARE(triggerBody(), (QJsonObject{{"task_id", id}, {"kind", "button"}}));
        QTRY_COMPARE_WITH_TIMEOUT(m.triggersFor(id).size(), 3, test::kPatienceMs);
        auto chipTexts = [&] {
            QStringList texts;
            for (QLabel *l : view->library()->cards().last()->chipLabels())
                texts << l->text();
            return texts;
        };
        QCOMPARE(chipTexts(), (QStringList{"one-shot", "every 5m", "button"}));

        // The farm fires the one-shot; the next load shows it fired.
        QCOMPARE(sim.post(QStringLiteral("triggers/") + QString::number(m.triggersFor(id).first().id) + "/fire", {}),
                 200);
        QTest::mouseClick(view->library()->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(chipTexts().first(), QStringLiteral("fired"), test::kPatienceMs);
    }
};

// A farm without phones: nothing is sent for a phone that does not exist.
class AgentPageEmptyFarmTest : public QObject {
    Q_OBJECT

    AgentSim a;

private Q_SLOTS:
    void noPhoneNoRequest() {
        QVERIFY(a.start(0));
        AgentView view(AgentPageModel::create(*a.farm, Clock::system(), Sleeper::system()));
        view.resize(1100, 760);
        view.show();
        AgentPageRunner *r = view.runner();
        QVERIFY(r->noDevicesLabel()->isVisible());
        QCOMPARE(view.singleScopeButton()->text(), QStringLiteral("Single Phone"));
        QCOMPARE(view.fleetScopeButton()->text(), QStringLiteral("All Phones (0)"));
        QTest::mouseClick(r->quickChips().first(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view.model().activeMessages().size(), 2, test::kPatienceMs);
        QCOMPARE(view.model().activeMessages().last().bodyText, QStringLiteral("No phone is chosen."));
        for (const QJsonValue &req : a.sim.get(QStringLiteral("_sim/requests")).object().value("requests").toArray()) {
            QVERIFY(!req["path"].toString().contains(QLatin1String("farm-01")));
            QVERIFY(req["path"].toString() != QLatin1String("agent/run"));
        }
        a.farm.reset();
    }
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        AgentPageFarmTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        AgentPageEmptyFarmTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "AgentPageFarmTest.moc"
