// The agent chat panel on screen (offscreen): its title and the enabling
// rules of the input, the header's read-out and Clear, the banner, the step
// box and the automatic scroll, and the bubbles' actions.
#include "AgentFixture.h"

#include "agent/AgentBits.h"
#include "agent/AgentChatModel.h"
#include "agent/AgentChatView.h"
#include "agent/AgentRunTracker.h"
#include "agent/ApprovalBanner.h"
#include "agent/ChatBubbleRow.h"
#include "agent/GrowingTextEdit.h"
#include "agent/RunPhasePill.h"
#include "agent/StepFeed.h"
#include "design/ElidingLabel.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "support/LayoutCheck.h"
#include "support/Pasting.h"
#include "support/Patience.h"
#include "support/WholeTextCopy.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace tovrel;
using namespace tovrel::test;

namespace {

AgentStep stepOf(const QJsonObject &o) {
    QJsonObject line = o;
    line.insert("device", "k1");
    return *AgentStep::from(*LogLine::parse(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))));
}

} // namespace

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

class AgentViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AgentFarm> f;

    // A panel on screen whose first polls have landed.
    std::unique_ptr<AgentChatView> panel(const QString &name) {
        auto view = std::make_unique<AgentChatView>(
            AgentChatModel::create(*f->farm, name, QStringLiteral("k1"), f->clock, f->sleeper));
        view->resize(460, 700);
        view->show();
        if (!name.isEmpty())
            settle([&] { return f->server.count("/logs/tail") >= 1 && f->sleeper.parked() >= 2; });
        return view;
    }

