// A field holding a value longer than it shows, edited: its value follows
// the operator's edits exactly as Qt's own field holding the whole value
// does, undo and redo included, but for the field's two rules: a selection
// of all it shows is all of the value, and a field whose shown text is
// emptied holds an empty value (until undo brings it back).
//
// Each sequence of keys goes to the bounded field and to Qt's plain field of
// the same kind holding the whole value. The plain field's steps are Qt's
// own, grouped into undo steps as Qt groups them; every step of its text is
// kept with the value the bounded field must hold there, and undo or redo
// finds the step Qt went to by its text. So that a text names one step, the
// letters typed, pasted, committed and dropped are each new to the sequence.
// Where Qt leaves the two cursors at places that differ (the end of the
// value is not the end of what shows), both go to the start before the next
// key. A control runs the same sequences with a value the field shows whole,
// where the two fields must agree outright: a fault of the harness, or of
// what it takes Qt's grouping to be, shows there first.
#include "core/Characters.h"
#include "design/BoundedLineEdit.h"
#include "design/BoundedTextEdit.h"
#include "design/Theme.h"
#include "support/RestMark.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace tovrel;
using tovrel::test::saysRestIsKept;

namespace {

// One key or a few, as the sequences are written: "sel 1 3" puts the cursor
// at the start, moves it right once and selects two characters on; "all",
// "type X", "paste XY" (an empty paste: "paste"), "bs", "del", "cut",
// "undo", "redo", "start" (the cursor to the start); "ime X" is an input
// method's commit, "drop 2 X" a drop from another program after the second
// character shown.
struct Step {
    QString what;
    int from = 0;
    int to = 0;
    QString text;

    QString written() const {
        if (what == QLatin1String("sel"))
            return QStringLiteral("sel %1 %2").arg(QString::number(from), QString::number(to));
        if (what == QLatin1String("drop"))
            return QStringLiteral("drop %1 %2").arg(QString::number(from), text);
        return text.isEmpty() ? what : what + u' ' + text;
    }
};

QList<Step> parse(const QString &script) {
    QList<Step> steps;
    for (const QString &part : script.split(u';', Qt::SkipEmptyParts)) {
        const QStringList words = part.trimmed().split(u' ', Qt::SkipEmptyParts);
        Step step;
        step.what = words.value(0);
        if (step.what == QLatin1String("sel")) {
            step.from = words.value(1).toInt();
            step.to = words.value(2).toInt();
        } else if (step.what == QLatin1String("drop")) {
            step.from = words.value(1).toInt();
            step.text = words.value(2);
        } else {
            step.text = words.mid(1).join(u' ');
        }
        // "bs 3" is Backspace three times.
        const int times = step.what == QLatin1String("bs") && !step.text.isEmpty() ? step.text.toInt() : 1;
        if (times > 1)
            step.text.clear();
        for (int i = 0; i < times; ++i)
            steps.append(step);
    }
    return steps;
}

// Letters none of the sequence's texts holds, one after another: each
// typed or pasted letter is new, so a text of the plain field names one
// step of its own.
struct FreshLetters {
    char32_t next = 0x4E00; // CJK ideographs: one character each, no emoji
    QString take(int count) {
        QString out;
        for (int i = 0; i < count; ++i)
            out += QString::fromUcs4(&++next, 1);
        return out;
    }
};

// A sequence of `count` seeded steps: selections, letters typed, pasted and
// committed by an input method over them, Backspace and Delete, cut, all
// selected, drops, undo and redo.
QList<Step> seeded(quint32 seed, int count) {
    QRandomGenerator random(seed);
    FreshLetters letters;
    QList<Step> steps;
    for (int i = 0; i < count; ++i) {
        const int pick = random.bounded(106);
        Step step;
        if (pick >= 100) {
            step = {pick < 103 ? QStringLiteral("ime") : QStringLiteral("drop"), int(random.bounded(1000)), 0,
                    letters.take(1 + int(random.bounded(2)))};
        } else if (pick < 14) {
            // Where it goes is read off the field as it stands then.
            step = {QStringLiteral("sel"), int(random.bounded(1000)), int(random.bounded(1000)), QString()};
        } else if (pick < 22) {
            step.what = QStringLiteral("all");
        } else if (pick < 38) {
            step = {QStringLiteral("type"), 0, 0, letters.take(1)};
        } else if (pick < 50) {
            const bool empty = random.bounded(8) == 0;
            step = {QStringLiteral("paste"), 0, 0, empty ? QString() : letters.take(1 + int(random.bounded(3)))};
        } else if (pick < 60) {
            step.what = QStringLiteral("bs");
        } else if (pick < 66) {
            step.what = QStringLiteral("del");
        } else if (pick < 72) {
            step.what = QStringLiteral("cut");
        } else if (pick < 88) {
            step.what = QStringLiteral("undo");
        } else {
            step.what = QStringLiteral("redo");
        }
        steps.append(step);
    }
    return steps;
}

// The bounded field of one kind and Qt's plain field of the same kind, side
// by side.
struct Pair {
    QWidget page;
    BoundedLineEdit *line = nullptr;
    BoundedTextEdit *lines = nullptr;
    QLabel *note = nullptr;
    QLineEdit *plainLine = nullptr;
    QPlainTextEdit *plainLines = nullptr;
    // The last value the one-line field told of.
    QString told;

