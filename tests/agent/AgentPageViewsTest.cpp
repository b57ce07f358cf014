// The fleet agent page's small views offscreen: the saved-task card and its
// trigger chips, the scheduling popover, the save sheet, the page's bubbles,
// and the composer's enabling rules; and a long thread, on the page and in a
// phone's panel.
#include "AgentFixture.h"
#include "ShownText.h"

#include "agent/AgentChatModel.h"
#include "agent/AgentChatView.h"
#include "agent/AgentPageLibrary.h"
#include "agent/AgentPageModel.h"
#include "agent/AgentPageRunner.h"
#include "agent/ApprovalBanner.h"
#include "agent/AgentRunTracker.h"
#include "agent/AgentView.h"
#include "agent/ChatBubbleRow.h"
#include "agent/GrowingTextEdit.h"
#include "agent/PageReplies.h"
#include "agent/RunButton.h"
#include "agent/SaveTaskSheet.h"
#include "agent/SchedulePopover.h"
#include "agent/StepFeed.h"
#include "agent/StepRow.h"
#include "agent/SteadyPress.h"
#include "agent/TaskCard.h"
#include "agent/TextButton.h"
#include "design/ElidingLabel.h"
#include "design/LiveDot.h"
#include "design/WindowedList.h"
#include "design/WrapLabel.h"
#include "design/SegmentedPicker.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "farmviews/DisconnectedBanner.h"
#include "history/Chip.h"
#include "support/GeometryCount.h"
#include "support/LayoutCheck.h"
#include "support/OutsideText.h"
#include "support/Pasting.h"
#include "support/Patience.h"

#include "HostileValues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

using namespace tovrel;
using namespace tovrel::test;

namespace {

TriggerInfo trigger(const QString &kind, std::optional<QString> when, qint64 enabled = 1) {
    TriggerInfo t;
    t.id = 1;
    t.taskId = 1;
    t.kind = kind;
    t.whenSpec = std::move(when);
    t.enabled = enabled;
    return t;
}

QCoro::Task<void> nothing() { co_return; }

// The page in the default window beside the main window's sidebar, with
// the saved-task library open.
bool showWithLibrary(AgentView &view) {
    view.model().setShowSavedLibrary(true);
    view.resize(1280 - 217, 820);
    view.show();
    return QTest::qWaitForWindowExposed(&view, kPatienceMs);
}

// Scrolls every scroll area the widget lies in so that it shows whole.
void bringIntoView(QWidget *widget) {
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            area->ensureWidgetVisible(widget, 0, 0);
    }
    QCoreApplication::processEvents();
}

// The task of the trigger the page creates next at the farm, once it did;
// -1 when it does not.
qint64 postedTriggerTask(AgentFarm &f) {
    const bool posted = settle([&] {
        for (const FakeHttpRequest &r : f.server.requestsFor("/triggers"))
            if (r.method == "POST")
                return true;
        return false;
    });
    return posted ? f.lastBody("/triggers")["task_id"].toInteger() : -1;
}

// Saved tasks "Task <id>" with the ids `from` on, as the farm lists them.
QJsonArray savedTasks(int from, int count) {
    QJsonArray list;
    for (int i = from; i < from + count; ++i)
        list.append(QJsonObject{{"id", i}, {"name", QStringLiteral("Task %1").arg(i)}, {"kind", "nl"},
                                {"body", "b"}, {"created_at", 1.0}});
    return list;
}

// "c0", "c1", ... as the ids of `count` calls from `from` on.
QStringList callIds(const QString &prefix, int from, int count) {
    QStringList out;
    for (int i = from; i < from + count; ++i)
        out << prefix + QString::number(i);
    return out;
}

// A waiting call per id, each on a phone of its own, with a summary that
// names it: the call "c7" reads "tap  c7=0.00".
QList<PendingApproval> pendingCalls(const QStringList &ids) {
    QList<PendingApproval> out;
    for (const QString &id : ids) {
        PendingApproval p;
        p.id = id;
        p.device = QStringLiteral("Phone ") + id;
        p.tool = QStringLiteral("tap");
        p.args = QMap<QString, double>{{id, 0.0}};
        p.ts = 1;
        out << p;
    }
    return out;
}

// An approval banner in a window between two fields, wide enough for its
// rows, recording what it answers as "<id> approve" or "<id> no".
struct BannerWindow {
    QWidget window;
    // Moved by hand: how long the rows have shown in place.
    ManualClock clock;
    QLineEdit *before;
    ApprovalBanner *banner;
    QLineEdit *after;
    QStringList answers;

    explicit BannerWindow(ApprovalBanner::Form form) {
        auto *column = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        banner = new ApprovalBanner(form, &window);
        banner->setClock(clock);
        after = new QLineEdit(&window);
        column->addWidget(before);
        column->addWidget(banner);
        column->addWidget(after);
        column->addStretch(1);
        QObject::connect(banner, &ApprovalBanner::answered, &window, [this](const QString &id, bool approve) {
            answers << id + (approve ? QStringLiteral(" approve") : QStringLiteral(" no"));
        });
        window.resize(700, 500);
    }

    bool show() {
        window.show();
        if (!QTest::qWaitForWindowActive(&window, kPatienceMs))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

    // The call a button's row shows, read from the row's summary.
    static QString callOf(const QWidget *button) {
        const WrapLabel *summary = button && button->parentWidget() ? button->parentWidget()->findChild<WrapLabel *>()
                                                                     : nullptr;
        return summary ? summary->fullText().section(QLatin1Char(' '), -1).section(QLatin1Char('='), 0, 0)
                       : QString();
    }

    // "<id> approve" or "<id> no" while the focus is on one of a row's
    // buttons, else empty.
    QString focusedCall() const {
        auto *button = qobject_cast<TextButton *>(QApplication::focusWidget());
        if (!button || !banner->isAncestorOf(button))
            return QString();
        return callOf(button) + (button->text() == QLatin1String("Approve") ? QStringLiteral(" approve")
                                                                            : QStringLiteral(" no"));
    }

    // The focused widget lies whole within the banner's scrolling view.
    bool focusedInView() const {
        const QWidget *focus = QApplication::focusWidget();
        const QAbstractScrollArea *area = banner->findChild<QAbstractScrollArea *>();
        const QRect r(focus->mapTo(area->viewport(), QPoint()), focus->size());
        return area->viewport()->rect().contains(r);
    }

    // The Approve (or No) button of the row of `id`, when made.
    QAbstractButton *button(const QString &id, bool approve) const {
        for (TextButton *b : banner->findChildren<TextButton *>()) {
            if (callOf(b) == id && (b->text() == QLatin1String("Approve")) == approve && b->isVisible())
                return b;
        }
        return nullptr;
    }
};

} // namespace

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)
Q_DECLARE_METATYPE(tovrel::ApprovalBanner::Form)

class AgentPageViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    void triggerLabel_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("when"); // "-": absent
        QTest::addColumn<qint64>("enabled");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("cron 300") << "cron" << "300" << qint64(1) << "every 5m" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron 3600") << "cron" << "3600" << qint64(1) << "every 1.0h" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron 86400") << "cron" << "86400" << qint64(1) << "every 24.0h" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron 45") << "cron" << "45" << qint64(1) << "every 45s" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron 119 truncates") << "cron" << "119" << qint64(1) << "every 1m" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron 5400") << "cron" << "5400" << qint64(1) << "every 1.5h" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron without when") << "cron" << "-" << qint64(1) << "every 0s" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron unreadable") << "cron" << "abc" << qint64(1) << "every 0s" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron huge") << "cron" << "1e300" << qint64(1) << "every —" << "arrow.triangle.2.circlepath";
        QTest::newRow("cron not finite") << "cron" << "inf" << qint64(1) << "every —" << "arrow.triangle.2.circlepath";
        QTest::newRow("schedule live") << "schedule" << "1750000300" << qint64(1) << "one-shot" << "clock";
        QTest::newRow("schedule any non-zero") << "schedule" << "1" << qint64(-3) << "one-shot" << "clock";
        QTest::newRow("schedule fired") << "schedule" << "1" << qint64(0) << "fired" << "clock";
        QTest::newRow("button") << "button" << "-" << qint64(1) << "button" << "dot.circle";
        QTest::newRow("empty kind") << "" << "-" << qint64(1) << "button" << "dot.circle";
        QTest::newRow("Cron is not cron") << "Cron" << "300" << qint64(1) << "button" << "dot.circle";
        QTest::newRow("unknown kind") << "webhook" << "-" << qint64(1) << "button" << "dot.circle";
    }
    void triggerLabel() {
        QFETCH(QString, kind);
        QFETCH(QString, when);
        QFETCH(qint64, enabled);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        const TriggerInfo t = trigger(kind, when == QLatin1String("-") ? std::nullopt : std::optional<QString>(when), enabled);
        QCOMPARE(TaskCard::triggerLabel(t), label);
        QCOMPARE(TaskCard::triggerSymbol(t), symbol);
    }

    // A text button named from outside (the scope's phone) draws one line,
    // and a name that is one huge character still shows how it begins.
    void textButtonKeepsOneLineAndFirstLetters() {
        TextButton::Look look;
        look.font = Theme::mono(10);
        look.color = Theme::bone;
        TextButton separated(QStringLiteral("Pixel\u20287\u2029lab"), look);
        TextButton spaced(QStringLiteral("Pixel 7 lab"), look);
        QVERIFY(test::OutsideText::drawnAlike(separated, spaced, QSize(160, 60)));
        separated.setLabel(QStringLiteral("\nPixel\n7\nlab"));
        spaced.setLabel(QStringLiteral(" Pixel 7 lab"));
        QVERIFY(test::OutsideText::drawnAlike(separated, spaced, QSize(160, 60)));
        TextButton huge(HostileValues::text(HostileValues::Kind::hugeEmoji, {}), look);
        TextButton bare(QStringLiteral("\u2026"), look);
        QVERIFY(!test::OutsideText::drawnAlike(huge, bare, QSize(40, 20)));
        QVERIFY(huge.sizeHint().width() < 4000);
    }

    // The Run button's help names the phone from the farm: fenced, one line.
    void runHelpFencesThePhone() {
        QCOMPARE(TaskCard::runHelp(true, QStringLiteral("Pixel 7")), QStringLiteral("Run on Pixel 7"));
        QCOMPARE(TaskCard::runHelp(true, QStringLiteral("\u202EPixel\u20287")),
                 QStringLiteral("Run on \u2068\u202EPixel 7\u2069"));
    }

    // A saved task's name, kind and words are the farm's, of any length:
    // the card takes the width its column gives it whatever they hold.
    void cardWidthIsNotTheTasksText_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("name") << "name";
        QTest::newRow("kind") << "kind";
        QTest::newRow("words") << "body";
    }
    void cardWidthIsNotTheTasksText() {
        QFETCH(QString, field);
        TaskInfo task;
        task.id = 1;
        task.name = QStringLiteral("Inbox zero");
        task.kind = QStringLiteral("nl");
        task.body = QStringLiteral("Open Mail and archive newsletters");
        const QString endless(10'000, QLatin1Char('W'));
        (field == QLatin1String("name") ? task.name : field == QLatin1String("kind") ? task.kind : task.body) = endless;
        TaskCard card(task, {}, true, QStringLiteral("P"), [] { return nothing(); },
                      [](QString, double) { return nothing(); }, [] { return nothing(); });
        QVERIFY2(card.minimumSizeHint().width() < 400, qPrintable(QString::number(card.minimumSizeHint().width())));
    }

    // A task's body shows two lines at most, ending in "…" when there is
    // more, and is laid out only as far as those lines: a body four lines
    // long and one of 20,000 characters cost the card the same.
    void cardBodyIsLaidOutAsFarAsItShows() {
        const auto shown = [](const QString &body) {
            TaskInfo task;
            task.id = 1;
            task.name = QStringLiteral("Inbox zero");
            task.kind = QStringLiteral("nl");
            task.body = body;
            auto card = std::make_unique<TaskCard>(task, QList<TriggerInfo>{}, true, QStringLiteral("P"),
                                                   [] { return nothing(); }, [](QString, double) { return nothing(); },
                                                   [] { return nothing(); });
            card->resize(320, 200);
            card->show();
            return card;
        };
        const QString words = QStringLiteral("Open Mail and archive the newsletters ");
        const auto few = shown(words.repeated(16));
        const auto most = shown(words.repeated(600));
        QVERIFY(QTest::qWaitForWindowExposed(few.get(), kPatienceMs));
        QVERIFY(QTest::qWaitForWindowExposed(most.get(), kPatienceMs));
        ClampedLabel *body = most->bodyLabel();
        QCOMPARE(body->text(), few->bodyLabel()->text());
        QVERIFY(body->text().endsWith(QChar(0x2026)));
        QCOMPARE(body->text().count(QLatin1Char('\n')), 1);
        QVERIFY(body->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(body->charactersLaidOut(), few->bodyLabel()->charactersLaidOut());
    }

    // The card: chips only with triggers, a fired one faded; Run only with a
    // phone, its help naming it.
    void card() {
        TaskInfo task;
        task.id = 1;
        task.name = QStringLiteral("Inbox zero");
        task.kind = QStringLiteral("nl");
        task.body = QStringLiteral("Open Mail and archive newsletters");
        int runs = 0;
        TaskCard bare(task, {}, false, QString(), [&] { ++runs; return nothing(); },
                      [](QString, double) { return nothing(); }, [] { return nothing(); });
        QVERIFY(bare.chipRow()->isHidden());
        QVERIFY(!bare.runButton()->isEnabled());
        QCOMPARE(shownText(bare.runButton()->toolTip()), QStringLiteral("Pick a device in the runner first"));
        QVERIFY(bare.scheduleButton()->isEnabled());
        QVERIFY(bare.buttonButton()->isEnabled());
        bare.setInputs(task, {trigger("schedule", "1", 0), trigger("cron", "300")}, true, QStringLiteral("Pixel 7"));
        QCOMPARE(shownText(bare.runButton()->toolTip()), QStringLiteral("Run on Pixel 7"));
        QVERIFY(!bare.chipRow()->isHidden());
        const QList<QLabel *> chips = bare.chipLabels();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->text(), QStringLiteral("fired"));
        QCOMPARE(chips[0]->palette().color(QPalette::WindowText), Theme::faded(Theme::textSecondary, 0.5));
        QCOMPARE(chips[1]->palette().color(QPalette::WindowText), Theme::textSecondary);
        bare.runButton()->click();
        QCOMPARE(runs, 1);
    }

    // Names, models and tasks come from the farm: whatever they hold, every
    // label and tooltip of the page shows them as written, never as markup.
    void outsideTextStaysPlain() {
        const QString hostile = QStringLiteral("Bench <b>7</b> <a href=\"x\">open me</a>");
        AgentFarm f;
        QVERIFY(f.start());
        QJsonObject phone = AgentFarm::phoneJson("k1", hostile, 1);
        phone.insert("model", hostile);
        f.setFleet({phone});
        await(f.farm->refresh());
        const QJsonObject task{{"id", 1}, {"name", hostile}, {"kind", hostile}, {"body", hostile}, {"created_at", 1.0}};
        f.server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", QJsonArray{task}}}));
        f.server.setDefault("/triggers", FakeHttpReply::json(200, QJsonObject{{"triggers", QJsonArray{}}}));
        f.server.setDefault("/devices/k1/roam/restore", FakeHttpReply::json(200, QJsonObject{{"mode", "off"}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        view.resize(1280, 820);
        view.show();
        QVERIFY(settle([&] { return model->device() == hostile && !model->tasks().isEmpty(); }));
        model->setShowSavedLibrary(true);
        model->createNewThread();
        await(model->submitChatMessage(QStringLiteral("Restore real hardware GPS")));
        QCOMPARE(model->activeMessages().size(), 2);

        int seen = 0;
        for (QWidget *w : view.findChildren<QWidget *>()) {
            if (w->toolTip().contains(QLatin1String("Bench"))) {
                ++seen;
                QVERIFY2(shownText(w->toolTip()).contains(hostile), qPrintable(w->toolTip()));
            }
            auto *label = qobject_cast<QLabel *>(w);
            if (label && label->text().contains(QLatin1String("Bench"))) {
                ++seen;
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
            }
        }
        // The chip's and the card's tooltips, the header, the thread's subtitle,
        // the bubbles and the card's texts at least.
        QVERIFY(seen >= 6);
    }

    // A task list the farm sent and the app cannot read whole (a time no
    // number holds exactly), or no list at all: the library says it could
    // not load the list and why, never that nothing is saved, and Retry
    // asks again.
    void unloadedLibraryIsNotEmpty_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("why"); // a part of the reason shown
        QTest::newRow("a time that cannot be read exactly")
            << FakeHttpReply::raw(200,
                                  "{\"tasks\":[{\"id\":1,\"name\":\"Mail\",\"kind\":\"nl\",\"body\":\"b\","
                                  "\"created_at\":1.5},{\"id\":2,\"name\":\"Odd\",\"kind\":\"nl\",\"body\":\"b\","
                                  "\"created_at\":-9223372036854775809}]}",
                                  "application/json")
            << "could not be read";
        QTest::newRow("a refusal") << FakeHttpReply::json(500, QJsonObject{{"error", "db locked"}}) << "db locked";
    }
    void unloadedLibraryIsNotEmpty() {
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, why);
        AgentFarm f;
        QVERIFY(f.start());
        f.server.setDefault("/tasks", reply);
        f.server.setDefault("/triggers", FakeHttpReply::json(200, QJsonObject{{"triggers", QJsonArray{}}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        model->setShowSavedLibrary(true);
        view.resize(1280, 820);
        view.show();
        await(model->loadLibrary());
        AgentPageLibrary *library = view.library();
        QVERIFY(!library->showsEmptyState());
        QStringList shown;
        for (const QLabel *label : library->findChildren<QLabel *>())
            if (label->isVisibleTo(library))
                shown << label->text();
        const QString all = shown.join(QLatin1Char('\n'));
        QVERIFY2(!all.contains(QLatin1String("No saved tasks")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("Could not load the task list")), qPrintable(all));
        QVERIFY2(all.contains(why), qPrintable(all));
        QVERIFY2(!view.libraryToggleLabel()->text().contains(QLatin1String("(0)")),
                 qPrintable(view.libraryToggleLabel()->text()));
        QPushButton *retry = nullptr;
        for (QPushButton *b : library->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Retry") && b->isVisibleTo(library))
                retry = b;
        QVERIFY(retry);
        const int asked = f.server.count("/tasks");
        retry->click();
        QVERIFY(settle([&] { return f.server.count("/tasks") == asked + 1; }));
    }

    // The page's banner too says that the waiting calls could not be read,
    // rather than going away as if none waited.
    void pageBannerSaysWhenCallsCouldNotBeRead() {
        AgentFarm f;
        QVERIFY(f.start());
        f.server.setDefault("/agent/pending", FakeHttpReply::json(500, QJsonObject{{"error", "agent busy"}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        view.resize(1280, 820);
        view.show();
        QVERIFY(settle([&] { return view.runner()->bannerBox()->isVisible(); }));
        QStringList texts;
        for (const QLabel *label : view.runner()->approvalBanner()->findChildren<QLabel *>())
            if (label->isVisibleTo(view.runner()->approvalBanner()))
                texts << label->text();
        const QString shown = texts.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QString());
        QVERIFY2(shown.contains(QLatin1String("Could not read the calls waiting for approval")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("agent busy")), qPrintable(shown));
    }

    // The page's trace keeps the chosen phone's steps when a read of the
    // agent log fails, and says they are older and why; a read that works
    // again takes the notice away.
    // Megabytes pasted or dropped into the page's composer go in cut to its
    // bound, after what was typed, and the note under it says so.
    void megabytesIntoTheComposerAreCut() {
        AgentFarm f;
        QVERIFY(f.start());
        f.server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{}}}));
        f.server.setDefault("/logs/tail", AgentFarm::logLines({}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        model->setDevice(QStringLiteral("Pixel 7"));
        AgentView view(model);
        view.resize(1280, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        GrowingTextEdit *prompt = view.runner()->promptField();
        QCOMPARE(prompt->mostCharacters(), kPromptCharacters);
        const QString fault = megabytesFault(prompt);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(model->prompt(), prompt->text());
        const QStringList faults = LayoutCheck::faults(view.runner());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // "Use in composer" on a reply of megabytes puts it in the prompt as a
    // paste goes in: cut to the field's bound, with the note under it, the
    // bubble marked loaded, and the model's prompt what the field holds.
    void aLongReplyGoesIntoThePromptCut_data() {
        QTest::addColumn<bool>("page");
        QTest::newRow("agent page") << true;
        QTest::newRow("phone panel") << false;
    }
    void aLongReplyGoesIntoThePromptCut() {
        QFETCH(bool, page);
        AgentFarm f;
        QVERIFY(f.start());
        f.server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{}}}));
        f.server.setDefault("/logs/tail", AgentFarm::logLines({}));
        std::shared_ptr<AgentPageModel> pageModel;
        std::shared_ptr<AgentChatModel> panelModel;
        std::unique_ptr<QWidget> view;
        GrowingTextEdit *prompt = nullptr;
        std::function<QList<ChatBubbleRow *>()> bubbles;
        if (page) {
            pageModel = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
            auto *runner = new AgentPageRunner(pageModel);
            view.reset(runner);
            view->resize(1280 - 217 - 228, 820);
            ChatBubbleMessage reply;
            reply.id = QStringLiteral("reply");
            reply.bodyText = oneWord(4'000'000);
            reply.timestamp = 1'750'000'000;
            pageModel->appendChatMessage(reply);
            prompt = runner->promptField();
            bubbles = [runner] { return runner->bubbleRows(); };
        } else {
            // The farm's answer as long as its reply may be.
            f.server.setDefault("/chat", FakeHttpReply::json(200, QJsonObject{{"reply", oneWord(1'000'000)}}));
            panelModel = AgentChatModel::create(*f.farm, QStringLiteral("Pixel 7"), QStringLiteral("k1"), f.clock,
                                                f.sleeper);
            panelModel->setDryRun(false);
            auto *panel = new AgentChatView(panelModel);
            view.reset(panel);
            view->resize(460, 700);
            panelModel->submit(QStringLiteral("Open Instagram and check notifications"));
            prompt = panel->promptField();
            bubbles = [panel] { return panel->bubbleRows(); };
        }
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get(), kPatienceMs));
        QVERIFY(settle([&] { return !bubbles().isEmpty() && !bubbles().last()->message().isUser; }));
        prompt->setFocus();
        QTest::keyClicks(prompt, QStringLiteral("Typed first"));
        ChatBubbleRow *row = bubbles().last();
        row->useButton()->click();
        QCOMPARE(prompt->text(), oneWord(kPromptCharacters));
        QCOMPARE(prompt->note(), QStringLiteral("Only the first 10000 characters were pasted: this field holds at "
                                                "most 10000 characters."));
        QVERIFY(prompt->noteLabel()->isVisible());
        QCOMPARE(page ? pageModel->prompt() : panelModel->prompt(), prompt->text());
        QVERIFY(row->isLoaded());
        // What the operator had typed comes back with undo.
        prompt->undo();
        QCOMPARE(prompt->text(), QStringLiteral("Typed first"));
        QCOMPARE(page ? pageModel->prompt() : panelModel->prompt(), prompt->text());
    }

    void pageTraceThatCouldNotBeRead() {
        AgentFarm f;
        QVERIFY(f.start());
        f.server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{}}}));
        const FakeHttpReply read = AgentFarm::logLines(
            {QJsonObject{{"ts", 1}, {"event", "agent_start"}, {"run_id", "r1"}},
             QJsonObject{{"ts", 2}, {"event", "action"}, {"run_id", "r1"}, {"step", 1}, {"tool", "tap"}}});
        f.server.setDefault("/logs/tail", read);
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        model->setDevice(QStringLiteral("Pixel 7"));
        AgentView view(model);
        view.resize(1280, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        AgentPageRunner *runner = view.runner();
        QVERIFY(settle([&] { return runner->stepFeed()->rowCount() == 2 && f.sleeper.parked() >= 2; }));
        const auto shown = [runner] {
            QStringList out;
            for (QLabel *l : runner->traceCard()->findChildren<QLabel *>())
                if (l->isVisibleTo(runner) && !l->text().isEmpty())
                    out << l->text();
            return out.join(QLatin1Char('|'));
        };

        const int asked = f.server.count("/logs/tail");
        f.server.setDefault("/logs/tail", FakeHttpReply::json(502, QJsonObject{{"error", "agent log away"}}));
        f.sleeper.release();
        QVERIFY(settle([&] { return f.server.count("/logs/tail") > asked && f.sleeper.parked() >= 2; }));
        QCoreApplication::processEvents();
        const QString texts = shown();
        QCOMPARE(runner->stepFeed()->rowCount(), 2);
        QVERIFY(runner->traceCard()->isVisibleTo(runner));
        QVERIFY2(texts.contains(QStringLiteral("Could not load the agent log")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("agent log away")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("The steps shown are from the last read that worked")), qPrintable(texts));

        f.server.setDefault("/logs/tail", read);
        f.sleeper.release();
        QVERIFY(settle([&] { return !shown().contains(QStringLiteral("Could not load")); }));
        QCOMPARE(runner->stepFeed()->rowCount(), 2);
    }

    // Two phones share a name: the chip pressed is the only one chosen, and a
    // line that moves a phone moves that one.
    void samePhoneNameActsOnThePhonePressed_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("path"); // after "/devices/<key>"
        QTest::newRow("teleport") << "Teleport to Tribeca" << "/roam/pin";
        QTest::newRow("walk") << "Walk a route in Brickell, Miami" << "/roam/route";
        QTest::newRow("restore") << "Restore real hardware GPS" << "/roam/restore";
    }
    void samePhoneNameActsOnThePhonePressed() {
        QFETCH(QString, line);
        QFETCH(QString, path);
        AgentFarm f;
        QVERIFY(f.start());
        f.setFleet({AgentFarm::phoneJson("k1", "Pixel 7", 1), AgentFarm::phoneJson("k2", "Pixel 7", 2)});
        await(f.farm->refresh());
        for (const QString &key : {QStringLiteral("k1"), QStringLiteral("k2")})
            f.server.setDefault(QStringLiteral("/devices/") + key + path,
                                FakeHttpReply::json(200, QJsonObject{{"active", true}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        const QList<Chip *> chips = view.runner()->deviceChips();
        QCOMPARE(chips.size(), 2);
        chips[1]->click();
        QVERIFY(chips[1]->isSelected());
        QVERIFY(!chips[0]->isSelected());
        f.server.clearRequests();
        await(model->submitChatMessage(line));
        QCOMPARE(f.server.count(QStringLiteral("/devices/k2") + path), 1);
        QCOMPARE(f.server.count(QStringLiteral("/devices/k1") + path), 0);
    }

    // Thousands of saved tasks with their triggers: cards are made for the
    // tasks in view only, and another phone or a reload makes none more.
    // Scrolled to any place, a card shows the task at that place with its
    // own triggers, lies whole in view, and runs its own task.
    void thousandsOfTasksMakeCardsForWhatShows() {
        AgentFarm f;
        QVERIFY(f.start());
        constexpr int tasks = 3000;
        QJsonArray taskList;
        QJsonArray triggerList;
        for (int i = 1; i <= tasks; ++i) {
            // Every third task's words take two lines; every other task has
            // a trigger, so cards come in four heights.
            taskList.append(QJsonObject{
                {"id", i},
                {"name", QStringLiteral("Task %1").arg(i)},
                {"kind", "nl"},
                {"body", i % 3 ? QStringLiteral("Open Mail") : QStringLiteral("Open Mail and archive every newsletter "
                                                                               "older than a week, then report back")},
                {"created_at", 1.0}});
            if (i % 2 == 0)
                triggerList.append(QJsonObject{{"id", i}, {"task_id", i}, {"kind", "cron"},
                                               {"when_spec", QString::number(60 * i)}, {"enabled", 1},
                                               {"created_at", 1.0}});
        }
        // A trigger whose task is not listed shows on no card.
        triggerList.append(QJsonObject{{"id", 99999}, {"task_id", tasks + 1}, {"kind", "button"}, {"enabled", 1},
                                       {"created_at", 1.0}});
        f.server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", taskList}}));
        f.server.setDefault("/triggers", FakeHttpReply::json(200, QJsonObject{{"triggers", triggerList}}));
        f.server.setDefault("/tasks/2001/run", FakeHttpReply::json(200, QJsonObject{{"accepted", true}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        QVERIFY(showWithLibrary(view));
        QVERIFY(settle([&] { return model->tasks().size() == tasks && !model->device().isEmpty(); }));
        QCoreApplication::processEvents();
        AgentPageLibrary *library = view.library();
        const auto made = [&] { return int(view.findChildren<TaskCard *>().size()); };
        const int first = made();
        QVERIFY2(first > 0 && first < 40, qPrintable(QString::number(first)));

        model->setDevice(QStringLiteral("iPhone 12"));
        await(model->loadLibrary());
        QCoreApplication::processEvents();
        QCOMPARE(made(), first);

        QWidget *viewport = library->cardList()->viewport();
        for (const int row : {0, 1, 2, 1499, 2000, tasks - 2, tasks - 1}) {
            TaskCard *card = library->cardAt(row);
            QVERIFY2(card, qPrintable(QString::number(row)));
            QCOMPARE(card->task().id, row + 1);
            QCOMPARE(static_cast<ElidingLabel *>(card->nameLabel())->fullText(), QStringLiteral("Task %1").arg(row + 1));
            QStringList chips;
            for (const QLabel *chip : card->chipLabels())
                chips << chip->text();
            QCOMPARE(chips, (row + 1) % 2 == 0 ? QStringList{TaskCard::triggerLabel(model->triggersFor(row + 1).first())}
                                               : QStringList());
            const QRect inView(card->mapTo(viewport, QPoint()), card->size());
            QVERIFY2(viewport->rect().contains(inView), qPrintable(QString::number(row)));
            QVERIFY2(card->height() >= card->heightForWidth(card->width()), qPrintable(QString::number(row)));
        }
        // The cards in view are the tasks of one stretch of the list, in order.
        const QList<TaskCard *> shown = library->cards();
        QVERIFY(!shown.isEmpty());
        for (int i = 1; i < shown.size(); ++i)
            QCOMPARE(shown[i]->task().id, shown[i - 1]->task().id + 1);
        QVERIFY2(made() < 40, qPrintable(QString::number(made())));

        // A card moved on from the task it was made for runs the task it shows.
        f.server.clearRequests();
        library->cardAt(2000)->runButton()->click();
        QVERIFY(settle([&] { return f.server.count("/tasks/2001/run") == 1; }));
        int runs = 0;
        for (const FakeHttpRequest &r : f.server.requests())
            runs += r.path.endsWith(QLatin1String("/run")) ? 1 : 0;
        QCOMPARE(runs, 1);
    }

    // The popover of a card stays with its task when the list changes under
    // it: the trigger goes to the task it was opened for.
    void popoverKeepsItsTaskWhenTheListChanges() {
        AgentFarm f;
        QVERIFY(f.start());
        QJsonArray taskList;
        for (int i = 1; i <= 200; ++i)
            taskList.append(QJsonObject{{"id", i}, {"name", QStringLiteral("Task %1").arg(i)}, {"kind", "nl"},
                                        {"body", "b"}, {"created_at", 1.0}});
        f.server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", taskList}}));
        f.server.setDefault("/triggers", FakeHttpReply::json(200, QJsonObject{{"triggers", QJsonArray{}}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        QVERIFY(showWithLibrary(view));
        QVERIFY(settle([&] { return model->tasks().size() == 200; }));
        TaskCard *card = view.library()->cardAt(3);
        QCOMPARE(card->task().id, 4);
        card->openSchedule();
        QVERIFY(card->scheduling());
        // The farm's list now starts with ten other tasks.
        QJsonArray moved;
        for (int i = 1001; i <= 1010; ++i)
            moved.append(QJsonObject{{"id", i}, {"name", QStringLiteral("New %1").arg(i)}, {"kind", "nl"},
                                     {"body", "b"}, {"created_at", 1.0}});
        for (const QJsonValue &t : std::as_const(taskList))
            moved.append(t);
        f.server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", moved}}));
        await(model->loadLibrary());
        QCoreApplication::processEvents();
        QCOMPARE(card->task().id, 4);
        f.server.clearRequests();
        card->popover()->create();
        QCOMPARE(postedTriggerTask(f), 4);
    }

    // Thousands of calls waiting: the banner makes rows for the calls in
    // view, scrolls through the rest in a bounded height, makes no more
    // rows when the list changes, and a row brought into view answers its
    // own call.
    void thousandsOfCallsScrollInTheBanner() {
        AgentFarm f;
        QVERIFY(f.start());
        constexpr int calls = 2000;
        auto callsFrom = [](int from) {
            QJsonArray list;
            for (int i = from; i < from + calls; ++i)
                list.append(QJsonObject{{"id", QString::number(i)}, {"device", i % 2 ? "Pixel 7" : "iPhone 12"},
                                        {"tool", "tap"}, {"args", QJsonObject{{"x", 0.5}}}, {"ts", 1.0}});
            return list;
        };
        f.server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", callsFrom(1)}}));
        f.server.setDefault("/agent/pending/1501", FakeHttpReply::json(200, QJsonObject{{"ok", true}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        view.resize(1280 - 217, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        ApprovalBanner *banner = view.runner()->approvalBanner();
        QVERIFY(settle([&] { return banner->pending().size() == calls; }));
        QCoreApplication::processEvents();
        const auto made = [&] {
            int n = 0;
            for (const TextButton *b : banner->findChildren<TextButton *>())
                n += b->text() == QLatin1String("Approve") ? 1 : 0;
            return n;
        };
        const int first = made();
        QVERIFY2(first > 0 && first < 30, qPrintable(QString::number(first)));
        QVERIFY2(view.runner()->conversation()->height() >= view.runner()->height() / 3,
                 qPrintable(QString::number(view.runner()->conversation()->height())));

        // The next poll brings a list moved on by one call.
        f.server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", callsFrom(2)}}));
        f.sleeper.release();
        QVERIFY(settle([&] { return banner->pending().first().id == QLatin1String("2"); }));
        QCoreApplication::processEvents();
        QCOMPARE(made(), first);

        banner->rowList()->scrollToRow(1499);
        QCoreApplication::processEvents();
        QWidget *row = banner->rowList()->madeRow(1499);
        QVERIFY(row);
        QVERIFY(row->visibleRegion() == QRegion(row->rect()));
        f.server.clearRequests();
        banner->approveButtons().at(banner->rowList()->madeRows().indexOf(row))->click();
        QVERIFY(settle([&] { return f.server.count("/agent/pending/1501") == 1; }));
        // Past the top, the rows half a view above are made too.
        QVERIFY2(made() < 30, qPrintable(QString::number(made())));
    }

    // A press answers the call its row showed when the press began, in
    // either form of the banner, whatever a read of the list brings before
    // the button is let go: a call that left is answered by no row, and one
    // that moved out of view is still the one answered.
    void bannerPressAnswersTheCallItBeganOn_data() {
        QTest::addColumn<ApprovalBanner::Form>("form");
        QTest::addColumn<QStringList>("next"); // the read before the release
        QTest::addColumn<QStringList>("answered");
        const QStringList calls = callIds(QStringLiteral("c"), 0, 10);
        for (const auto form : {ApprovalBanner::Form::phone, ApprovalBanner::Form::fleet}) {
            const QByteArray name = form == ApprovalBanner::Form::phone ? "phone: " : "fleet: ";
            QTest::newRow((name + "the call leaves, another takes its place").constData())
                << form << (QStringList{"x0"} + calls.mid(1)) << QStringList();
            QTest::newRow((name + "calls arrive above it").constData()) << form
                                                         << (callIds(QStringLiteral("n"), 0, 20) + calls)
                                                         << QStringList{"c0 approve"};
            QTest::newRow((name + "unchanged").constData()) << form << calls << QStringList{"c0 approve"};
        }
    }
    void bannerPressAnswersTheCallItBeganOn() {
        QFETCH(ApprovalBanner::Form, form);
        QFETCH(QStringList, next);
        QFETCH(QStringList, answered);
        BannerWindow w(form);
        w.banner->setPending(pendingCalls(callIds(QStringLiteral("c"), 0, 10)));
        QVERIFY(w.show());
        QPointer<QAbstractButton> approve = w.button(QStringLiteral("c0"), true);
        QVERIFY(approve);
        const QPoint at = approve->mapTo(&w.window, approve->rect().center());
        w.clock.advance(SteadyPress::moment.count()); // the calls have shown a moment
        QTest::mousePress(approve, Qt::LeftButton);
        w.banner->setPending(pendingCalls(next));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The hand lets go where it pressed, the button there or not.
        if (approve)
            QTest::mouseRelease(approve, Qt::LeftButton);
        else
            QTest::mouseRelease(&w.window, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        QCOMPARE(w.answers, answered);
    }

    // A press counts only on a row that had shown in its place for a
    // moment before the press began: a read that puts a call above the one
    // under the pointer, followed in the same turn of the event loop, or
    // soon after, by a click where Approve (or No) was shown answers
    // nothing, least of all the new call, never painted; a moment later the
    // call now there is one the operator has seen, and the click answers it.
    void bannerPressWaitsForTheRowToSettle_data() {
        QTest::addColumn<ApprovalBanner::Form>("form");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<int>("after"); // ms between the read and the click; -1: the same turn
        QTest::addColumn<QStringList>("answered");
        const int moment = int(SteadyPress::moment.count());
        for (const auto form : {ApprovalBanner::Form::phone, ApprovalBanner::Form::fleet}) {
            const QByteArray name = form == ApprovalBanner::Form::phone ? "phone: " : "fleet: ";
            QTest::newRow((name + "Approve in the same turn").constData()) << form << true << -1 << QStringList();
            QTest::newRow((name + "No in the same turn").constData()) << form << false << -1 << QStringList();
            QTest::newRow((name + "Approve soon after").constData()) << form << true << moment - 100 << QStringList();
            QTest::newRow((name + "Approve just short of the moment").constData())
                << form << true << moment - 1 << QStringList();
            QTest::newRow((name + "Approve a moment after").constData())
                << form << true << moment << QStringList{"n0 approve"};
            QTest::newRow((name + "No a moment after").constData()) << form << false << moment << QStringList{"n0 no"};
        }
    }
    void bannerPressWaitsForTheRowToSettle() {
        QFETCH(ApprovalBanner::Form, form);
        QFETCH(bool, approve);
        QFETCH(int, after);
        QFETCH(QStringList, answered);
        BannerWindow w(form);
        const QStringList calls = callIds(QStringLiteral("c"), 0, 10);
        w.banner->setPending(pendingCalls(calls));
        QVERIFY(w.show());
        w.clock.advance(2000);
        const QAbstractButton *shown = w.button(QStringLiteral("c0"), approve);
        QVERIFY(shown);
        const QPoint at = shown->mapTo(&w.window, shown->rect().center());

        w.banner->setPending(pendingCalls(QStringList{"n0"} + calls));
        if (after >= 0) {
            QCoreApplication::processEvents();
            w.clock.advance(after);
        }
        // The click lands wherever the window has it: on the new call's button.
        QCOMPARE(w.window.childAt(at), w.button(QStringLiteral("n0"), approve));
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(w.answers, answered);
    }

    // A button with the keyboard focus keeps it with its call: scrolled
    // away or moved by a read, Space answers that call; a read without the
    // call takes the focus out of the rows, and Space answers nothing.
    void bannerFocusStaysWithItsCall_data() {
        QTest::addColumn<ApprovalBanner::Form>("form");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("answered");
        for (const auto form : {ApprovalBanner::Form::phone, ApprovalBanner::Form::fleet}) {
            const QByteArray name = form == ApprovalBanner::Form::phone ? "phone: " : "fleet: ";
            QTest::newRow((name + "scrolled to the end").constData()) << form << "scroll" << QStringList{"c0 approve"};
            QTest::newRow((name + "calls arrive above it").constData()) << form << "above" << QStringList{"c0 approve"};
            QTest::newRow((name + "the call leaves").constData()) << form << "leave" << QStringList();
        }
    }
    void bannerFocusStaysWithItsCall() {
        QFETCH(ApprovalBanner::Form, form);
        QFETCH(QString, change);
        QFETCH(QStringList, answered);
        BannerWindow w(form);
        const QStringList calls = callIds(QStringLiteral("c"), 0, 40);
        w.banner->setPending(pendingCalls(calls));
        QVERIFY(w.show());
        // In by Tab from the field above, to the first call's Approve.
        w.before->setFocus();
        for (int i = 0; i < 20 && w.focusedCall() != QLatin1String("c0 approve"); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(w.focusedCall(), QStringLiteral("c0 approve"));
        QPointer<QWidget> focused = QApplication::focusWidget();
        if (change == QLatin1String("scroll")) {
            QScrollBar *bar = w.banner->findChild<QAbstractScrollArea *>()->verticalScrollBar();
            QVERIFY(bar->maximum() > 0);
            bar->setValue(bar->maximum());
        } else if (change == QLatin1String("above")) {
            w.banner->setPending(pendingCalls(callIds(QStringLiteral("n"), 0, 40) + calls));
        } else {
            w.banner->setPending(pendingCalls(calls.mid(1)));
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (answered.isEmpty()) {
            QVERIFY(!focused || QApplication::focusWidget() != focused);
            QCOMPARE(w.focusedCall(), QString());
        } else {
            QCOMPARE(QApplication::focusWidget(), focused.data());
            QCOMPARE(w.focusedCall(), answered.first());
        }
        if (QApplication::focusWidget())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCoreApplication::processEvents();
        QCOMPARE(w.answers, answered);
    }

    // Tab goes through every call's two buttons in list order, each
    // scrolled into view, though the banner shows a few at a time, then
    // leaves the banner; Backtab goes back the same way.
    void bannerTabGoesThroughEveryCall_data() {
        QTest::addColumn<ApprovalBanner::Form>("form");
        QTest::newRow("phone") << ApprovalBanner::Form::phone;
        QTest::newRow("fleet") << ApprovalBanner::Form::fleet;
    }
    void bannerTabGoesThroughEveryCall() {
        QFETCH(ApprovalBanner::Form, form);
        BannerWindow w(form);
        constexpr int kCalls = 40;
        w.banner->setPending(pendingCalls(callIds(QStringLiteral("c"), 0, kCalls)));
        QVERIFY(w.show());
        QVERIFY(w.banner->approveButtons().size() < kCalls / 2);
        QStringList forward;
        for (int i = 0; i < kCalls; ++i)
            forward << QStringLiteral("c%1 no").arg(i) << QStringLiteral("c%1 approve").arg(i);
        const auto walk = [&](Qt::Key key, QWidget *from) {
            QStringList seen;
            from->setFocus();
            for (int i = 0; i < 2 * kCalls; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                QCoreApplication::processEvents();
                const QString call = w.focusedCall();
                if (call.isEmpty())
                    break;
                // A button out of view is written so.
                seen << (w.focusedInView() ? call : call + QStringLiteral(" (out of view)"));
            }
            return seen;
        };
        QCOMPARE(walk(Qt::Key_Tab, w.before), forward);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.after);
        QStringList backward(forward.crbegin(), forward.crend());
        QCOMPARE(walk(Qt::Key_Backtab, w.after), backward);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), w.before);
        QVERIFY(w.answers.isEmpty());
    }

    // Run and Schedule pressed on a card take the task that card showed
    // when the press began, though a reload before the release moved that
    // task far down the list and others into the card's place.
    void cardActionTakesTheTaskItBeganOn_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("run") << "run";
        QTest::newRow("schedule") << "schedule";
    }
    void cardActionTakesTheTaskItBeganOn() {
        QFETCH(QString, action);
        AgentFarm f;
        QVERIFY(f.start());
        f.server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", savedTasks(1, 200)}}));
        f.server.setDefault("/triggers", FakeHttpReply::json(200, QJsonObject{{"triggers", QJsonArray{}}}));
        for (const QString &path : {QStringLiteral("/tasks/4/run"), QStringLiteral("/tasks/1004/run")})
            f.server.setDefault(path, FakeHttpReply::json(200, QJsonObject{{"accepted", true}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        QVERIFY(showWithLibrary(view));
        QVERIFY(settle([&] { return model->tasks().size() == 200 && !model->device().isEmpty(); }));
        QPointer<TaskCard> card = view.library()->cardAt(3);
        QCOMPARE(card->task().id, 4);
        QPointer<QAbstractButton> button = action == QLatin1String("run") ? card->runButton() : card->scheduleButton();
        f.clock.advance(SteadyPress::moment.count()); // the card has shown a moment
        QTest::mousePress(button, Qt::LeftButton);
        // Forty new tasks come first now: task 4 lies far below the view.
        QJsonArray moved = savedTasks(1001, 40);
        for (const QJsonValue &t : savedTasks(1, 200))
            moved.append(t);
        f.server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", moved}}));
        await(model->loadLibrary());
        QCoreApplication::processEvents();
        f.server.clearRequests();
        QVERIFY(button);
        QTest::mouseRelease(button, Qt::LeftButton);
        if (action == QLatin1String("run")) {
            QVERIFY(settle([&] { return f.server.count("/tasks/4/run") == 1; }));
            QCOMPARE(f.server.count("/tasks/1004/run"), 0);
            return;
        }
        QVERIFY(card && card->scheduling());
        QCOMPARE(card->task().id, 4);
        card->popover()->create();
        QCOMPARE(postedTriggerTask(f), 4);
    }

    // Run counts only on a card that had shown in its place for a moment
    // before the press began: a reload that puts a task above the one under
    // the pointer, followed in the same turn of the event loop, or soon
    // after, by a click where Run was shown runs nothing; a moment later the
    // task now there is one the operator has seen, and the click runs it.
    void cardRunWaitsForTheCardToSettle_data() {
        QTest::addColumn<int>("after"); // ms between the reload and the click; -1: the same turn
        QTest::addColumn<bool>("runs");
        const int moment = int(SteadyPress::moment.count());
        QTest::newRow("the same turn") << -1 << false;
        QTest::newRow("soon after") << moment - 100 << false;
        QTest::newRow("a moment after") << moment << true;
    }
    void cardRunWaitsForTheCardToSettle() {
        QFETCH(int, after);
        QFETCH(bool, runs);
        AgentFarm f;
        QVERIFY(f.start());
        f.server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", savedTasks(1, 20)}}));
        f.server.setDefault("/triggers", FakeHttpReply::json(200, QJsonObject{{"triggers", QJsonArray{}}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        QVERIFY(showWithLibrary(view));
        QVERIFY(settle([&] { return model->tasks().size() == 20 && !model->device().isEmpty(); }));
        TaskCard *card = view.library()->cardAt(3);
        QCoreApplication::processEvents();
        f.clock.advance(2000);
        QCOMPARE(card->task().id, 4);
        const QPoint at = card->runButton()->mapTo(&view, card->runButton()->rect().center());

        // One new task comes first now.
        QJsonArray reloaded = savedTasks(1001, 1);
        for (const QJsonValue &t : savedTasks(1, 20))
            reloaded.append(t);
        f.server.setDefault("/tasks", FakeHttpReply::json(200, QJsonObject{{"tasks", reloaded}}));
        await(model->loadLibrary());
        if (after >= 0) {
            QCoreApplication::processEvents();
            f.clock.advance(after);
        }
        // The click lands on the Run of the card now there, another task's.
        QWidget *under = view.childAt(at);
        QVERIFY(under);
        auto *now = qobject_cast<TaskCard *>(under->parentWidget());
        QVERIFY(now && now->runButton() == under);
        QVERIFY(now->task().id != 4);
        const QString runPath = QStringLiteral("/tasks/%1/run").arg(now->task().id);
        f.server.setDefault(runPath, FakeHttpReply::json(200, QJsonObject{{"accepted", true}}));
        f.server.clearRequests();
        QSignalSpy pressed(now->runButton(), &QAbstractButton::clicked);
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(pressed.count(), runs ? 1 : 0);
        if (runs)
            QVERIFY(settle([&] { return f.server.count(runPath) == 1; }));
    }

    // Beside the application's sidebar in the default and in the smallest
    // main window, with the saved-task library open or not, the page fits:
    // its composer's chips, switches and buttons are whole (they wrap
    // where one line is too narrow), and nothing in the runner overlaps.
    // However many phones, and with the farm-unreachable banner shown too,
    // every phone chip can be brought into view whole (past a few lines the
    // chips scroll) and the thread keeps room to be read.
    void pageFitsBesideTheLibrary_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("library");
        QTest::addColumn<int>("phones");
        QTest::addColumn<bool>("unreachable");
        // The main window less its sidebar and the sidebar's divider.
        const int sidebar = 216 + 1;
        QTest::newRow("default window") << 1280 - sidebar << 820 << false << 8 << false;
        QTest::newRow("default window, library open") << 1280 - sidebar << 820 << true << 8 << false;
        QTest::newRow("smallest window") << 1100 - sidebar << 700 << false << 8 << false;
        QTest::newRow("smallest window, library open") << 1100 - sidebar << 700 << true << 8 << false;
        QTest::newRow("default window, 300 phones") << 1280 - sidebar << 820 << false << 300 << false;
        QTest::newRow("default window, 300 phones, farm unreachable") << 1280 - sidebar << 820 << false << 300 << true;
        QTest::newRow("smallest window, 300 phones, library open, farm unreachable")
            << 1100 - sidebar << 700 << true << 300 << true;
    }
    void pageFitsBesideTheLibrary() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, library);
        QFETCH(int, phones);
        QFETCH(bool, unreachable);
        AgentFarm f;
        QVERIFY(f.start());
        QJsonArray fleet;
        for (int i = 1; i <= phones; ++i)
            fleet.append(AgentFarm::phoneJson(QStringLiteral("k%1").arg(i),
                                              i == 8 ? QStringLiteral("Galaxy S23 Ultra bench 8, left rack, shelf 2, "
                                                                      "charger 8, beside the window")
                                                     : QStringLiteral("Galaxy S23 Ultra bench %1").arg(i),
                                              i));
        f.setFleet(fleet);
        await(f.farm->refresh());
        if (unreachable) {
            f.server.setDefault("/devices", FakeHttpReply::json(503, QJsonObject{{"error", "farm down"}}));
            f.server.setDefault("/jobs", FakeHttpReply::json(503, QJsonObject{{"error", "farm down"}}));
            await(f.farm->refresh());
            QVERIFY(!f.farm->connected());
        }
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        model->setShowSavedLibrary(library);
        QVERIFY2(view.minimumSizeHint().width() <= width,
                 qPrintable(QStringLiteral("the page needs %1").arg(view.minimumSizeHint().width())));
        view.resize(width, height);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        QCOMPARE(view.width(), width);
        QCOMPARE(view.disconnectedBanner()->isVisible(), unreachable);
        AgentPageRunner *runner = view.runner();
        QCOMPARE(runner->deviceChips().size(), phones);
        QVERIFY2(runner->conversation()->height() >= runner->height() / 3,
                 qPrintable(QStringLiteral("%1 of %2").arg(runner->conversation()->height()).arg(runner->height())));
        QList<QAbstractButton *> controls = runner->quickChips();
        controls << runner->dryRunSwitch() << runner->confirmSwitch() << runner->saveButton()
                 << runner->allReadyButton() << runner->runButton();
        for (const QAbstractButton *b : std::as_const(controls)) {
            QVERIFY2(b->isVisible(), qPrintable(b->text()));
            QVERIFY2(b->width() >= b->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(b->text()).arg(b->width()).arg(b->sizeHint().width())));
            const QRect inRunner(b->mapTo(runner, QPoint()), b->size());
            QVERIFY2(runner->rect().contains(inRunner), qPrintable(b->text()));
        }
        // Every phone chip, brought into view, lies whole within the runner,
        // none cut at an edge; a name cut short by the chip's width leads the
        // chip's hover help.
        for (Chip *chip : runner->deviceChips()) {
            bringIntoView(chip);
            const QRect inRunner(chip->mapTo(runner, QPoint()), chip->size());
            QVERIFY2(chip->isVisible() && runner->rect().contains(inRunner), qPrintable(chip->label()));
            QVERIFY2(chip->visibleRegion() == QRegion(chip->rect()), qPrintable(chip->label()));
            if (chip->isCut())
                QVERIFY2(shownText(chip->toolTip()).contains(chip->label()), qPrintable(chip->toolTip()));
        }
        const QStringList faults = LayoutCheck::faults(runner);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The thread beside the library: every bubble, trace line and step line
    // lies inside the thread's viewport and shows its whole text, however
    // long a sentence, a name or one unbroken word is; they reflow when the
    // library opens and takes its width.
    void threadReflowsToItsWidth_data() {
        QTest::addColumn<int>("width");
        const int sidebar = 216 + 1;
        QTest::newRow("default window") << 1280 - sidebar;
        QTest::newRow("smallest window") << 1100 - sidebar;
    }
    void threadReflowsToItsWidth() {
        QFETCH(int, width);
        AgentFarm f;
        QVERIFY(f.start());
        const QString longName = QStringLiteral("Galaxy S23 Ultra bench 8, left rack, shelf 2, charger 8, beside the window");
        const QString word = QStringLiteral("https://example.com/") + QString(160, QLatin1Char('w'));
        f.setFleet({AgentFarm::phoneJson("k1", longName, 1), AgentFarm::phoneJson("k2", word, 2)});
        await(f.farm->refresh());
        // A call waiting for approval, its phone and its arguments as long.
        const QJsonObject call{{"id", "1"}, {"device", longName}, {"tool", word}, {"args", QJsonObject{{"x", 0.5}}},
                               {"ts", 1.0}};
        f.server.setDefault("/agent/pending", FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{call}}}));
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        view.resize(width, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, kPatienceMs));
        QVERIFY(settle([&] { return view.runner()->bannerBox()->isVisible(); }));

        const PageReplies::Stamp stamp{longName, word, 1'750'000'000};
        const QString sentence = QStringLiteral("Open Instagram, check the notifications of every account on this "
                                                "phone, then archive whatever is older than a week and report back.");
        model->appendChatMessage(PageReplies::user(sentence + QLatin1Char(' ') + sentence, stamp));
        model->appendChatMessage(PageReplies::user(word, stamp));
        model->appendChatMessage(PageReplies::fleetStatus(f.farm->devices(), stamp));
        model->appendChatMessage(PageReplies::chatReply(word, sentence + QLatin1Char(' ') + word, true, stamp));
        model->appendChatMessage(PageReplies::agentRun(longName, sentence, false, false, stamp));
        AgentStep step;
        step.id = QStringLiteral("1|action|1");
        step.event = QStringLiteral("action");
        step.step = 1;
        step.tool = word;
        model->tracker().store({step});

        AgentPageRunner *runner = view.runner();
        QWidget *content = runner->traceCard()->parentWidget();
        QWidget *viewport = content->parentWidget();
        auto check = [&](const char *when) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            LayoutCheck::layOutPending();
            QStringList out;
            QList<QWidget *> rows;
            for (ChatBubbleRow *row : runner->bubbleRows())
                rows << row;
            rows << content->findChildren<QWidget *>(QStringLiteral("trace"));
            for (int i = 0; i < runner->stepFeed()->rowCount(); ++i)
                rows << runner->stepFeed()->row(i);
            for (QWidget *row : std::as_const(rows)) {
                QList<QWidget *> parts{row};
                for (QLabel *label : row->findChildren<QLabel *>())
                    if (label->isVisibleTo(row))
                        parts << label;
                for (QWidget *part : std::as_const(parts)) {
                    // A wrapped text has the height its own label measures
                    // for what it shows at its width.
                    const auto *label = qobject_cast<const QLabel *>(part);
                    if (label && label->wordWrap() && label->QLabel::heightForWidth(label->width()) > label->height() + 1)
                        out << QStringLiteral("%1: %2 is %3 high, its lines need %4")
                                   .arg(QLatin1String(when), LayoutCheck::pathOf(part))
                                   .arg(label->height())
                                   .arg(label->QLabel::heightForWidth(label->width()));
                    const int left = part->mapTo(viewport, QPoint()).x();
                    if (left < 0 || left + part->width() > viewport->width())
                        out << QStringLiteral("%1: %2 runs from x %3 to %4 in a viewport %5 wide")
                                   .arg(QLatin1String(when), LayoutCheck::pathOf(part))
                                   .arg(left)
                                   .arg(left + part->width())
                                   .arg(viewport->width());
                }
            }
            // The approval banner above the thread keeps to the runner's width.
            for (QWidget *part : runner->approvalBanner()->findChildren<QWidget *>()) {
                const int left = part->mapTo(runner, QPoint()).x();
                if (part->isVisibleTo(runner) && (left < 0 || left + part->width() > runner->width()))
                    out << QStringLiteral("%1: %2 runs past the runner").arg(QLatin1String(when), LayoutCheck::pathOf(part));
            }
            out << LayoutCheck::faults(content) << LayoutCheck::faults(runner->bannerBox());
            return out;
        };
        QStringList faults = check("library closed");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const int before = viewport->width();
        model->setShowSavedLibrary(true);
        faults = check("library open");
        QVERIFY(viewport->width() < before);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY2(view.minimumSizeHint().width() <= width, qPrintable(QString::number(view.minimumSizeHint().width())));
    }

    // A day's conversation: the next bubble, one line or a fleet's trace, is
    // laid out alone. No bubble already there is resized, moved or broken
    // into lines again, and the thread slides to its new end, the new bubble
    // whole in view.
    void aNewBubbleLeavesTheThreadAsItWas_data() {
        QTest::addColumn<bool>("page");
        QTest::newRow("agent page") << true;
        QTest::newRow("phone panel") << false;
    }
    void aNewBubbleLeavesTheThreadAsItWas() {
        QFETCH(bool, page);
        AgentFarm f;
        QVERIFY(f.start());
        QList<DeviceInfo> fleet;
        for (int i = 0; i < 60; ++i) {
            DeviceInfo d;
            d.key = QStringLiteral("k%1").arg(i);
            d.name = QStringLiteral("Rack phone %1").arg(i);
            d.status = QStringLiteral("ready");
            fleet.append(d);
        }
        const PageReplies::Stamp stamp{QStringLiteral("All Phones (60)"), QStringLiteral("Farm Default"), 1'750'000'000};
        std::shared_ptr<AgentPageModel> pageModel;
        std::shared_ptr<AgentChatModel> panelModel;
        std::unique_ptr<QWidget> view;
        std::function<QList<ChatBubbleRow *>()> bubbles;
        std::function<void()> addShort;
        std::function<void()> addLong;
        QScrollArea *scroll = nullptr;
        if (page) {
            pageModel = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
            auto *runner = new AgentPageRunner(pageModel);
            view.reset(runner);
            view->resize(1280 - 217 - 228, 820);
            bubbles = [runner] { return runner->bubbleRows(); };
            addShort = [&] { pageModel->appendChatMessage(PageReplies::user(QStringLiteral("fleet status"), stamp)); };
            addLong = [&] { pageModel->appendChatMessage(PageReplies::fleetStatus(fleet, stamp)); };
            scroll = qobject_cast<QScrollArea *>(runner->traceCard()->parentWidget()->parentWidget()->parentWidget());
        } else {
            panelModel = AgentChatModel::create(*f.farm, QStringLiteral("Pixel 7"), QStringLiteral("k1"), f.clock,
                                                f.sleeper);
            auto *panel = new AgentChatView(panelModel);
            view.reset(panel);
            view->resize(460, 700);
            bubbles = [panel] { return panel->bubbleRows(); };
            // A question answered on the spot: the operator's bubble and the agent's.
            addShort = [&] { panelModel->submit(QStringLiteral("Show live GPS status")); };
            addLong = addShort;
            scroll = panel->logScroll();
        }
        QVERIFY(scroll);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get(), kPatienceMs));
        QScrollBar *bar = scroll->verticalScrollBar();
        const auto atEnd = [&] {
            // The newest bubble laid out below the one before it, and its
            // bottom in view.
            const QList<ChatBubbleRow *> rows = bubbles();
            QWidget *last = rows.last();
            const bool placed = last->isVisible() && (rows.size() < 2 || last->y() > rows[rows.size() - 2]->y());
            const int bottom = last->mapTo(scroll->viewport(), QPoint(0, last->height())).y();
            return placed && bar->value() == bar->maximum() && bottom <= scroll->viewport()->height();
        };
        for (int i = 0; i < 12; ++i) {
            addShort();
            QVERIFY2(settle(atEnd), qPrintable(QString::number(i)));
            addLong();
            QVERIFY2(settle(atEnd), qPrintable(QString::number(i)));
        }
        QVERIFY(bar->maximum() > 0);

        const QList<ChatBubbleRow *> before = bubbles();
        QList<WrapLabel *> labels;
        GeometryCount moves;
        for (ChatBubbleRow *row : before) {
            moves.watch(row);
            labels << row->findChildren<WrapLabel *>();
        }
        QVERIFY(labels.size() > before.size());
        const auto layouts = [&] {
            int sum = 0;
            for (const WrapLabel *l : std::as_const(labels))
                sum += l->layouts();
            return sum;
        };
        const int laid = layouts();
        addShort();
        QVERIFY(settle(atEnd));
        addLong();
        QVERIFY(settle(atEnd));

        QCOMPARE(bubbles().mid(0, before.size()), before);
        QCOMPARE(bubbles().size(), before.size() + (page ? 2 : 4));
        QCOMPARE(moves.count, 0);
        QCOMPARE(layouts(), laid);
        // What is new reads as it did before: selectable, whole at its width.
        ChatBubbleRow *last = bubbles().last();
        QVERIFY(last->bodyLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(last->height() >= last->heightForWidth(last->width()));
    }

    // The sidebar's rows stay through a thread's bubbles, a switch to another
    // thread and a new thread: only a new thread makes a row.
    void sidebarKeepsItsThreadRows() {
        AgentFarm f;
        QVERIFY(f.start());
        auto model = AgentPageModel::create(*f.farm, f.clock, f.sleeper);
        AgentView view(model);
        model->createNewThread();
        model->createNewThread();
        QList<QPointer<QAbstractButton>> rows;
        for (QAbstractButton *row : view.threadRows())
            rows << row;
        QCOMPARE(rows.size(), model->chatThreads().size());
        const auto kept = [&] {
            for (int i = 0; i < rows.size(); ++i)
                if (!rows[i] || view.threadRows().value(i + view.threadRows().size() - rows.size()) != rows[i])
                    return false;
            return true;
        };
        const PageReplies::Stamp stamp{QStringLiteral("Fleet"), QStringLiteral("Farm Default"), 1'750'000'000};
        for (int i = 0; i < 5; ++i)
            model->appendChatMessage(PageReplies::user(QStringLiteral("status"), stamp));
        QVERIFY(kept());
        model->selectThread(model->chatThreads().last().id);
        QVERIFY(kept());
        model->createNewThread();
        QCOMPARE(view.threadRows().size(), rows.size() + 1);
        QVERIFY(kept());
        QCOMPARE(view.threadRows().first()->accessibleName(), model->chatThreads().first().title);
    }

    // The popover hands back kind and seconds once per opening; it stays
    // open until the page's request has ended; a new opening starts afresh.
    void popover_data() {
        QTest::addColumn<bool>("recurring");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("caption");
        QTest::newRow("once 5") << false << 5 << "schedule" << 300.0 << "in 5 min";
        QTest::newRow("once below 1") << false << 0 << "schedule" << 60.0 << "in 1 min";
        QTest::newRow("repeat 1440") << true << 1440 << "cron" << 86400.0 << "every 1440 min";
        QTest::newRow("repeat above 1440") << true << 5000 << "cron" << 86400.0 << "every 1440 min";
    }
    void popover() {
        QFETCH(bool, recurring);
        QFETCH(int, minutes);
        QFETCH(QString, kind);
        QFETCH(double, seconds);
        QFETCH(QString, caption);
        QList<QPair<QString, double>> created;
        SchedulePopover p([&](const QString &k, double s) { created.append({k, s}); });
        QVERIFY(!p.recurring());
        QCOMPARE(p.minutes(), 5);
        QCOMPARE(p.note()->text(), QStringLiteral("Fires once when a device is free."));
        p.setRecurring(recurring);
        p.setMinutes(minutes);
        QCOMPARE(p.stepperCaption()->text(), caption);
        QCOMPARE(p.note()->text(), SchedulePopover::noteText(recurring));
        p.createButton()->click();
        p.create();
        QCOMPARE(created, (QList<QPair<QString, double>>{{kind, seconds}}));
    }

    void popoverClosesAfterTheRequest() {
        TaskInfo task;
        task.id = 3;
        QList<QString> kinds;
        bool release = false;
        auto slow = [&](QString kind, double) -> QCoro::Task<void> {
            kinds << kind;
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        };
        TaskCard c(task, {}, true, QStringLiteral("P"), [] { return nothing(); }, slow, [] { return nothing(); });
        c.show();
        c.openSchedule();
        QVERIFY(c.scheduling());
        c.popover()->create();
        QTest::qWait(30);
        QVERIFY(c.scheduling());
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!c.scheduling(), kPatienceMs);
        QCOMPARE(kinds, QList<QString>{QStringLiteral("schedule")});
        // Reopened: Once and 5 minutes again; dismissing creates nothing.
        c.openSchedule();
        QVERIFY(!c.popover()->recurring());
        QCOMPARE(c.popover()->minutes(), 5);
        c.popover()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!c.scheduling(), kPatienceMs);
        QCOMPARE(kinds.size(), 1);
    }

    // The sheet: Save needs a name beyond white space, hands it over trimmed
    // and only once; Escape and Ctrl+Escape cancel without closing it.
    void sheet() {
        QStringList saved;
        int cancels = 0;
        SaveTaskSheet s(QStringLiteral("  body \n"), [&](const QString &n) { saved << n; }, [&] { ++cancels; });
        s.show();
        QVERIFY(!s.saveButton()->isEnabled());
        QTest::keyClicks(s.nameField(), QStringLiteral("  \t "));
        QVERIFY(!s.saveButton()->isEnabled());
        QTest::keyClick(s.nameField(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(saved.isEmpty());
        s.nameField()->setText(QStringLiteral("  Inbox  zero \n"));
        QVERIFY(s.saveButton()->isEnabled());
        QTest::keyClick(s.nameField(), Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(s.nameField(), Qt::Key_Return, Qt::ControlModifier);
        s.saveButton()->click();
        QCOMPARE(saved, QStringList{QStringLiteral("Inbox  zero")});
        QTest::keyClick(s.nameField(), Qt::Key_Escape);
        QTest::keyClick(s.nameField(), Qt::Key_Escape, Qt::ControlModifier);
        QCOMPARE(cancels, 2);
        QVERIFY(s.isVisible());
        s.finish();
        QVERIFY(!s.isVisible());
    }
};

QTEST_MAIN(AgentPageViewsTest)
#include "AgentPageViewsTest.moc"
