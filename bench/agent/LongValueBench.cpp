// What a long value from the farm costs the phone's agent context card: a
// username, a platform, a role or notes of N characters (40,000 and
// 1,000,000 unless told otherwise; the farm's context reply may be up to
// 1 MiB), loaded into the card on screen, offscreen. For each field and
// length it prints, as the median of three rounds:
//
//   open    the longest stall while the card is made, shown, opened and
//           loaded (and for a second after);
//   focus   the longest stall as the field takes the focus;
//   idle    how busy the main thread is (per cent of wall time) over two
//           seconds with the field focused and nothing happening, and the
//           longest stall then (the cursor blinks);
//   key     the longest stall of End, Backspace, Shift-Left and a letter
//           typed (at the end of what the field shows);
//   edited  how busy the main thread is over two seconds after the edit;
//   save    the longest stall from Save until the farm's answer is shown;
//   memory  how much the process grew from before the card to after the save;
//
// and whether the farm got exactly the edited value back. A stall is the
// longest gap between two beats of a 5 ms timer on the main thread: the time
// the event loop could not turn, during which the window neither paints nor
// answers input. Run by hand:
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/agent/bench_long_values [--lengths 40000,1000000]
//       [--fields username,platform,role,notes] [--rounds 3]

#include "AgentFixture.h"
#include "EventLoop.h"
#include "ThreadCpu.h"

#include "agent/AgentContextEditor.h"
#include "agent/AgentContextModel.h"
#include "agent/GrowingTextEdit.h"
#include "design/ElidingLineEdit.h"
#include "design/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// The longest stall while `step` runs and for `afterMs` after it.
qint64 stallOf(const std::function<void()> &step, int afterMs = 500) { return longestStall(step, afterMs); }

// How busy the main thread is over `ms` of nothing happening, in per cent,
// and the longest stall meanwhile.
struct Idle {
    double busy = 0;
    qint64 stall = 0;
};

Idle idleFor(int ms) {
    Idle idle;
    const double cpu = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    idle.stall = stallOf([] {}, ms);
    idle.busy = 100.0 * (threadCpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
    return idle;
}

// A value of `length` letters without a blank, the alphabet over and over:
// a handle or a note gone wrong, the longest line Qt lays out.
QString longValue(qsizetype length) {
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text += QChar(char16_t(u'a' + i % 26));
    return text;
}

// The process's resident memory, in MB.
double residentMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * 4096.0 / 1e6 : 0;
}

struct Figures {
    qint64 open = 0;
    qint64 focus = 0;
    Idle idle;
    qint64 key = 0;
    Idle edited;
    qint64 save = 0;
    double memory = 0;
    bool whole = false;
};

// The farm: one phone whose context GET answers what was stored last, and
// whose context POST stores what it was sent and answers it.
struct ContextFarm {
    AgentFarm farm;
    QJsonObject stored;

    bool start() {
        if (!farm.start())
            return false;
        farm.server.setHandler([this](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (r.path != QLatin1String("/devices/k1/context"))
                return std::nullopt;
            if (r.method == "POST") {
                stored = QJsonDocument::fromJson(r.body).object();
                stored.insert(QStringLiteral("device"), QStringLiteral("k1"));
            }
            return FakeHttpReply::json(200, stored);
        });
        return true;
    }
};

QJsonObject contextWith(const QString &field, const QString &value) {
    QJsonObject o{{"device", "k1"}, {"role", "QA lead"}, {"notes", "Signed in as the test account."}};
    QJsonObject account{{"platform", "instagram"}, {"username", "harbor.qa"}};
    if (field == QLatin1String("username") || field == QLatin1String("platform"))
        account.insert(field, value);
    else
        o.insert(field, value);
    o.insert(QStringLiteral("accounts"), QJsonArray{account});
    return o;
}

QString storedValue(const QJsonObject &o, const QString &field) {
    if (field == QLatin1String("username") || field == QLatin1String("platform"))
        return o.value(QStringLiteral("accounts")).toArray().at(0).toObject().value(field).toString();
    return o.value(field).toString();
}

QWidget *fieldOf(AgentContextEditor *card, const QString &field) {
    if (field == QLatin1String("username"))
        return card->usernameFields().value(0);
    if (field == QLatin1String("platform"))
        return card->platformFields().value(0);
    if (field == QLatin1String("role"))
        return card->roleField();
    return card->notesField();
}

