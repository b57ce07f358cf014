// Screenshots of a phone window's agent drawers on a real (virtual) display
// against the farm simulator, under the build tree for a look by eye.
#include "AgentSim.h"

#include "agent/AgentChatModel.h"
#include "agent/AgentChatView.h"
#include "agent/AgentContextEditor.h"
#include "agent/AgentContextModel.h"
#include "agent/AgentPageLibrary.h"
#include "agent/AgentPageModel.h"
#include "agent/AgentPageRunner.h"
#include "agent/AgentView.h"
#include "agent/ApprovalBanner.h"
#include "agent/GrowingTextEdit.h"
#include "agent/RunPhasePill.h"
#include "agent/SaveTaskSheet.h"
#include "agent/SchedulePopover.h"
#include "agent/StepFeed.h"
#include "agent/TaskCard.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "support/Pasting.h"
#include "support/Patience.h"
#include "support/Screens.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

// Drives the agent panels of phone windows and the fleet agent page through typical states and
// writes a PNG of each. One simulator and one farm client serve all the tests, so chats, runs and
// contexts left by one test are there for the next. Each test sets up a state through the models,
// the widgets or the simulator's own endpoints, waits until the view shows it, then calls save().
// The checks cover only that the state was reached and that the picture was written and is dark;
// how it looks is left to the eye.
class AgentScreensTest : public QObject {
    Q_OBJECT

    AgentSim a;
    // Borrowed from a.farm: set once the simulator has started, and not to be used after
    // cleanupTestCase() resets the owner.
    FarmClient *farm = nullptr;
    QString shots;

