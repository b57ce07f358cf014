// What a paste or a drop of megabytes of one line without a blank costs the
// window, in each field of several lines that takes the operator's text:
// the phone's agent prompt, the agent page's composer, the agent context's
// role and notes, and the compose caption, each in its real view, offscreen.
// For each it prints the longest stall of the main thread that the paste
// causes, the drop, and a key pressed in the full field afterwards (the
// median of three rounds), against the target of a second; then the same
// for two one-line fields, and leaving one (an eliding field then draws its
// text cut); and, for scale, what Qt's editor without a bound costs for a
// fraction of the paste. Run by hand:
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/design/bench_paste [--megabytes 4] [--unbounded 50000]
//       [--piece 👍]
//
// --piece repeats another text to make the paste of (a letter by default):
// a colour emoji costs Qt ~1 ms each time its line is laid out, as FreeType
// unpacks the glyph's PNG for its size every time.
//
// A stall is the longest gap between two beats of a 5 ms timer on the main
// thread: the time the event loop could not turn, during which the window
// neither paints nor answers input. Each step is posted to the event loop
// and watched for a second after it, so the layouts and paints that follow
// it count too.

#include "AgentFixture.h"
#include "ComposeFixture.h"
#include "EventLoop.h"

#include "agent/AgentChatModel.h"
#include "agent/AgentChatView.h"
#include "agent/AgentContextEditor.h"
#include "agent/AgentContextModel.h"
#include "agent/AgentPageModel.h"
#include "agent/AgentPageRunner.h"
#include "agent/AgentView.h"
#include "agent/GrowingTextEdit.h"
#include "design/ElidingLineEdit.h"
#include "design/BoundedLineEdit.h"
#include "design/Theme.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "publishing/ComposeView.h"
#include "publishing/PublishGate.h"
#include "support/Pasting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tovrel;
using namespace tovrel::test;