    explicit Pair(bool several) {
        auto *row = new QHBoxLayout(&page);
        if (several) {
            lines = new BoundedTextEdit(10'000, &page);
            note = lines->makeNoteLabel(&page);
            plainLines = new QPlainTextEdit(&page);
            row->addWidget(lines);
            row->addWidget(note);
            row->addWidget(plainLines);
        } else {
            line = new BoundedLineEdit(&page);
            plainLine = new QLineEdit(&page);
            row->addWidget(line);
            row->addWidget(plainLine);
            QObject::connect(line, &BoundedLineEdit::valueChanged, &page, [this](const QString &v) { told = v; });
        }
        page.resize(2400, 200);
        page.show();
    }
    QWidget *bounded() const { return line ? static_cast<QWidget *>(line) : lines; }
    QWidget *plain() const { return line ? static_cast<QWidget *>(plainLine) : plainLines; }

    void setValue(const QString &value, qsizetype mostEmoji) {
        if (line) {
            line->setMostEmoji(mostEmoji);
            line->setValue(value);
            plainLine->setText(value);
        } else {
            lines->setMostEmoji(mostEmoji);
            lines->setValue(value);
            // Qt joins two Backspaces into one step of undo only where the
            // letters they took lie side by side in the document's store,
            // which keeps every text in the order it came: the plain field
            // stores what the bounded field shows last, as the bounded
            // field's store does, and the rest before it.
            const QString shown = lines->toPlainText();
            plainLines->setPlainText(value.sliced(shown.size()));
            QTextDocument *doc = plainLines->document();
            doc->setUndoRedoEnabled(false);
            QTextCursor(doc).insertText(shown);
            doc->setUndoRedoEnabled(true);
        }
    }
    QString value() const { return line ? line->value() : lines->value(); }
    QString shown() const { return line ? line->text() : lines->toPlainText(); }
    QString plainText() const { return line ? plainLine->text() : plainLines->toPlainText(); }
    bool holdsRest() const { return line ? line->holdsRest() : lines->holdsRest(); }
    bool saysSo() const { return line ? saysRestIsKept(line) : saysRestIsKept(note); }
    // Whether `text`, all of it and something, lies between a cursor and
    // the selection's other end.
    static bool spansAll(std::pair<int, int> ends, const QString &text) {
        const auto [cursor, anchor] = ends;
        return cursor != anchor && std::min(cursor, anchor) == 0 && std::max(cursor, anchor) == text.size();
    }
    // The cursor and the selection's other end, of either field.
    static std::pair<int, int> ends(QWidget *field) {
        if (auto *l = qobject_cast<QLineEdit *>(field)) {
            if (!l->hasSelectedText())
                return {l->cursorPosition(), l->cursorPosition()};
            const int a = l->selectionStart(), b = l->selectionEnd();
            return l->cursorPosition() == a ? std::pair{a, b} : std::pair{b, a};
        }
        const QTextCursor c = static_cast<QPlainTextEdit *>(field)->textCursor();
        return {c.position(), c.anchor()};
    }

    // Hands one key to both fields.
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(bounded(), key, mods);
        QTest::keyClick(plain(), key, mods);
    }
    static void typeInto(QWidget *field, const QString &text) {
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, text, Qt::NoModifier);
    }
    void toStart() { line ? key(Qt::Key_Home) : key(Qt::Key_Home, Qt::ControlModifier); }