private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }
    void init() {
        f = std::make_unique<AgentFarm>();
        QVERIFY(f->start());
        f->server.setDefault("/logs/tail", AgentFarm::logLines({}));
        f->server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{}}}));
    }
    void cleanup() { f.reset(); }

    void withoutPhone() {
        auto view = panel(QString());
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("AI CHAT · PHONE"));
        QVERIFY(view->showsInvitation());
        QCOMPARE(view->invitationTitle()->text(), QStringLiteral("Waiting for this phone's info…"));
        QVERIFY(!view->suggestionChips().first()->isVisible());
        for (QWidget *w : {static_cast<QWidget *>(view->promptField()), static_cast<QWidget *>(view->dryRunSwitch()),
                           static_cast<QWidget *>(view->confirmSwitch()), static_cast<QWidget *>(view->runButton()),
                           static_cast<QWidget *>(view->quickChips().first())})
            QVERIFY(!w->isEnabled());
        QTest::qWait(30);
        QCOMPARE(f->server.count("/logs/tail"), 0);
    }

    // A phone named as one long word: the panel keeps its width, the title
    // ends in "…" with the whole name on hover, and the invitation wraps the
    // name anywhere, instead of either running past the panel's edge
    // mid-letter.
    void aLongNameKeepsToThePanel() {
        const QString name = QStringLiteral("iPhone 02 · HarborBenchLeftRackShelf1Charger2NextToTheEspressoMachine");
        auto view = panel(name);
        QCoreApplication::processEvents(); // the header settles
        // The panel keeps the width it was given: the name does not make
        // the header (and so the drawer it sits in) wider.
        QCOMPARE(view->width(), 460);
        const QStringList faults = LayoutCheck::faults(view.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        auto *title = qobject_cast<ElidingLabel *>(view->titleLabel());
        QVERIFY(title);
        QCOMPARE(title->fullText(), QStringLiteral("AI CHAT · ") + name.toUpper());
        QVERIFY(title->isElided());
        QVERIFY(LayoutCheck::tooltipHolds(title, title->fullText()));
        QVERIFY(view->invitationTitle()->text().contains(QLatin1Char('\n')));
        const auto squeezed = [](QString text) { return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')); };
        QCOMPARE(squeezed(view->invitationTitle()->text()), squeezed(QStringLiteral("Ask ") + name + QStringLiteral(" anything.")));
    }

    // Megabytes pasted or dropped into the prompt go in cut to its bound,
    // after what was typed, and the note under it says so; the window was
    // held for minutes by the whole of them.
    void megabytesIntoThePromptAreCut() {
        auto view = panel(QStringLiteral("iPhone 12"));
        GrowingTextEdit *prompt = view->promptField();
        QCOMPARE(prompt->mostCharacters(), kPromptCharacters);
        const QString fault = megabytesFault(prompt);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(view->model().prompt(), prompt->text());
        const QStringList faults = LayoutCheck::faults(view.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void enablingRules_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("field");   // field, chips, dry run switch
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("send");
        QTest::newRow("ready to send") << "Open Instagram" << false << false << true << true << true;
        QTest::newRow("blank line") << " \n " << false << false << true << true << false;
        QTest::newRow("dry run stops Confirm") << "x" << true << false << true << false << true;
        QTest::newRow("a run is held") << "x" << false << true << false << false << false;
    }

    void enablingRules() {
        QFETCH(QString, prompt);
        QFETCH(bool, dryRun);
        QFETCH(bool, held);
        QFETCH(bool, field);
        QFETCH(bool, confirm);
        QFETCH(bool, send);
        auto view = panel(QStringLiteral("iPhone 12"));
        AgentChatModel &m = view->model();
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("AI CHAT · IPHONE 12"));
        m.setApprove(true);
        view->dryRunSwitch()->setChecked(dryRun);
        view->promptField()->setText(prompt);
        QCOMPARE(m.prompt(), prompt);
        if (held)
            m.tracker().store({stepOf({{"ts", 1}, {"event", "agent_start"}, {"run_id", "r1"}})});
        QCOMPARE(view->promptField()->isEnabled(), field);
        QCOMPARE(view->quickChips().first()->isEnabled(), field);
        QCOMPARE(view->dryRunSwitch()->isEnabled(), field);
        QCOMPARE(view->confirmSwitch()->isEnabled(), confirm);
        QCOMPARE(view->runButton()->isEnabled(), send);
        // Disabled or not, Confirm keeps its value.
        QVERIFY(view->confirmSwitch()->isChecked());
        QVERIFY(m.approve());
        QCOMPARE(view->dryRunSwitch()->isChecked(), dryRun);
    }

    // The run error is read whole: the farm's reason with its cause on the
    // last of 62 lines shows in a line a few rows tall that scrolls to it,
    // and copies whole.
    void aRunErrorIsShownWhole() {
        QString error = QStringLiteral("The agent crashed:");
        for (int i = 1; i < 61; ++i)
            error += QStringLiteral("\n  at tool.tap step ") + QString::number(i);
        error += QStringLiteral("\nCaused by: WebDriverAgent is not running");
        QWidget box;
        box.setLayout(new QVBoxLayout);
        QWidget *line = nullptr;
        AgentBits::showRunError(&box, line, error);
        box.resize(420, 400);
        box.show();
        auto *text = line->findChild<WholeText *>(QStringLiteral("text"));
        const QString wrong = notShownWhole(text, error, Scrolls::yes);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(text->height() < 12 * QFontMetrics(text->view()->font()).lineSpacing());
        AgentBits::showRunError(&box, line, std::nullopt);
        QVERIFY(!line);
        QVERIFY(box.isHidden());
    }

    void returnSends() {
        auto view = panel(QStringLiteral("Pixel 7"));
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get(), kPatienceMs));
        view->promptField()->setFocus();
        view->promptField()->setText(QStringLiteral("   "));
        QTest::keyClick(view->promptField(), Qt::Key_Return);
        QTest::qWait(20);
        QVERIFY(view->model().chatMessages().isEmpty());
        // A chip still sends its own sentence while the line is blank.
        view->quickChips().first()->click();
        QVERIFY(settle([&] { return f->server.count("/devices/k1/roam/pin") == 1; }));
        QCOMPARE(view->model().prompt(), QStringLiteral("   "));

        view->promptField()->setText(QStringLiteral("Show live GPS status"));
        QTest::keyClick(view->promptField(), Qt::Key_Return);
        QVERIFY(settle([&] { return view->model().chatMessages().size() == 4; }));
        QCOMPARE(view->promptField()->text(), QString());
    }

    void readout_data() {
        QTest::addColumn<double>("cost");    // < 0: none
        QTest::addColumn<QString>("reason"); // empty: none
        QTest::addColumn<int>("tokens");     // < 0: none
        QTest::addColumn<QString>("text");   // empty: hidden
        QTest::addColumn<QString>("help");
        QTest::newRow("cost, reason and tokens") << 0.01234 << "done" << 1500 << "last run $0.0123" << "done · 1.5k tok";
        QTest::newRow("999 tokens") << 0.01234 << "" << 999 << "last run $0.0123" << "999 tok";
        QTest::newRow("cost alone") << 0.5 << "" << -1 << "last run $0.5000" << "";
        QTest::newRow("tokens without a cost") << -1.0 << "" << 1500 << "" << "";
    }

    void readout() {
        QFETCH(double, cost);
        QFETCH(QString, reason);
        QFETCH(int, tokens);
        QFETCH(QString, text);
        QFETCH(QString, help);
        QJsonObject end{{"ts", 1}, {"event", "agent_end"}, {"run_id", "r1"}};
        if (cost >= 0)
            end.insert("cost", cost);
        if (!reason.isEmpty())
            end.insert("reason", reason);
        if (tokens >= 0)
            end.insert("tokens", tokens);
        auto view = panel(QStringLiteral("Pixel 7"));
        view->model().tracker().store({stepOf({{"ts", 0}, {"event", "agent_start"}, {"run_id", "r1"}}), stepOf(end)});
        QCOMPARE(view->readoutLabel()->isVisible(), !text.isEmpty());
        if (text.isEmpty())
            return;
        QCOMPARE(view->readoutLabel()->text(), text);
        QCOMPARE(view->readoutLabel()->toolTip().isEmpty(), help.isEmpty());
        if (!help.isEmpty())
            QVERIFY(view->readoutLabel()->toolTip().contains(help));
    }

    void stepsAndScroll() {
        auto view = panel(QStringLiteral("Pixel 7"));
        QVERIFY(view->showsInvitation());
        QCOMPARE(view->invitationTitle()->text(), QStringLiteral("Ask Pixel 7 anything."));
        QSignalSpy follows(view.get(), &AgentChatView::followed);
        AgentRunTracker &t = view->model().tracker();
        const AgentStep start = stepOf({{"ts", 1}, {"event", "agent_start"}, {"run_id", "r1"}});
        const AgentStep act = stepOf({{"ts", 2}, {"event", "action"}, {"step", 1}, {"tool", "tap"}, {"run_id", "r1"}});
        // The steps the log first appears with do not scroll it.
        t.store({start});
        QVERIFY(!view->showsInvitation());
        QVERIFY(view->stepsBox()->isVisible());
        QCOMPARE(view->stepsHeading()->text(), QStringLiteral("VISION AGENT STEPS (1)"));
        QCOMPARE(follows.size(), 0);
        QCOMPARE(view->phasePill()->phase(), RunPhase::unknown);
        t.store({start});
        QCOMPARE(follows.size(), 0);
        t.store({start, act});
        QCOMPARE(follows.size(), 1);
        QCOMPARE(view->stepFeed()->rowCount(), 2);
        QCOMPARE(view->stepsHeading()->text(), QStringLiteral("VISION AGENT STEPS (2)"));
        // Fresh by the clock: the pill turns on the next poll, even an empty-handed one.
        f->clock.setEpoch(30);
        t.store({start, act});
        QCOMPARE(view->phasePill()->phase(), RunPhase::acting);
        QVERIFY(view->phasePill()->isVisible());
        QCOMPARE(follows.size(), 1);
    }

    // A read of the agent log that fails does not empty the trace: the steps
    // read before stay, the box says they are older and why the log could
    // not be had; a read that works again takes the notice away.
    void stepTraceThatCouldNotBeRead_data() {
        QTest::addColumn<FakeHttpReply>("failed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("lines is not a list") << FakeHttpReply::json(200, QJsonObject{{"lines", "none"}}) << "lines";
        QTest::newRow("HTTP 500") << FakeHttpReply::json(500, QJsonObject{{"error", "log rotating"}}) << "log rotating";
    }
    void stepTraceThatCouldNotBeRead() {
        QFETCH(FakeHttpReply, failed);
        QFETCH(QString, reason);
        const QJsonObject start{{"ts", 1}, {"event", "agent_start"}, {"device", "k1"}, {"run_id", "r1"}};
        const QJsonObject act{{"ts", 2}, {"event", "action"}, {"device", "k1"}, {"step", 1}, {"tool", "tap"},
                              {"run_id", "r1"}};
        const FakeHttpReply read = AgentFarm::logLines({start, act});
        f->server.setDefault("/logs/tail", read);
        auto view = panel(QStringLiteral("Pixel 7"));
        QCOMPARE(view->stepFeed()->rowCount(), 2);
        const auto shown = [&view] {
            QStringList out;
            for (QLabel *l : view->stepsBox()->findChildren<QLabel *>())
                if (l->isVisibleTo(view.get()) && !l->text().isEmpty())
                    out << l->text();
            return out.join(QLatin1Char('|'));
        };
        QVERIFY(!shown().contains(QStringLiteral("Could not load")));

        const int asked = f->server.count("/logs/tail");
        f->server.setDefault("/logs/tail", failed);
        f->sleeper.release();
        QVERIFY(settle([&] { return f->server.count("/logs/tail") > asked && f->sleeper.parked() >= 2; }));
        QCoreApplication::processEvents();
        const QString texts = shown();
        QCOMPARE(view->stepFeed()->rowCount(), 2);
        QVERIFY(view->stepsBox()->isVisible());
        QVERIFY(!view->showsInvitation());
        QVERIFY2(texts.contains(QStringLiteral("Could not load the agent log")), qPrintable(texts));
        QVERIFY2(texts.contains(reason), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("The steps shown are from the last read that worked")), qPrintable(texts));

        f->server.setDefault("/logs/tail", read);
        f->sleeper.release();
        QVERIFY(settle([&] { return !shown().contains(QStringLiteral("Could not load")); }));
        QCOMPARE(view->stepFeed()->rowCount(), 2);
    }

    void bubblesAndClear() {
        auto view = panel(QStringLiteral("Pixel 7"));
        QSignalSpy follows(view.get(), &AgentChatView::followed);
        QVERIFY(!view->clearButton()->isVisible());
        // "🧭 Check live GPS" sends its sentence, not its label.
        view->suggestionChips().at(3)->click();
        QVERIFY(settle([&] { return view->bubbleRows().size() == 2; }));
        QCOMPARE(view->model().chatMessages().first().bodyText, QStringLiteral("Show live GPS status"));
        QVERIFY(view->clearButton()->isVisible());
        view->model().submit(QStringLiteral("where is the gps"));
        QVERIFY(settle([&] { return view->bubbleRows().size() == 4; }));
        QVERIFY(follows.size() >= 1);

        // Retry on the first agent bubble sends the newest line.
        view->bubbleRows().at(1)->retryButton()->click();
        QVERIFY(settle([&] { return view->bubbleRows().size() == 6; }));
        QCOMPARE(view->model().chatMessages().at(4).bodyText, QStringLiteral("where is the gps"));

        ChatBubbleRow *first = view->bubbleRows().at(1);
        ChatBubbleRow *second = view->bubbleRows().at(3);
        first->useButton()->click();
        second->useButton()->click();
        QVERIFY(!first->isLoaded());
        QVERIFY(second->isLoaded());
        QCOMPARE(second->useButton()->text(), QStringLiteral("✓ Loaded"));
        QCOMPARE(view->promptField()->text(), second->message().bodyText);

        // Clearing deletes the rows: keep what the loaded one held.
        const QString loaded = second->message().bodyText;
        view->model().tracker().store({stepOf({{"ts", 1}, {"event", "plan"}})});
        view->clearButton()->click();
        QVERIFY(view->bubbleRows().isEmpty());
        QVERIFY(!view->clearButton()->isVisible());
        QVERIFY(!view->showsInvitation());
        QCOMPARE(view->stepFeed()->rowCount(), 1);
        QCOMPARE(view->promptField()->text(), loaded);
    }

    void bannerShowsThisPhoneOnly() {
        f->server.setDefault("/agent/pending",
                             FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{
                                 QJsonObject{{"id", "a1"}, {"device", "iPhone 12"}, {"tool", "tap"}, {"ts", 1}}}}}));
        auto view = panel(QStringLiteral("Pixel 7"));
        QVERIFY(settle([&] { return view->model().pending().size() == 1; }));
        QVERIFY(!view->approvalBanner()->isVisible());
        view->setDeviceName(QStringLiteral("iPhone 12"));
        QVERIFY(view->approvalBanner()->isVisible());
        QCOMPARE(view->approvalBanner()->approveButtons().size(), 1);
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("AI CHAT · IPHONE 12"));
        f->server.setDefault("/agent/pending/a1", FakeHttpReply::json(200, QJsonObject{{"ok", true}}));
        view->approvalBanner()->noButtons().first()->click();
        QVERIFY(settle([&] { return f->server.count("/agent/pending/a1") == 1; }));
        QCOMPARE(f->lastBody("/agent/pending/a1"), (QJsonObject{{"approve", false}}));
        // The row stays, and can be answered again, until a read drops it.
        QVERIFY(view->approvalBanner()->isVisible());
        QVERIFY(view->approvalBanner()->noButtons().first()->isEnabled());
    }

    // The farm's list of waiting calls could not be read (one entry the app
    // cannot read, or no list at all): the banner says so rather than going
    // away as if no call waited, and goes once a read succeeds.
    void bannerSaysWhenCallsCouldNotBeRead_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("why"); // a part of the reason shown
        QTest::newRow("an entry that cannot be read")
            << FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{QJsonObject{
                                            {"id", "a9"}, {"device", "Pixel 7"}, {"tool", "tap"},
                                            {"args", QJsonObject{{"x", "left"}}}, {"ts", 1}}}}})
            << "could not be read";
        QTest::newRow("a refusal") << FakeHttpReply::json(500, QJsonObject{{"error", "agent busy"}}) << "agent busy";
    }
    void bannerSaysWhenCallsCouldNotBeRead() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, why);
        f->server.setDefault("/agent/pending", reply);
        auto view = panel(QStringLiteral("Pixel 7"));
        QVERIFY(view->model().pending().isEmpty());
        QVERIFY(view->approvalBanner()->isVisible());
        auto shown = [&] {
            QStringList texts;
            for (const QLabel *label : view->approvalBanner()->findChildren<QLabel *>())
                if (label->isVisibleTo(view->approvalBanner()))
                    texts << label->text();
            return texts.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QString());
        };
        QVERIFY2(shown().contains(QLatin1String("Could not read the calls waiting for approval")), qPrintable(shown()));
        QVERIFY2(shown().contains(why), qPrintable(shown()));
        f->server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{}}}));
        f->sleeper.release();
        QVERIFY(settle([&] { return !view->approvalBanner()->isVisible(); }));
    }
};

QTEST_MAIN(AgentViewsTest)
#include "AgentViewsTest.moc"
