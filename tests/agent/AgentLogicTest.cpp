// The agent panel's pure parts: the run phase and its pill, the step line
// texts, the bubbles each kind of line produces, the keyed step feed, and
// the run tracking's reading of the log.
#include "agent/AgentRunTracker.h"
#include "agent/ChatBubbleRow.h"
#include "agent/PanelReplies.h"
#include "agent/RunPhase.h"
#include "agent/RunPhasePill.h"
#include "agent/StepFeed.h"
#include "agent/StepRow.h"
#include "core/Clock.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"

#include <QLabel>
#include <QTest>

using namespace tovrel;

// Checks the panel's logic and widgets on hand-built log lines, with no scripted server and with
// times passed in as numbers. Table tests come in pairs: a slot ending in _data fills rows, and
// the slot it is named after runs once per row and fetches each column by name, so names and types
// must agree in both. The metatype declarations let steps, bubbles and phases travel in those
// columns. Log lines come from two builders: steps() fills the fields directly for phase and
// tracker tests, while numbered() goes through AgentStep::from for row and feed tests, where ids
// matter.
Q_DECLARE_METATYPE(tovrel::AgentStep)
Q_DECLARE_METATYPE(tovrel::ChatBubbleMessage)
Q_DECLARE_METATYPE(tovrel::RunPhase)

namespace {

// Shorthand for one log line in a table. The two pointers default to null, so {190, "macro_skip"}
// has neither run id nor reason. A reason without a run id needs nullptr in between, as in {100,
// "macro_end", nullptr, "error"}.
struct S {
    double ts;
    const char *event;
    const char *runId = nullptr;
    const char *reason = nullptr;
};

// Fills the step by hand, so tool, tokens, cost and step number are left as a new AgentStep has
// them; a test that needs a cost sets it on the list afterwards.
AgentStep step(const S &s) {
    AgentStep a;
    a.ts = s.ts;
    a.event = QString::fromLatin1(s.event);
    a.level = QStringLiteral("info");
    if (s.runId)
        a.runId = QString::fromLatin1(s.runId);
    if (s.reason)
        a.reason = QString::fromLatin1(s.reason);
    // QString::number drops a trailing ".0", so a plan at 100 gets the id "100|plan|".
    // AgentStep::from writes "2000.0|agent_end|" for a whole second, so ids from the two builders
    // must not be compared with each other.
    a.id = QString::number(s.ts) + QLatin1Char('|') + a.event + QLatin1Char('|');
    a.raw = QStringLiteral("{\"event\":\"") + a.event + QStringLiteral("\"}");
    return a;
}

// Keeps the order written. The tables list their lines oldest first, as the tests expect a log to
// read.
QList<AgentStep> steps(std::initializer_list<S> list) {
    QList<AgentStep> out;
    for (const S &s : list)
        out.append(step(s));
    return out;
}

// Builds the step through AgentStep::from, so its id is the one the real mapping gives. The result
// is dereferenced at once, so the event must be one that from() accepts. Level, tool, reason and
// cost are not taken here; tests set them on the returned step.
AgentStep numbered(double ts, const QString &event, std::optional<qint64> n, const QString &raw = QString()) {
    LogLine line;
    line.ts = ts;
    line.event = event;
    line.step = n;
    // Without a raw text the event stands in, so two steps of different events also differ in
    // their raw line.
    line.raw = raw.isEmpty() ? event : raw;
    return *AgentStep::from(line);
}

// -1 stands for no phase.
int phaseCode(std::optional<RunPhase> p) { return p ? int(*p) : -1; }

} // namespace