namespace {

constexpr qint64 kTargetMs = 1000;

// The longest stall while `step` runs and for `watchMs` after it.
qint64 stallOf(const std::function<void()> &step, int watchMs = 1000) { return longestStall(step, watchMs); }

qint64 median(QList<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

const char *verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The three steps' stalls in one field of several lines, on screen in its
// view: a paste after typed text, a key in the full field, a drop before
// the typed text. Whether the paste and the drop were cut, as their notes say.
struct Steps {
    qint64 paste = 0;
    qint64 key = 0;
    qint64 drop = 0;
    bool cut = true;
};

Steps stepsIn(BoundedTextEdit *field, const QString &payload) {
    Steps s;
    const QString typed = QStringLiteral("Typed first: ");
    field->window()->activateWindow();
    field->setFocus();
    field->setPlainText(QString());
    QTest::keyClicks(field, typed);
    QApplication::clipboard()->setText(payload);
    s.paste = stallOf([field] { QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); });
    s.cut = s.cut && !field->note().isEmpty();
    // A key that takes a character away and one that puts one back.
    s.key = std::max(stallOf([field] { QTest::keyClick(field, Qt::Key_Backspace); }),
                     stallOf([field] { QTest::keyClick(field, Qt::Key_W); }));
    field->setPlainText(typed);
    s.drop = stallOf([field, &payload] { dropInto(field, payload, 0); });
    s.cut = s.cut && !field->note().isEmpty();
    QApplication::clipboard()->clear();
    return s;
}

struct Field {
    const char *name;
    // Shows the field's view and hands the field over; null when it could
    // not be shown.
    std::function<BoundedTextEdit *()> show;
    std::function<void()> close;
};

// A one-line field: its stalls for a paste after typed text, a key in the
// full field, a drop before the typed text and leaving the field (an eliding
// field then draws its text cut), the characters the paste kept, and
// whether the paste and the drop were cut, as their notes say.
struct LineSteps {
    qint64 paste = 0;
    qint64 key = 0;
    qint64 drop = 0;
    qint64 leave = 0;
    qsizetype kept = 0;
    bool cut = true;
};

LineSteps lineStepsIn(BoundedLineEdit *line, QWidget *elsewhere, const QString &payload) {
    LineSteps s;
    const QString typed = QStringLiteral("Typed first: ");
    line->window()->activateWindow();
    line->setFocus();
    line->clear();
    QTest::keyClicks(line, typed);
    QApplication::clipboard()->setText(payload);
    s.paste = stallOf([line] { QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier); });
    s.kept = line->text().size();
    s.cut = s.cut && !line->note().isEmpty();
    s.key = std::max(stallOf([line] { QTest::keyClick(line, Qt::Key_Backspace); }),
                     stallOf([line] { QTest::keyClick(line, Qt::Key_W); }));
    s.leave = stallOf([elsewhere] { elsewhere->setFocus(); });
    line->setFocus();
    line->setText(typed);
    s.drop = stallOf([line, &payload] { dropInto(line, payload, QPoint(2, line->height() / 2)); });
    s.cut = s.cut && !line->note().isEmpty();
    QApplication::clipboard()->clear();
    return s;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Theme::registerBundledFonts();
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("megabytes"), QStringLiteral("The paste's size in MB (4)."), QStringLiteral("n"),
                    QStringLiteral("4")});
    args.addOption(
        {QStringLiteral("unbounded"),
         QStringLiteral("Characters pasted into Qt's editor without a bound, for scale (50000; 0 for none)."),
         QStringLiteral("n"), QStringLiteral("50000")});
    args.addOption({QStringLiteral("piece"), QStringLiteral("The text the paste repeats (w)."), QStringLiteral("text"),
                    QStringLiteral("w")});
    args.process(app);
    const qsizetype units = args.value(QStringLiteral("megabytes")).toLongLong() * 1'000'000;
    const qsizetype unbounded = args.value(QStringLiteral("unbounded")).toLongLong();
    const QString piece = args.value(QStringLiteral("piece"));
    QString payload;
    payload.reserve(units + piece.size());
    while (payload.size() < units && !piece.isEmpty())
        payload += piece;
    constexpr int rounds = 3;

    // The farm the agent's views talk to: one phone whose context reads
    // back, its polls parked.
    AgentFarm farm;
    if (!farm.start()) {
        std::fprintf(stderr, "the scripted farm did not start\n");
        return 2;
    }
    farm.server.setDefault(QStringLiteral("/logs/tail"), AgentFarm::logLines({}));
    farm.server.setDefault(QStringLiteral("/agent/pending"),
                           FakeHttpReply::json(200, QJsonObject{{"pending", QJsonArray{}}}));
    farm.server.setDefault(QStringLiteral("/devices/k1/context"),
                           FakeHttpReply::json(200, QJsonObject{{"device", "k1"}, {"role", "QA lead"}}));

    std::unique_ptr<QWidget> host;
    std::unique_ptr<ComposeFixture> compose;
    Preferences prefs;
    RecordingDesktop desktop;
    AgentContextEditor *card = nullptr;
    const auto shown = [&host](QWidget *w, QSize size) {
        host.reset(w);
        w->resize(size);
        w->show();
        return QTest::qWaitForWindowExposed(w);
    };
    const auto shownCard = [&]() -> AgentContextEditor * {
        auto *c = new AgentContextEditor(*farm.farm, QStringLiteral("k1"));
        if (!shown(c, QSize(420, 700)) || !waitUntil([c] { return c->model().loaded(); }, 5000))
            return nullptr;
        c->model().setExpanded(true);
        runFor(100);
        card = c;
        return c;
    };
    const QList<Field> fields{
        {"phone's agent prompt",
         [&]() -> BoundedTextEdit * {
             auto *view = new AgentChatView(AgentChatModel::create(*farm.farm, QStringLiteral("Pixel 7"),
                                                                   QStringLiteral("k1"), farm.clock, farm.sleeper));
             return shown(view, QSize(460, 700)) ? view->promptField() : nullptr;
         },
         [&] { host.reset(); }},
        {"agent page's composer",
         [&]() -> BoundedTextEdit * {
             auto model = AgentPageModel::create(*farm.farm, farm.clock, farm.sleeper);
             model->setDevice(QStringLiteral("Pixel 7"));
             auto *view = new AgentView(model);
             return shown(view, QSize(1280, 820)) ? view->runner()->promptField() : nullptr;
         },
         [&] { host.reset(); }},
        {"context role",
         [&]() -> BoundedTextEdit * {
             AgentContextEditor *c = shownCard();
             return c ? c->roleField() : nullptr;
         },
         [&] { host.reset(); }},
        {"context notes",
         [&]() -> BoundedTextEdit * {
             AgentContextEditor *c = shownCard();
             return c ? c->notesField() : nullptr;
         },
         [&] { host.reset(); }},
        {"compose caption",
         [&]() -> BoundedTextEdit * {
             compose = std::make_unique<ComposeFixture>();
             prefs.setValue(PublishGate::publishAPIBaseKey, QStringLiteral("https://api.example/"));
             compose->sleeper.hold = true;
             auto *view = new ComposeView(PublishPageContext{&compose->client, &prefs, &desktop, &compose->farm},
                                          compose->model);
             if (!shown(view, QSize(520, 820)) ||
                 !waitUntil([view] { return view->gate()->currentFace() == PublishGate::Face::content; }, 5000))
                 return nullptr;
             return view->captionEditor();
         },
         [&] {
             host.reset();
             compose.reset();
         }},
    };

    std::printf("A paste of %lld units of \"%s\" repeated; the longest stall of the main thread (median of %d "
                "rounds) against %lld ms; load %s\n",
                qlonglong(payload.size()), qPrintable(piece), rounds, qlonglong(kTargetMs), qPrintable(loadAverage()));
    std::printf("  %-24s %7s %7s %8s %8s %8s %8s\n", "field", "bound", "emoji", "paste", "key", "drop", "verdict");
    bool allMet = true;
    for (const Field &field : fields) {
        QList<qint64> paste, key, drop;
        bool cut = true;
        qsizetype bound = 0;
        qsizetype emoji = 0;
        for (int round = 0; round < rounds; ++round) {
            BoundedTextEdit *edit = field.show();
            if (!edit) {
                std::fprintf(stderr, "%s: the view did not show\n", field.name);
                return 2;
            }
            bound = edit->mostCharacters();
            emoji = edit->mostEmoji();
            const Steps s = stepsIn(edit, payload);
            paste << s.paste;
            key << s.key;
            drop << s.drop;
            cut = cut && s.cut;
            field.close();
        }
        const qint64 worst = std::max({median(paste), median(key), median(drop)});
        const bool met = cut && worst < kTargetMs;
        allMet = allMet && met;
        std::printf("  %-24s %7lld %7lld %5lld ms %5lld ms %5lld ms %8s%s\n", field.name, qlonglong(bound),
                    qlonglong(emoji), qlonglong(median(paste)), qlonglong(median(key)), qlonglong(median(drop)),
                    verdict(met), cut ? "" : " (not cut)");
    }

    // One-line fields: a line edit (the compose form's media address) and
    // an eliding one (an account's handle on the context card), each taking
    // at most its maxLength of characters and units and its own emoji.
    std::printf("One-line fields, the same paste and drop\n");
    std::printf("  %-24s %7s %8s %8s %8s %8s %8s\n", "field", "kept", "paste", "key", "drop", "leave", "verdict");
    struct Line {
        const char *name;
        std::function<BoundedLineEdit *()> show;
        std::function<QWidget *()> elsewhere;
        std::function<void()> close;
    };
    ComposeView *composeView = nullptr;
    const QList<Line> lines{
        {"compose media address",
         [&]() -> BoundedLineEdit * {
             compose = std::make_unique<ComposeFixture>();
             prefs.setValue(PublishGate::publishAPIBaseKey, QStringLiteral("https://api.example/"));
             compose->sleeper.hold = true;
             composeView = new ComposeView(PublishPageContext{&compose->client, &prefs, &desktop, &compose->farm},
                                           compose->model);
             ComposeView *view = composeView;
             if (!shown(view, QSize(520, 820)) ||
                 !waitUntil([view] { return view->gate()->currentFace() == PublishGate::Face::content; }, 5000))
                 return nullptr;
             return qobject_cast<BoundedLineEdit *>(view->mediaFields().value(0));
         },
         [&]() -> QWidget * { return composeView->captionEditor(); },
         [&] {
             host.reset();
             compose.reset();
         }},
        {"context account handle",
         [&]() -> BoundedLineEdit * {
             AgentContextEditor *c = shownCard();
             if (!c)
                 return nullptr;
             c->model().addAccount();
             runFor(50);
             return qobject_cast<BoundedLineEdit *>(c->usernameFields().value(0));
         },
         [&]() -> QWidget * { return card->roleField(); }, [&] { host.reset(); }},
    };
    for (const Line &line : lines) {
        QList<qint64> paste, key, drop, leave;
        qsizetype kept = 0;
        bool cut = true;
        for (int round = 0; round < rounds; ++round) {
            BoundedLineEdit *edit = line.show();
            if (!edit) {
                std::fprintf(stderr, "%s: the view did not show\n", line.name);
                return 2;
            }
            const LineSteps s = lineStepsIn(edit, line.elsewhere(), payload);
            paste << s.paste;
            key << s.key;
            drop << s.drop;
            leave << s.leave;
            kept = s.kept;
            cut = cut && s.cut;
            line.close();
        }
        const bool met = cut && std::max({median(paste), median(key), median(drop), median(leave)}) < kTargetMs;
        allMet = allMet && met;
        std::printf("  %-24s %7lld %5lld ms %5lld ms %5lld ms %5lld ms %8s%s\n", line.name, qlonglong(kept),
                    qlonglong(median(paste)), qlonglong(median(key)), qlonglong(median(drop)),
                    qlonglong(median(leave)), verdict(met), cut ? "" : " (not cut)");
    }

    // For scale: Qt's editor without a bound, as wide as the page's
    // composer, pasted a fraction of the payload.
    if (unbounded > 0) {
        QList<qint64> paste;
        for (int round = 0; round < rounds; ++round) {
            auto *plain = new QPlainTextEdit;
            if (!shown(plain, QSize(995, 90)))
                return 2;
            plain->setFocus();
            QApplication::clipboard()->setText(oneWord(unbounded));
            paste << stallOf([plain] { QTest::keyClick(plain, Qt::Key_V, Qt::ControlModifier); });
            host.reset();
        }
        std::printf("Qt's editor without a bound, %lld characters pasted: %lld ms\n", qlonglong(unbounded),
                    qlonglong(median(paste)));
    }
    std::printf("load %s\n", qPrintable(loadAverage()));
    return allMet ? 0 : 1;
}