std::optional<Figures> round(ContextFarm &farm, const QString &field, qsizetype length) {
    Figures f;
    const QString value = longValue(length);
    farm.stored = contextWith(field, value);
    runFor(200);
    const double before = residentMb();
    std::unique_ptr<AgentContextEditor> card;
    f.open = longestStall(
        [&] {
            card = std::make_unique<AgentContextEditor>(*farm.farm.farm, QStringLiteral("k1"));
            card->resize(420, 700);
            card->show();
            card->model().setExpanded(true);
        },
        1000, [&] { return card && card->model().loaded(); }, 10'000);
    if (!card || !card->model().loaded())
        return std::nullopt;
    QWidget *edit = fieldOf(card.get(), field);
    if (!edit)
        return std::nullopt;
    card->activateWindow();
    f.focus = stallOf([edit] { edit->setFocus(); });
    f.idle = idleFor(2000);
    // To the end, one character away, and one typed over the one before it
    // (a field holding more than it takes from the operator takes an edit
    // that leaves it no longer).
    const bool oneLine = qobject_cast<QLineEdit *>(edit) != nullptr;
    const qsizetype shownBefore = oneLine ? static_cast<QLineEdit *>(edit)->text().size()
                                          : static_cast<QPlainTextEdit *>(edit)->toPlainText().size();
    f.key = std::max({stallOf([edit, oneLine] {
                          QTest::keyClick(edit, Qt::Key_End, oneLine ? Qt::NoModifier : Qt::ControlModifier);
                      }),
                      stallOf([edit] { QTest::keyClick(edit, Qt::Key_Backspace); }),
                      stallOf([edit] { QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier); }),
                      stallOf([edit] { QTest::keyClick(edit, Qt::Key_X); })});
    f.edited = idleFor(2000);
    // The edit is at the end of what the field shows: the end of the value,
    // or of the start of it that a field shows of a longer one.
    const QString expected = value.first(shownBefore - 2) + QLatin1Char('x') + value.sliced(shownBefore);
    f.save = longestStall([&] { card->saveButton()->click(); }, 500,
                          [&] { return card->model().savedStamp().has_value(); }, 10'000);
    f.whole = card->model().savedStamp().has_value() && storedValue(farm.stored, field) == expected;
    f.memory = residentMb() - before;
    card.reset();
    runFor(200);
    return f;
}

template <typename T, typename Get>
T median(const QList<Figures> &all, Get get) {
    QList<T> v;
    for (const Figures &f : all)
        v << get(f);
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Theme::registerBundledFonts();
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("lengths"), QStringLiteral("The values' lengths in characters."),
                    QStringLiteral("n,…"), QStringLiteral("40000,1000000")});
    args.addOption({QStringLiteral("fields"), QStringLiteral("The fields the long value is in."), QStringLiteral("f,…"),
                    QStringLiteral("username,platform,role,notes")});
    args.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds per figure (3)."), QStringLiteral("n"),
                    QStringLiteral("3")});
    args.process(app);
    const int rounds = std::max(1, args.value(QStringLiteral("rounds")).toInt());

    ContextFarm farm;
    if (!farm.start()) {
        std::fprintf(stderr, "the scripted farm did not start\n");
        return 2;
    }
    std::printf("A phone's context with one long value, the card on screen; medians of %d rounds; load %s\n", rounds,
                qPrintable(loadAverage()));
    std::printf("  %-9s %9s %7s %7s %12s %7s %12s %7s %8s %s\n", "field", "length", "open", "focus", "idle", "key",
                "edited", "save", "memory", "farm");
    bool allWhole = true;
    for (const QString &field : args.value(QStringLiteral("fields")).split(u',')) {
        for (const QString &n : args.value(QStringLiteral("lengths")).split(u',')) {
            QList<Figures> all;
            for (int r = 0; r < rounds; ++r) {
                const std::optional<Figures> f = round(farm, field, n.toLongLong());
                if (!f) {
                    std::fprintf(stderr, "%s: the card did not load\n", qPrintable(field));
                    return 2;
                }
                all << *f;
            }
            bool whole = true;
            for (const Figures &f : all)
                whole = whole && f.whole;
            allWhole = allWhole && whole;
            std::printf("  %-9s %9s %4lld ms %4lld ms %3.0f%% %4lld ms %4lld ms %3.0f%% %4lld ms %4lld ms %5.0f MB %s\n",
                        qPrintable(field), qPrintable(n), median<qint64>(all, [](auto &f) { return f.open; }),
                        median<qint64>(all, [](auto &f) { return f.focus; }),
                        median<double>(all, [](auto &f) { return f.idle.busy; }),
                        median<qint64>(all, [](auto &f) { return f.idle.stall; }),
                        median<qint64>(all, [](auto &f) { return f.key; }),
                        median<double>(all, [](auto &f) { return f.edited.busy; }),
                        median<qint64>(all, [](auto &f) { return f.edited.stall; }),
                        median<qint64>(all, [](auto &f) { return f.save; }),
                        median<double>(all, [](auto &f) { return f.memory; }),
                        whole ? "whole" : "NOT WHOLE");
        }
    }
    std::printf("load %s\n", qPrintable(loadAverage()));
    return allWhole ? 0 : 1;
}