// Holds no members: each test builds its own feed, tracker or widget, so a single test can be run
// alone and none depends on what an earlier one left behind.
class AgentLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test function, so the fonts are registered before
    // any pill, row or bubble is built.
    void initTestCase() { Theme::registerBundledFonts(); }

    // Pins the order in which the sources of a phase are asked: a request in flight first, then a
    // held run id, then a held post time, and only then whatever run the log shows. Each group of
    // rows differs from its neighbour in one input, so a failing row names the rule that moved.
    void runPhase_data() {
        QTest::addColumn<QList<AgentStep>>("log");
        QTest::addColumn<QString>("held");       // empty: none
        QTest::addColumn<double>("since");       // < 0: none
        QTest::addColumn<bool>("gate");
        QTest::addColumn<bool>("posting");
        QTest::addColumn<double>("now");
        QTest::addColumn<int>("expected");

        // Phases are stored as ints so that "no phase" can share the column as -1, the same code
        // phaseCode() gives for an empty optional.
        const int waiting = int(RunPhase::waiting), acting = int(RunPhase::acting), failed = int(RunPhase::failed),
                  unknown = int(RunPhase::unknown), none = -1;
        const auto failedRun = steps({{100, "agent_start", "r1"}, {110, "agent_end", "r1", "error"}});

        QTest::newRow("posting, empty log") << QList<AgentStep>() << "" << -1.0 << false << true << 200.0 << waiting;
        QTest::newRow("posting, held id") << steps({{100, "plan", "r1"}}) << "r1" << -1.0 << false << true << 200.0 << waiting;
        QTest::newRow("posting over a failed run") << failedRun << "" << -1.0 << false << true << 200.0 << waiting;
        // Only lines of the held run count: the plan belongs to r2, so r1 has shown nothing yet
        // and is still waiting.
        QTest::newRow("held id, no line of it") << steps({{100, "plan", "r2"}}) << "r1" << -1.0 << false << false << 200.0 << waiting;
        // The newest line sets the age: 220 - 100.1 = 119.9 s is still acting, though the start
        // line alone is 120 s old. The next row has only that start line, and 220 - 100 = 120 s is
        // already unknown, so the limit itself counts as stale.
        QTest::newRow("held id, 119.9 s old") << steps({{100, "agent_start", "r1"}, {100.1, "plan", "r1"}}) << "r1" << -1.0 << false << false << 220.0 << acting;
        QTest::newRow("held id, exactly 120 s old") << steps({{100, "agent_start", "r1"}}) << "r1" << -1.0 << false << false << 220.0 << unknown;
        // At 400 - 100 = 300 s the run would be unknown, but an open approval gate explains the
        // silence and keeps it at waiting.
        QTest::newRow("held id, 300 s old, gate") << steps({{100, "agent_start", "r1"}}) << "r1" << -1.0 << true << false << 400.0 << waiting;
        QTest::newRow("held id ended with error") << failedRun << "r1" << -1.0 << false << false << 200.0 << failed;
        QTest::newRow("held id ended otherwise") << steps({{100, "agent_start", "r1"}, {110, "agent_end", "r1", "done"}}) << "r1" << -1.0 << false << false << 200.0 << none;
        QTest::newRow("held id ended, no reason") << steps({{100, "agent_start", "r1"}, {110, "agent_end", "r1"}}) << "r1" << -1.0 << false << false << 200.0 << none;
        // Same error end as the failed row above, but a later line follows it, and the failure is
        // no longer shown.
        QTest::newRow("held id ended, a later line") << steps({{100, "agent_start", "r1"}, {110, "agent_end", "r1", "error"}, {120, "plan"}}) << "r1" << -1.0 << false << false << 200.0 << none;
        // By post time alone the r2 line at 1000 would count and give acting. The held id r1 is
        // asked first and has no line, so the answer is waiting.
        QTest::newRow("held id wins over post time") << steps({{1000, "plan", "r2"}}) << "r1" << 1000.0 << false << false << 1010.0 << waiting;
        // The post time is an inclusive lower bound: a line at 1000.0 belongs to the run, while
        // the next row's line at 999.999 is left out and the phase stays waiting.
        QTest::newRow("post time: line at it counts") << steps({{1000.0, "plan"}}) << "" << 1000.0 << false << false << 1010.0 << acting;
        QTest::newRow("post time: earlier line does not") << steps({{999.999, "plan"}}) << "" << 1000.0 << false << false << 1010.0 << waiting;
        QTest::newRow("post time: ended with error") << steps({{999, "plan"}, {1001, "macro_end", nullptr, "error"}}) << "" << 1000.0 << false << false << 1010.0 << failed;
        QTest::newRow("nothing held, empty") << QList<AgentStep>() << "" << -1.0 << false << false << 200.0 << none;
        QTest::newRow("active run, 5 s") << steps({{100, "agent_start", "r1"}, {195, "plan"}}) << "" << -1.0 << false << false << 200.0 << acting;
        QTest::newRow("active run, 200 s") << steps({{0, "agent_start", "r1"}, {0, "plan"}}) << "" << -1.0 << false << false << 200.0 << unknown;
        QTest::newRow("active run, gate") << steps({{0, "agent_start", "r1"}, {0, "plan"}}) << "" << -1.0 << true << false << 200.0 << waiting;
        QTest::newRow("only macro_end error") << steps({{100, "macro_end", nullptr, "error"}}) << "" << -1.0 << false << false << 200.0 << failed;
        QTest::newRow("only macro_skip, 10 s") << steps({{190, "macro_skip"}}) << "" << -1.0 << false << false << 200.0 << acting;
        // The error end names no run, so it cannot close r1, which has a start in view: the phase
        // is acting and not failed. In the next row the newest line is 200 - 10 = 190 s old, past
        // the 120 s limit, so the same open run reads as unknown.
        QTest::newRow("end without run id keeps the run") << steps({{100, "agent_start", "r1"}, {190, "agent_end", nullptr, "error"}}) << "" << -1.0 << false << false << 200.0 << acting;
        QTest::newRow("end without run id, stale") << steps({{0, "agent_start", "r1"}, {10, "agent_end"}}) << "" << -1.0 << false << false << 200.0 << unknown;
        // The reason is compared exactly, capitals included, so "Error" is an ordinary end and
        // leaves no phase.
        QTest::newRow("reason Error is not error") << steps({{100, "agent_end", "r1", "Error"}}) << "" << -1.0 << false << false << 200.0 << none;
        // The age is 200 - 500 = -300 s. A log clock ahead of the local one must not make a line
        // look stale.
        QTest::newRow("a line from the future is fresh") << steps({{500, "plan"}}) << "" << -1.0 << false << false << 200.0 << acting;
    }

    void runPhase() {
        QFETCH(QList<AgentStep>, log);
        QFETCH(QString, held);
        QFETCH(double, since);
        QFETCH(bool, gate);
        QFETCH(bool, posting);
        QFETCH(double, now);
        QFETCH(int, expected);
        const std::optional<QString> heldId = held.isEmpty() ? std::nullopt : std::optional<QString>(held);
        const std::optional<double> legacy = since < 0 ? std::nullopt : std::optional<double>(since);
        QCOMPARE(phaseCode(RunPhases::agent(log, heldId, legacy, gate, posting, now)), expected);
    }

    void pill_data() {
        QTest::addColumn<RunPhase>("phase");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("waiting") << RunPhase::waiting << "clock" << Theme::restarting << "waiting";
        QTest::newRow("acting") << RunPhase::acting << "bolt.fill" << Theme::busy << "acting";
        QTest::newRow("failed") << RunPhase::failed << "exclamationmark.triangle.fill" << Theme::quarantined << "failed";
        QTest::newRow("unknown") << RunPhase::unknown << "circle.dashed" << Theme::textSecondary << "unknown";
    }

    // Checks the static look-ups and then a live pill, whose tooltip and accessible name must
    // follow a change of phase.
    void pill() {
        QFETCH(RunPhase, phase);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QCOMPARE(RunPhases::symbol(phase), symbol);
        QCOMPARE(RunPhases::color(phase), color);
        QCOMPARE(RunPhases::displayName(phase), text);
        // Starts the pill in a phase other than the one under test. If both were the same, the
        // texts set by the constructor would pass the checks even if setPhase() did nothing.
        RunPhasePill pill(phase == RunPhase::waiting ? RunPhase::unknown : RunPhase::waiting);
        pill.setPhase(phase);
        QCOMPARE(pill.accessibleName(), QStringLiteral("run ") + text);
        QCOMPARE(pill.toolTip(), QStringLiteral("Run phase: ") + text + QLatin1Char('.'));
    }

    // The label joins the event, tool or reason, tokens and cost with " · " and leaves out absent
    // parts. An action that has a tool shows only that tool. The accessible text puts "step N, "
    // in front when there is a number; the number column shows "·" when there is none.
    void stepLine_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("tool");     // empty: none
        QTest::addColumn<QString>("reason");   // empty: none
        QTest::addColumn<qint64>("tokens");    // < 0: none
        QTest::addColumn<double>("cost");      // < 0: none
        QTest::addColumn<qint64>("number");    // < 0: none
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("accessible");
        QTest::addColumn<QString>("numberText");

        QTest::newRow("action with a tool drops the cost") << "action" << "tap" << "" << qint64(900) << 0.002 << qint64(3)
                                                           << "action · tap" << "step 3, action · tap" << "3";
        // Costs are written with four decimals, so 0.01234 becomes $0.0123, and 1500 tokens become
        // 1.5k.
        QTest::newRow("end with everything") << "agent_end" << "" << "done" << qint64(1500) << 0.01234 << qint64(-1)
                                             << "agent_end · done · 1.5k tok · $0.0123" << "agent_end · done · 1.5k tok · $0.0123" << "·";
        // 999 is the last count written in full; the row with 1000 tokens below shows the switch
        // to 1.0k.
        QTest::newRow("999 tokens") << "agent_end" << "" << "" << qint64(999) << -1.0 << qint64(-1)
                                    << "agent_end · 999 tok" << "agent_end · 999 tok" << "·";
        QTest::newRow("nothing to add") << "plan" << "" << "" << qint64(-1) << -1.0 << qint64(2)
                                        << "plan" << "step 2, plan" << "2";
        QTest::newRow("action without a tool") << "action" << "" << "" << qint64(-1) << 0.5 << qint64(-1)
                                               << "action · $0.5000" << "action · $0.5000" << "·";
        // Without a tool an action is treated like other events, so tokens and cost come back into
        // its label.
        QTest::newRow("action without a tool, tokens and cost") << "action" << "" << "" << qint64(1500) << 0.0123
                                                                << qint64(-1) << "action · 1.5k tok · $0.0123"
                                                                << "action · 1.5k tok · $0.0123" << "·";
        QTest::newRow("plan with a reason only") << "plan" << "" << "tap the bell" << qint64(-1) << -1.0 << qint64(4)
                                                 << "plan · tap the bell" << "step 4, plan · tap the bell" << "4";
        QTest::newRow("done alone") << "done" << "" << "" << qint64(-1) << -1.0 << qint64(-1) << "done" << "done"
                                    << "·";
        // A cost of 0.0 is a known cost and is shown as $0.0000; only an absent one is dropped.
        // That is why the table marks absence with a negative number.
        QTest::newRow("1000 tokens and a free run") << "agent_end" << "" << "" << qint64(1000) << 0.0 << qint64(-1)
                                                    << "agent_end · 1.0k tok · $0.0000"
                                                    << "agent_end · 1.0k tok · $0.0000" << "·";
    }

    // Compares the static texts and the built row with the same expected values, so the widget
    // cannot drift from the functions that produce its text.
    void stepLine() {
        QFETCH(QString, event);
        QFETCH(QString, tool);
        QFETCH(QString, reason);
        QFETCH(qint64, tokens);
        QFETCH(double, cost);
        QFETCH(qint64, number);
        QFETCH(QString, label);
        QFETCH(QString, accessible);
        QFETCH(QString, numberText);
        AgentStep s = numbered(1000, event, number < 0 ? std::nullopt : std::optional<qint64>(number));
        if (!tool.isEmpty())
            s.tool = tool;
        if (!reason.isEmpty())
            s.reason = reason;
        // Zero passes this test on purpose, here and for the cost below: it is a value to show,
        // not a missing one.
        if (tokens >= 0)
            s.tokens = tokens;
        if (cost >= 0)
            s.cost = cost;
        QCOMPARE(StepRow::label(s), label);
        QCOMPARE(StepRow::accessibleLabel(s), accessible);
        StepRow row(s);
        QCOMPARE(row.textLabel()->text(), label);
        QCOMPARE(row.numberLabel()->text(), numberText);
        QCOMPARE(row.accessibleName(), accessible);
    }

    // Levels match by exact spelling: only "error" and "warn" have a colour of their own, and
    // everything else, "ERROR" and "warning" included, falls back to the secondary text colour.
    void stepLineColourAndTooltip_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QColor>("color");
        QTest::newRow("error") << "error" << Theme::quarantined;
        QTest::newRow("warn") << "warn" << Theme::restarting;
        QTest::newRow("info") << "info" << Theme::textSecondary;
        QTest::newRow("anything else") << "Error" << Theme::textSecondary;
        QTest::newRow("warning is not warn") << "warning" << Theme::textSecondary;
        QTest::newRow("capitals") << "ERROR" << Theme::textSecondary;
    }

    void stepLineColourAndTooltip() {
        QFETCH(QString, level);
        QFETCH(QColor, color);
        // The raw line carries both a tag and an ampersand, so the tooltip check below sees
        // whether each is escaped. The level is set afterwards because numbered() does not take
        // one.
        AgentStep s = numbered(1000, QStringLiteral("action"), 1, QStringLiteral("{\"reason\":\"<b>x</b> & y\"}"));
        s.level = level;
        StepRow row(s);
        QCOMPARE(row.textLabel()->palette().color(QPalette::WindowText), color);
        // The daemon's raw line shows as written, markup and all.
        QVERIFY(row.toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));
        QCOMPARE(row.textLabel()->textFormat(), Qt::PlainText);
    }

    // Each row calls one PanelReplies builder and lists what the bubble must hold. In the refused
    // rows the body reads as in the accepted ones, and only the trace's success flag differs.
    // Coordinates have four decimals, so -74.003 is shown as -74.0030.
    void replies_data() {
        QTest::addColumn<ChatBubbleMessage>("bubble");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("success");

        const QString p = QStringLiteral("Pixel 7");
        QTest::newRow("pin") << PanelReplies::pinned(p, "SoHo · NYC", 40.7233, -74.003, true, 1)
                             << "Teleported Pixel 7 to SoHo · NYC (40.7233, -74.0030)." << "mappin.and.ellipse"
                             << "roam_pin · Pixel 7" << "SoHo · NYC (40.7233, -74.0030)" << true;
        QTest::newRow("pin refused") << PanelReplies::pinned(p, "SoHo · NYC", 40.7233, -74.003, false, 1)
                                     << "Teleported Pixel 7 to SoHo · NYC (40.7233, -74.0030)." << "mappin.and.ellipse"
                                     << "roam_pin · Pixel 7" << "SoHo · NYC (40.7233, -74.0030)" << false;
        QTest::newRow("walk") << PanelReplies::walking(p, "Brickell · MIA", true, 1)
                              << "Started street walking route on Pixel 7 in Brickell · MIA at 4.8 km/h." << "figure.walk"
                              << "roam_route · Pixel 7" << "Brickell · MIA · 4.8 km/h" << true;
        QTest::newRow("scatter") << PanelReplies::scattered(p, "SoHo · NYC", 450, true, 1)
                                 << "Scattered fleet across SoHo · NYC (450m radius)." << "sparkles" << "roam_scatter"
                                 << "SoHo · NYC · 450m" << true;
        // The radius is cut to whole metres, not rounded: 450.9 shows as 450m.
        QTest::newRow("scatter refused") << PanelReplies::scattered(p, "SoHo · NYC", 450.9, false, 1)
                                         << "Scattered fleet across SoHo · NYC (450m radius)." << "sparkles" << "roam_scatter"
                                         << "SoHo · NYC · 450m" << false;
        QTest::newRow("restore") << PanelReplies::restored(p, true, 1) << "Restored real hardware GPS on Pixel 7."
                                 << "location.slash.fill" << "roam_restore · Pixel 7" << "Real hardware GPS active" << true;
        QTest::newRow("restore refused") << PanelReplies::restored(p, false, 1) << "Restored real hardware GPS on Pixel 7."
                                         << "location.slash.fill" << "roam_restore · Pixel 7" << "Real hardware GPS active" << false;
        QTest::newRow("status") << PanelReplies::gpsStatus(p, "Real GPS", 1) << "Live GPS status for Pixel 7: Real GPS."
                                << "location.north.line.fill" << "Pixel 7 GPS" << "Real GPS" << true;
        // A reply that says nothing about ok counts as a success; only an explicit false, as in
        // the next row, marks the trace as failed.
        QTest::newRow("chat, ok absent") << PanelReplies::chatReply(p, "<i>Sure</i>", std::nullopt, 1) << "<i>Sure</i>"
                                         << "sparkles" << "chat_dispatch · Pixel 7" << "Executed via farm assistant" << true;
        QTest::newRow("chat, ok false") << PanelReplies::chatReply(p, "No.", false, 1) << "No." << "sparkles"
                                        << "chat_dispatch · Pixel 7" << "Executed via farm assistant" << false;
        QTest::newRow("dry run") << PanelReplies::agentRun(p, "Open Instagram", true, std::nullopt, 1)
                                 << "Dispatched dry-run plan on Pixel 7: \"Open Instagram\"." << "wand.and.rays"
                                 << "agent_run · Pixel 7" << "Dry Run" << true;
        // A run has no success flag of its own: an error text makes the trace fail, and its
        // absence, as in the dry run above, makes it pass. The flag before it picks the dry-run or
        // live wording.
        QTest::newRow("live run refused") << PanelReplies::agentRun(p, "Open Instagram", false, QString("busy"), 1)
                                          << "Dispatched autonomous vision task on Pixel 7: \"Open Instagram\"."
                                          << "wand.and.rays" << "agent_run · Pixel 7" << "Live Execution" << false;
    }

    // Checks what the agent bubbles have in common, such as the id prefix, the model label and a
    // single trace, next to each row's own texts.
    void replies() {
        QFETCH(ChatBubbleMessage, bubble);
        QFETCH(QString, body);
        QFETCH(QString, symbol);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        QFETCH(bool, success);
        QVERIFY(!bubble.isUser);
        QVERIFY(bubble.id.startsWith(QStringLiteral("a-")));
        QCOMPARE(bubble.bodyText, body);
        QCOMPARE(bubble.modelLabel, QStringLiteral("Farm Default"));
        QCOMPARE(bubble.toolTraces.size(), 1);
        const ChatToolTrace &t = bubble.toolTraces.first();
        QVERIFY(t.id.startsWith(QStringLiteral("tr-")));
        // The prefix "tr-" takes three characters, which leaves six for the part that tells traces
        // apart.
        QCOMPARE(t.id.size(), 9);
        QCOMPARE(t.symbolName, symbol);
        QCOMPARE(t.summaryText, summary);
        QCOMPARE(t.detailText, detail);
        QCOMPARE(t.isSuccess, success);

        // The bubble on screen: operator text stays text, the trace takes
        // its colour from the outcome.
        ChatBubbleRow row(bubble);
        QCOMPARE(row.bodyLabel()->text(), body);
        QCOMPARE(row.bodyLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(ChatBubbleRow::traceColor(success), success ? Theme::phosphor : Theme::amber);
    }

    // Two bubbles made from identical arguments must still get different ids, since
    // AgentChatModel::useInComposer picks a bubble by its id. The operator's own bubble has no
    // trace and no button to copy it back.
    void userBubble() {
        const ChatBubbleMessage a = PanelReplies::user(QStringLiteral("hi"), QStringLiteral("Pixel 7"), 5);
        const ChatBubbleMessage b = PanelReplies::user(QStringLiteral("hi"), QStringLiteral("Pixel 7"), 5);
        QVERIFY(a.isUser);
        QVERIFY(a.id.startsWith(QStringLiteral("u-")));
        QVERIFY(a.id != b.id);
        QVERIFY(a.toolTraces.isEmpty());
        ChatBubbleRow row(a);
        QVERIFY(!row.useButton());
    }

    // A feed given a longer, shifted, equal or reordered list touches only
    // what changed, and keeps every other row widget as it was.
    void stepFeedKeepsRows() {
        QList<AgentStep> list;
        for (int i = 0; i < 6; ++i)
            list.append(numbered(1000 + i, QStringLiteral("action"), i));
        // setSteps() returns how many rows it had to touch, so the first fill of six gives 6 and
        // the same list again gives 0. The row pointers kept in `before` show that the widgets
        // themselves survive, not just equal copies.
        StepFeed feed;
        QCOMPARE(feed.setSteps(list), 6);
        QList<StepRow *> before;
        for (int i = 0; i < feed.rowCount(); ++i)
            before.append(feed.row(i));

        QCOMPARE(feed.setSteps(list), 0);

        QList<AgentStep> grown = list;
        grown.append(numbered(2000, QStringLiteral("agent_end"), std::nullopt));
        QCOMPARE(feed.setSteps(grown), 1);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(feed.row(i), before[i]);
        // The id is time, event and step number joined by bars; the last part is empty because
        // this line has no number.
        QCOMPARE(*feed.lastId(), QStringLiteral("2000.0|agent_end|"));

        // Dropping the oldest line and adding a new one is what a sliding log window does: one
        // removal and one insertion make 2. The five remaining action rows move up by one place
        // and must be the same widgets.
        QList<AgentStep> shifted = grown.mid(1);
        shifted.append(numbered(2001, QStringLiteral("plan"), std::nullopt));
        QCOMPARE(feed.setSteps(shifted), 2);
        for (int i = 1; i < 6; ++i)
            QCOMPARE(feed.row(i - 1), before[i]);

        // The daemon rewrote one line: only that row is drawn again.
        QList<AgentStep> edited = shifted;
        // The raw text is not part of the id, so the feed has to compare contents as well as ids
        // to notice this change.
        edited[2].raw = QStringLiteral("changed");
        QCOMPARE(feed.setSteps(edited), 1);
        QCOMPARE(feed.row(2)->toolTip().contains(QStringLiteral("changed")), true);

        // Swapping two neighbours counts as one change, not two. The rows are then checked by id,
        // because which of the two widgets was moved is left open.
        QList<AgentStep> swapped = edited;
        swapped.swapItemsAt(0, 1);
        QCOMPARE(feed.setSteps(swapped), 1);
        QCOMPARE(feed.row(0)->step().id, swapped[0].id);
        QCOMPARE(feed.row(1)->step().id, swapped[1].id);
    }

    void stepFeedShowsEqualIds() {
        // Two lines with the same time, event and number: both are shown.
        const AgentStep a = numbered(1000, QStringLiteral("action"), 1, QStringLiteral("first"));
        // Only the raw text differs, and the id ignores it. A feed that looked rows up by id alone
        // would lose one line or show the same one twice.
        const AgentStep b = numbered(1000, QStringLiteral("action"), 1, QStringLiteral("second"));
        QCOMPARE(a.id, b.id);
        StepFeed feed;
        QCOMPARE(feed.setSteps({a, b}), 2);
        QCOMPARE(feed.rowCount(), 2);
        QVERIFY(feed.row(0)->toolTip().contains(QStringLiteral("first")));
        QVERIFY(feed.row(1)->toolTip().contains(QStringLiteral("second")));
        StepRow *second = feed.row(1);
        // Adding a third line must not disturb the pair with equal ids: one row is touched, and
        // the second row stays the same widget.
        QCOMPARE(feed.setSteps({a, b, numbered(1001, QStringLiteral("done"), 2)}), 1);
        QCOMPARE(feed.row(1), second);
        // An empty list removes all three rows, counts each of them, and leaves no last id.
        QCOMPARE(feed.setSteps({}), 3);
        QVERIFY(!feed.lastId());
    }

    // What the log says about the held run, one poll after another.
    void reconcile() {
        FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        ManualClock clock;
        ManualSleeper sleeper(&clock);
        AgentRunTracker tracker(farm, clock, sleeper);
        QVERIFY(!tracker.runHeld());

        // A run another view started is adopted and blocks new runs.
        tracker.store(steps({{100, "agent_start", "r7"}, {101, "plan", "r7"}}));
        QCOMPARE(tracker.activeRunId(), std::optional<QString>(QStringLiteral("r7")));
        QVERIFY(tracker.runHeld());
        // An end line without the run id does not end it while its start is in view.
        tracker.store(steps({{100, "agent_start", "r7"}, {101, "agent_end"}}));
        QCOMPARE(tracker.activeRunId(), std::optional<QString>(QStringLiteral("r7")));
        // Once the start scrolled out of the window, the held id waits for its own end.
        tracker.store(steps({{101, "agent_end"}}));
        QCOMPARE(tracker.activeRunId(), std::optional<QString>(QStringLiteral("r7")));
        // The end without an id is still in the log and still ignored; the line that names r7 is
        // what frees the phone.
        tracker.store(steps({{101, "agent_end"}, {102, "agent_end", "r7", "done"}}));
        QVERIFY(!tracker.activeRunId());
        QVERIFY(!tracker.runHeld());
        // A newer run replaces the held one.
        tracker.store(steps({{100, "agent_start", "r7"}, {105, "macro_start", "m2"}}));
        // Neither run has an end in view, so the later start wins: m2 at 105 over r7 at 100. A
        // macro_start opens a run just as an agent_start does.
        QCOMPARE(tracker.activeRunId(), std::optional<QString>(QStringLiteral("m2")));
    }

    // The cost shown is that of the newest line in the current log that carries one.
    void lastRunCost() {
        FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        ManualClock clock;
        ManualSleeper sleeper(&clock);
        AgentRunTracker tracker(farm, clock, sleeper);
        QList<AgentStep> log = steps({{1, "agent_start", "a"}, {2, "agent_end", "a"}, {3, "agent_start", "b"},
                                      {4, "macro_end", "b"}, {5, "plan"}});
        // steps() sets no cost, so it is added by position: index 1 is the agent_end at 2 and
        // index 3 the macro_end at 4. The plan at 5 is newer but has no cost, so the line at 4 is
        // the answer.
        log[1].cost = 0.5;
        log[3].cost = 0.01234;
        tracker.store(log);
        QCOMPARE(tracker.lastRunCost()->ts, 4.0);
        // A log without any cost clears the answer; the earlier one is not remembered.
        tracker.store(steps({{5, "plan"}}));
        QVERIFY(!tracker.lastRunCost());
    }
};

// Supplies main() with a QApplication, which the widgets built above need. The class is declared
// in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(AgentLogicTest)
#include "AgentLogicTest.moc"