    // What a drag over `field` reaches, and where on it a drop lands before
    // the unit `at` of its text.
    static QWidget *dropTarget(QWidget *field) {
        auto *edit = qobject_cast<QPlainTextEdit *>(field);
        return edit ? edit->viewport() : field;
    }
    static QPoint dropPoint(QWidget *field, int at) {
        if (auto *l = qobject_cast<QLineEdit *>(field)) {
            const int was = l->cursorPosition();
            l->setCursorPosition(at);
            const QRect rect = l->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            l->setCursorPosition(was);
            return rect.center();
        }
        auto *edit = static_cast<QPlainTextEdit *>(field);
        QTextCursor c(edit->document());
        c.setPosition(at);
        return edit->cursorRect(c).center();
    }
};

// What the plain field held after a step, and the value the bounded field
// must hold there.
struct Held {
    QString plain;
    QString value;
    // The rest still stands in the plain field but is no longer the value's:
    // an edit emptied what the bounded field showed.
    bool emptied = false;
};

// Runs `steps` on `pair`, its fields holding `value`, the bounded field
// showing no more than `mostEmoji` emoji of it: the first way the bounded
// field left the plain field's steps, or nothing.
QString divergence(Pair &pair, const QString &value, qsizetype mostEmoji, const QList<Step> &steps) {
    pair.setValue(value, mostEmoji);
    pair.toStart();
    // What the bounded field keeps unshown, as the plain field holds it.
    const QString rest = value.sliced(pair.shown().size());
    QList<Held> held{{value, value}};
    qsizetype at = 0;
    QStringList done;
    auto fault = [&](const QString &what) {
        return QStringLiteral("after \"%1\": %2").arg(done.join(QStringLiteral("; ")), what);
    };
    // Whether the plain field still holds the rest, unedited, after what
    // the bounded field shows.
    auto intact = [&](const QString &plain) { return !rest.isEmpty() && plain.endsWith(rest); };

    for (const Step &step : steps) {
        done.append(step.written());
        const QString plainBefore = pair.plainText();
        const QString valueBefore = held[at].value;
        const bool allSelectedBefore = Pair::spansAll(Pair::ends(pair.bounded()), pair.shown());
        bool walked = false;
        if (step.what == QLatin1String("sel")) {
            // Places counted in characters of what the bounded field shows.
            const int most = int(Characters::count(pair.shown()));
            const int from = std::min(step.from, step.to) % (most + 1);
            const int to = std::max(step.from, step.to) % (most + 1);
            pair.toStart();
            for (int i = 0; i < std::min(from, to); ++i)
                pair.key(Qt::Key_Right);
            for (int i = std::min(from, to); i < std::max(from, to); ++i)
                pair.key(Qt::Key_Right, Qt::ShiftModifier);
            // All that shows, selected, is all of the value.
            if (Pair::spansAll(Pair::ends(pair.bounded()), pair.shown()))
                QTest::keyClick(pair.plain(), Qt::Key_A, Qt::ControlModifier);
        } else if (step.what == QLatin1String("start")) {
            pair.toStart();
        } else if (step.what == QLatin1String("all")) {
            pair.key(Qt::Key_A, Qt::ControlModifier);
        } else if (step.what == QLatin1String("type")) {
            Pair::typeInto(pair.bounded(), step.text);
            Pair::typeInto(pair.plain(), step.text);
        } else if (step.what == QLatin1String("paste")) {
            QApplication::clipboard()->setText(step.text);
            QTest::keyClick(pair.bounded(), Qt::Key_V, Qt::ControlModifier);
            QApplication::clipboard()->setText(step.text);
            QTest::keyClick(pair.plain(), Qt::Key_V, Qt::ControlModifier);
        } else if (step.what == QLatin1String("ime")) {
            for (QWidget *field : {pair.bounded(), pair.plain()}) {
                QInputMethodEvent commit;
                commit.setCommitString(step.text);
                QApplication::sendEvent(field, &commit);
            }
        } else if (step.what == QLatin1String("drop")) {
            // After a character of what shows, in units of both fields' texts.
            const QString shown = pair.shown();
            const int at = int(Characters::endOfFirst(shown, step.from % (Characters::count(shown) + 1)));
            for (QWidget *field : {pair.bounded(), pair.plain()}) {
                QMimeData dragged;
                dragged.setText(step.text);
                const QPoint point = Pair::dropPoint(field, at);
                QDragEnterEvent enter(point, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(Pair::dropTarget(field), &enter);
                QDragMoveEvent move(point, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(Pair::dropTarget(field), &move);
                QDropEvent drop(point, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(Pair::dropTarget(field), &drop);
            }
        } else if (step.what == QLatin1String("bs")) {
            pair.key(Qt::Key_Backspace);
        } else if (step.what == QLatin1String("del")) {
            // Delete at the end of what shows would take the first letter
            // of the rest in the plain field: the bounded field shows no
            // letter there to take.
            const auto [cursor, anchor] = Pair::ends(pair.bounded());
            if (cursor == anchor && cursor == pair.shown().size() && intact(plainBefore))
                continue;
            pair.key(Qt::Key_Delete);
        } else if (step.what == QLatin1String("cut")) {
            const auto [cursor, anchor] = Pair::ends(pair.bounded());
            QApplication::clipboard()->clear();
            QTest::keyClick(pair.bounded(), Qt::Key_X, Qt::ControlModifier);
            // What was cut is the value's: all of it where all that shows
            // was selected.
            const QString expected = cursor == anchor ? QString()
                                     : allSelectedBefore
                                         ? valueBefore
                                         : valueBefore.mid(std::min(cursor, anchor), std::abs(cursor - anchor));
            if (QApplication::clipboard()->text() != expected)
                return fault(QStringLiteral("the clipboard holds \"%1\", not \"%2\"")
                                 .arg(QApplication::clipboard()->text(), expected));
            QTest::keyClick(pair.plain(), Qt::Key_X, Qt::ControlModifier);
        } else if (step.what == QLatin1String("undo") || step.what == QLatin1String("redo")) {
            walked = true;
            const bool undo = step.what == QLatin1String("undo");
            if (undo)
                pair.key(Qt::Key_Z, Qt::ControlModifier);
            else
                pair.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            return fault(QStringLiteral("no such step"));
        }

        const QString plainNow = pair.plainText();
        if (walked) {
            if (plainNow != plainBefore) {
                // The step Qt went to: the nearest one back (or on) whose
                // text this is.
                const bool undo = step.what == QLatin1String("undo");
                qsizetype to = at;
                do
                    to += undo ? -1 : 1;
                while (to >= 0 && to < held.size() && held[to].plain != plainNow);
                if (to < 0 || to >= held.size())
                    return fault(QStringLiteral("the plain field went to a text no step made (harness)"));
                at = to;
            }
        } else if (plainNow != plainBefore) {
            held.resize(at + 1);
            Held next{plainNow, plainNow, held[at].emptied};
            if (intact(plainNow)) {
                const QString shown = plainNow.chopped(rest.size());
                next.emptied = next.emptied || shown.isEmpty();
                if (next.emptied)
                    next.value = shown;
            } else {
                next.emptied = false;
            }
            held.append(next);
            at = held.size() - 1;
        }

        // Qt's redo may put a line edit's cursor back where it stood before
        // the step, past the end of a text shorter now (where the next
        // letter would go in after blanks): the bounded field's never is.
        const auto [bCursor, bAnchor] = Pair::ends(pair.bounded());
        if (std::max(bCursor, bAnchor) > pair.shown().size())
            return fault(QStringLiteral("the cursor stands at %1, past the end of \"%2\"")
                             .arg(QString::number(std::max(bCursor, bAnchor)), pair.shown()));
        // Where the plain field's cursor stands past what the bounded field
        // shows (Qt put it at the end of the value, or past the end), the
        // next edit would go in at another place: both go to the start first.
        const auto [cursor, anchor] = Pair::ends(pair.plain());
        const bool allBoth = Pair::spansAll({cursor, anchor}, plainNow) &&
                             Pair::spansAll({bCursor, bAnchor}, pair.shown());
        if (!allBoth && (cursor != bCursor || anchor != bAnchor)) {
            done.append(QStringLiteral("start"));
            pair.toStart();
        }

        const Held &now = held[at];
        const QString shownNow = intact(now.plain) ? now.plain.chopped(rest.size()) : now.plain;
        if (pair.shown() != shownNow)
            return fault(
                QStringLiteral("the field shows \"%1\", not \"%2\"").arg(pair.shown().left(80), shownNow.left(80)));
        if (pair.value() != now.value)
            return fault(
                QStringLiteral("the value is \"%1\", not \"%2\"").arg(pair.value().left(80), now.value.left(80)));
        const bool keeps = now.value.size() > shownNow.size();
        if (pair.holdsRest() != keeps || pair.saysSo() != keeps)
            return fault(QStringLiteral("it keeps a rest: %1, says so: %2, should: %3")
                             .arg(pair.holdsRest() ? "yes" : "no", pair.saysSo() ? "yes" : "no", keeps ? "yes" : "no"));
        if (pair.line && pair.told != now.value)
            return fault(QStringLiteral("the field told of \"%1\"").arg(pair.told.left(80)));
    }
    return {};
}

// A value whose start the field shows, cut before its third emoji, and the
// same letters as a value it shows whole.
const QString kLong = QStringLiteral("ab\U0001F600cd\U0001F600ef\U0001F600gh\U0001F600ij");
const qsizetype kLongEmoji = 2;
const qsizetype kFitsEmoji = 10;

} // namespace

class ValueEditsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    // Hundreds of seeded sequences on a value held in part, each against
    // Qt's plain field; and the same sequences on a value that fits, where
    // the two fields agree outright.
    void seededEditsFollowAPlainField_data() {
        QTest::addColumn<bool>("several");
        QTest::addColumn<bool>("control");
        for (const bool several : {false, true}) {
            const char *kind = several ? "several lines" : "one line";
            QTest::addRow("%s, a value held in part", kind) << several << false;
            QTest::addRow("%s, control: a value shown whole", kind) << several << true;
        }
    }

    void seededEditsFollowAPlainField() {
        QFETCH(bool, several);
        QFETCH(bool, control);
        constexpr int kSequences = 200;
        Pair pair(several);
        QStringList failed;
        for (quint32 seed = 1; seed <= kSequences; ++seed) {
            const QString fault =
                divergence(pair, kLong, control ? kFitsEmoji : kLongEmoji, seeded(seed, 30));
            if (!fault.isEmpty())
                failed.append(QStringLiteral("seed %1, %2").arg(QString::number(seed), fault));
        }
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 sequences left the plain field's steps; %3")
                                                  .arg(QString::number(failed.size()), QString::number(kSequences),
                                                       failed.mid(0, 5).join(QStringLiteral("\n")))));
    }

    // The sequences that lost or brought back the rest in the app, each with
    // the value it must end with.
    void editsOfTheRest_data() {
        QTest::addColumn<bool>("several");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qlonglong>("mostEmoji");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("ends");
        const QString smiles = QString::fromUcs4(U"\U0001F600").repeated(10);
        const QString ab = QStringLiteral("ab\U0001F600cd");
        for (const bool several : {false, true}) {
            const char *kind = several ? "several lines" : "one line";
            QTest::addRow("%s, a paste over the first letters", kind)
                << several << kLong << qlonglong(kLongEmoji) << "sel 0 3; paste XYZ" << "XYZ" + kLong.sliced(4);
            QTest::addRow("%s, Backspace to empty, then undo", kind)
                << several << smiles << 3LL << "sel 3 3; bs 3; undo" << smiles;
            QTest::addRow("%s, Backspace to empty, then the first letter again", kind)
                << several << ab << 0LL << "sel 2 2; bs 2; type a" << "a";
            QTest::addRow("%s, redo of a replacement of all", kind)
                << several << kLong << qlonglong(kLongEmoji) << "all; type K; undo; redo" << "K";
            QTest::addRow("%s, undo back past a replacement of all", kind)
                << several << kLong << qlonglong(kLongEmoji)
                << "sel 1 2; paste Q; all; paste AB; sel 0 1; paste P; undo; undo; undo" << kLong;
        }
    }

    void editsOfTheRest() {
        QFETCH(bool, several);
        QFETCH(QString, value);
        QFETCH(qlonglong, mostEmoji);
        QFETCH(QString, script);
        QFETCH(QString, ends);
        Pair pair(several);
        const QString fault = divergence(pair, value, mostEmoji, parse(script));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(pair.value(), ends);
    }
};

QTEST_MAIN(ValueEditsTest)
#include "ValueEditsTest.moc"