    // The wait runs the event loop, so pending layout and painting are done before the grab. A
    // failed QVERIFY returns from this helper only: the test is marked failed, but its caller goes
    // on to the next step.
    void save(QWidget *widget, const QString &name) {
        QTest::qWait(200);
        const QImage image = widget->grab().toImage();
        const QString path = shots + QStringLiteral("/agent-") + name + QStringLiteral(".png");
        QVERIFY2(image.save(path), qPrintable(path));
        QVERIFY(isDark(image));
    }

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        // The tests index phones 0, 1 and 2, so three is the least that works; with fewer,
        // devices().at(2) in agentPage() would be out of range.
        QVERIFY(a.start(3));
        farm = a.farm.get();
        // TOVREL_BUILD_DIR must be set: without it the path becomes /screenshots at the root of
        // the file system.
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
    }
    // Destroys the client while the simulator, a member of the same struct, still exists.
    void cleanupTestCase() { a.farm.reset(); }

    // Bubbles of a few lines, a run that waits for approval, its steps and pill.
    void chatDrawer() {
        const DeviceInfo p = farm->devices().first();
        auto w = a.window(p, PhoneWindowDrawer::chatDrawer);
        AgentChatView *view = w->findChild<AgentChatView *>();
        QVERIFY(view);
        save(w.get(), QStringLiteral("chat-empty"));
        await(view->model().submitPanelChat(QStringLiteral("Teleport to SoHo, NYC")));
        await(view->model().submitPanelChat(QStringLiteral("Show live GPS status")));
        // Arms a single 500 for the chat path. It comes after both awaited messages, so neither of
        // them can use it up before the run button is clicked.
        QCOMPARE(a.sim.post(QStringLiteral("_sim/faults"), {{"path", "chat"}, {"status", 500}, {"count", 1}}), 200);
        // The run is to be a real one that asks first: dry run off and confirm on, both set before
        // the click, so that the approval banner has something to wait for.
        view->dryRunSwitch()->setChecked(false);
        view->confirmSwitch()->setChecked(true);
        view->promptField()->setText(QStringLiteral("Open Instagram and check notifications"));
        view->runButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(view->approvalBanner()->isVisible(), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(view->stepFeed()->rowCount() >= 2, test::kPatienceMs);
        QVERIFY(view->phasePill()->isVisible());
        view->promptField()->setText(QStringLiteral("Then open the camera"));
        save(w.get(), QStringLiteral("chat"));
        // Let the run go so the farm is quiet for the next window.
        QCOMPARE(a.sim.post(QStringLiteral("_sim/agent"), {{"end", p.key}}), 200);
        // A paste of megabytes, cut, with its note under the prompt.
        QTRY_VERIFY_WITH_TIMEOUT(view->promptField()->isEnabled(), test::kPatienceMs);
        view->promptField()->setText(QStringLiteral("Then open the camera: "));
        // A paste goes in at the cursor, so it is moved behind the text just set; the picture then
        // keeps the typed words in front of the pasted ones.
        view->promptField()->moveCursor(QTextCursor::End);
        pasteInto(view->promptField(), oneWord(4'000'000));
        // The note is the sign that the paste was cut; the length of the remaining text is not
        // checked.
        QVERIFY(!view->promptField()->note().isEmpty());
        save(w.get(), QStringLiteral("chat-paste-cut"));
    }

    void controlsDrawer() {
        const DeviceInfo p = farm->devices().at(1);
        DeviceContextRecord stored;
        stored.role = QStringLiteral("QA phone for the iOS build");
        stored.notes = QStringLiteral("Signed in to the staging accounts only.\nNever post to production.");
        stored.accounts = QList<DeviceAccount>{{"instagram", "qa.team"}, {"tiktok", "qa_team_2"}};
        // Stored before the window is opened, so the editor has a full record to load: a role, two
        // lines of notes and two accounts.
        QVERIFY(await(farm->saveDeviceContext(p.key, stored)).has_value());
        auto w = a.window(p, PhoneWindowDrawer::controlsDrawer);
        AgentContextEditor *card = w->findChild<AgentContextEditor *>();
        QVERIFY(card);
        // Edits start only once the stored record is in, so the picture shows a changed role
        // beside the stored notes and accounts.
        QTRY_VERIFY_WITH_TIMEOUT(card->model().loaded(), test::kPatienceMs);
        card->headerButton()->click();
        card->roleField()->setText(QStringLiteral("QA phone for the iOS 18 build"));
        save(w.get(), QStringLiteral("context"));
        // Pastes of megabytes, cut, with their notes under the fields.
        card->roleField()->moveCursor(QTextCursor::End);
        pasteInto(card->roleField(), oneWord(4'000'000));
        card->notesField()->moveCursor(QTextCursor::End);
        pasteInto(card->notesField(), oneWord(4'000'000));
        QVERIFY(!card->roleField()->note().isEmpty());
        QVERIFY(!card->notesField()->note().isEmpty());
        save(w.get(), QStringLiteral("context-paste-cut"));
    }

    // The fleet agent page: its welcome panel, a thread with traces, steps
    // and two phones' approvals, the library, the save sheet and the popover.
    void agentPage() {
        // Built by hand, since AgentSim::window() makes phone windows only; the same two Theme
        // calls are therefore repeated here.
        AgentView view(*farm);
        Theme::tovrelChrome(&view);
        Theme::pills(&view);
        view.resize(1280, 860);
        view.show();
        AgentPageModel &m = view.model();
        // Waits for the model to have a device before another one is chosen below.
        QTRY_VERIFY_WITH_TIMEOUT(!m.device().isEmpty(), test::kPatienceMs);
        // Another phone, whose log is quiet: the welcome panel shows.
        m.setDevice(farm->devices().at(2).name);
        QTRY_VERIFY_WITH_TIMEOUT(view.runner()->showsWelcome(), test::kPatienceMs);
        save(&view, QStringLiteral("page-welcome"));

        const DeviceInfo p = farm->devices().first();
        const DeviceInfo q = farm->devices().at(1);
        m.setDevice(p.name);
        // The first message goes out with the scope set to all phones, the second with it off
        // again, so the thread holds one of each.
        m.setFleetScopeAll(true);
        await(m.submitChatMessage(QStringLiteral("Teleport to SoHo, NYC")));
        m.setFleetScopeAll(false);
        await(m.submitChatMessage(QStringLiteral("Show live GPS status of all phones")));
        // Started at the simulator rather than through the page, one run for each phone. With
        // dry_run false and approve true both stop for approval, and the banner must then offer
        // two approve buttons although the page has only the first phone selected.
        for (const DeviceInfo &d : {p, q})
            QCOMPARE(a.sim.post(QStringLiteral("agent/run"), {{"device", d.name}, {"task", "Open Instagram and check notifications"},
                                                             {"dry_run", false}, {"approve", true}}),
                     200);
        QTRY_COMPARE_WITH_TIMEOUT(view.runner()->approvalBanner()->approveButtons().size(), 2, test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(view.runner()->stepFeed()->rowCount() >= 2, test::kPatienceMs);
        m.setPrompt(QStringLiteral("Then open the camera"));
        save(&view, QStringLiteral("page-thread"));

        m.setPrompt(QStringLiteral("Open Mail and archive every newsletter older than a week"));
        await(m.saveTaskNow(QStringLiteral("Inbox zero")));
        m.setPrompt(QStringLiteral("Open Instagram and check notifications"));
        await(m.saveTaskNow(QStringLiteral("Morning check")));
        // A copy, so it stays valid while the calls below may change the model's task list. All
        // three triggers go to this one task.
        const TaskInfo first = m.tasks().first();
        await(m.schedule(first, QStringLiteral("cron"), 3600));
        await(m.schedule(first, QStringLiteral("schedule"), 300));
        await(m.buttonTrigger(first));
        m.setShowSavedLibrary(true);
        // Compared with the model's own count instead of a fixed two, and both sides are read anew
        // on each try, so it waits until the cards have caught up.
        QTRY_COMPARE_WITH_TIMEOUT(view.library()->cards().size(), m.tasks().size(), test::kPatienceMs);
        save(&view, QStringLiteral("page-library"));

        m.setSaving(true);
        // The sheet may be null at first, so the pointer is tested before isVisible() on every
        // try.
        QTRY_VERIFY_WITH_TIMEOUT(view.saveSheet() && view.saveSheet()->isVisible(), test::kPatienceMs);
        QTest::keyClicks(view.saveSheet()->nameField(), QStringLiteral("Camera roll"));
        save(view.saveSheet(), QStringLiteral("page-save-sheet"));
        m.setSaving(false);

        TaskCard *card = view.library()->cards().first();
        card->openSchedule();
        QVERIFY(card->popover());
        card->popover()->setRecurring(true);
        card->popover()->setMinutes(90);
        save(card->popover(), QStringLiteral("page-schedule-popover"));
        // Closed, as the save sheet was before it, so that it doesn't stay open over the page for
        // the last picture.
        card->popover()->close();

        // A paste of megabytes into the composer, cut, with its note under
        // it, in a window of 1280 by 820.
        m.setShowSavedLibrary(false);
        view.resize(1280, 820);
        m.setPrompt(QStringLiteral("Then open the camera: "));
        // The prompt is set through the model but the paste goes into the widget, so the widget's
        // cursor must be moved to the end first.
        view.runner()->promptField()->moveCursor(QTextCursor::End);
        pasteInto(view.runner()->promptField(), oneWord(4'000'000));
        QVERIFY(!view.runner()->promptField()->note().isEmpty());
        save(&view, QStringLiteral("page-paste-cut"));
        // Ends both runs started above; they were started by device name but are ended by device
        // key.
        for (const DeviceInfo &d : {p, q})
            a.sim.post(QStringLiteral("_sim/agent"), {{"end", d.key}});
    }
};

// Supplies main() and runs the private slots in the order they are declared, which the shared
// simulator state follows. The .moc include below is needed because a Q_OBJECT class is defined in
// a source file.
QTEST_MAIN(AgentScreensTest)
#include "AgentScreensTest.moc"
