// A field holding a value longer than it shows, edited: its value follows
// the operator's edits exactly as Qt's own field holding the whole value
// does, undo and redo included, but for the field's two rules: a selection
// of all it shows is all of the value, and a field whose shown text is
// emptied holds an empty value (until undo brings it back).
//
// Each sequence of keys, an input method's events, the pointer's gestures,
// drops and the context menu's entries goes to the bounded field and to Qt's
// plain field of the same kind holding the whole value. The plain field's steps are Qt's
// own, grouped into undo steps as Qt groups them; every step of its text is
// kept with the value the bounded field must hold there, and undo or redo
// finds the step Qt went to by its text. So that a text names one step, the
// letters typed, pasted, committed and dropped are each new to the sequence.
// Where Qt leaves the two cursors at places that differ (the end of the
// value is not the end of what shows), both go to the start before the next
// step; where all the bounded field shows is selected, however that came to
// be, the plain field selects all of the value. A control runs the same sequences with a value the field shows whole,
// where the two fields must agree outright: a fault of the harness, or of
// what it takes Qt's grouping to be, shows there first.
#include "core/Characters.h"
#include "design/BoundedLineEdit.h"
#include "design/BoundedTextEdit.h"
#include "design/Theme.h"
#include "support/RestMark.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCharFormat>

#include <algorithm>
#include <optional>
#include <utility>

using namespace tovrel;
using tovrel::test::saysRestIsKept;

namespace {

// One key or a few, as the sequences are written: "sel 1 3" puts the cursor
// at the start, moves it right once and selects two characters on; "all",
// "type X", "paste XY" (an empty paste: "paste"), "bs", "del", "cut",
// "undo", "redo", "start" (the cursor to the start); "drop 2 X" a drop from
// another program after the second character shown. An input method's, as
// Qt's input context for IBus sends them: "ime X" commits X; "pre X" shows X
// composed and leaves the composition open; "compose X" composes X and
// commits it; "letgo X" composes X and lets it go; "replace -1 2 X" commits
// X in place of the 2 units that begin 1 unit before the cursor (with no X,
// deletes them), once any selection is gone. Words: "wordbs" and "worddel"
// delete to a word's start or end, "wordsel" selects on to a word's end.
// The pointer: "mouse 1 3" drags from after the first character shown to
// after the third, "dclick 2" double-clicks the second. The context menu:
// "menu undo", "menu redo", "menu cut", "menu delete", "menu paste X".
struct Step {
    QString what;
    int from = 0;
    int to = 0;
    QString text;
    // The range of "replace" as written, not to be read off the field.
    bool exact = false;

    QString written() const {
        if (what == QLatin1String("sel") || what == QLatin1String("replace") || what == QLatin1String("mouse"))
            return QStringLiteral("%1 %2 %3 %4")
                .arg(what, QString::number(from), QString::number(to), text)
                .trimmed();
        if (what == QLatin1String("drop") || what == QLatin1String("dclick"))
            return QStringLiteral("%1 %2 %3").arg(what, QString::number(from), text).trimmed();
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
        } else if (step.what == QLatin1String("drop") || step.what == QLatin1String("dclick")) {
            step.from = words.value(1).toInt();
            step.text = words.value(2);
        } else if (step.what == QLatin1String("mouse")) {
            step.from = words.value(1).toInt();
            step.to = words.value(2).toInt();
        } else if (step.what == QLatin1String("replace")) {
            step.from = words.value(1).toInt();
            step.to = words.value(2).toInt();
            step.text = words.value(3);
            step.exact = true;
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
// committed by an input method over them, compositions, ranges an input
// method replaces, Backspace and Delete, cut, all selected, drops, undo and
// redo.
QList<Step> seeded(quint32 seed, int count) {
    QRandomGenerator random(seed);
    FreshLetters letters;
    QList<Step> steps;
    for (int i = 0; i < count; ++i) {
        const int pick = random.bounded(136);
        Step step;
        if (pick >= 118) {
            static const char *const kinds[] = {"wordbs", "worddel", "wordsel", "mouse", "dclick", "menu"};
            step.what = QLatin1String(kinds[(pick - 118) / 3]);
            step.from = int(random.bounded(1000));
            step.to = int(random.bounded(1000));
            if (step.what == QLatin1String("menu")) {
                static const char *const entries[] = {"undo", "redo", "cut", "delete", "paste"};
                step.text = QLatin1String(entries[random.bounded(5)]);
                if (step.text == QLatin1String("paste"))
                    step.text += u' ' + letters.take(1 + int(random.bounded(2)));
            }
        } else if (pick >= 106) {
            static const char *const kinds[] = {"pre", "compose", "letgo", "replace"};
            step.what = QLatin1String(kinds[(pick - 106) / 3]);
            // Where a range goes is read off the field as it stands then.
            step.from = int(random.bounded(1000));
            step.to = int(random.bounded(1000));
            const bool empty = step.what == QLatin1String("replace") && random.bounded(4) == 0;
            step.text = empty ? QString() : letters.take(1 + int(random.bounded(2)));
        } else if (pick >= 100) {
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

    // A composition of `text` shown, as an input method shows it: underlined,
    // its cursor at its end.
    static void compose(QWidget *field, const QString &text) {
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        const QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::TextFormat, 0, int(text.size()), underlined},
            {QInputMethodEvent::Cursor, int(text.size()), 1, QVariant()}};
        QInputMethodEvent preedit(text, attributes);
        QApplication::sendEvent(field, &preedit);
    }
    // `text` committed in place of `length` units from `from` units after
    // the cursor.
    static void commit(QWidget *field, const QString &text, int from = 0, int length = 0) {
        QInputMethodEvent commit;
        commit.setCommitString(text, from, length);
        QApplication::sendEvent(field, &commit);
    }
    static void letGo(QWidget *field) {
        QInputMethodEvent gone(QString(), {});
        QApplication::sendEvent(field, &gone);
    }

    // Where the word after `at` in what the bounded field shows ends, as a
    // plain field of its kind holding only that finds it.
    int nextWord(int at) const {
        if (line) {
            QLineEdit probe(shown());
            probe.setCursorPosition(at);
            probe.cursorWordForward(false);
            return probe.cursorPosition();
        }
        QTextDocument probe(shown());
        QTextCursor cursor(&probe);
        cursor.setPosition(at);
        cursor.movePosition(QTextCursor::NextWord);
        return cursor.position();
    }

    // The pointer's place before the unit `at` of a field's text, on what
    // takes its mouse events.
    static std::pair<QWidget *, QPoint> place(QWidget *field, int at) { return {dropTarget(field), dropPoint(field, at)}; }
    // Chooses the entry of the field's own context menu whose text (without
    // its accelerator and shortcut) is `text`, where it is enabled. Whether
    // it was.
    static bool chooseFromMenu(QWidget *field, const QString &text) {
        QContextMenuEvent ask(QContextMenuEvent::Keyboard, QPoint(4, 4), field->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(field, &ask);
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions())
            if (action->text().section(u'\t', 0, 0).remove(u'&').compare(text, Qt::CaseInsensitive) == 0)
                chosen = action;
        const bool enabled = chosen && chosen->isEnabled();
        menu->close();
        if (enabled)
            chosen->trigger();
        return enabled;
    }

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

    // A step of the plain field's, after the one it is at.
    auto hold = [&](const QString &plain) {
        held.resize(at + 1);
        Held next{plain, plain, held[at].emptied};
        if (intact(plain)) {
            const QString shown = plain.chopped(rest.size());
            next.emptied = next.emptied || shown.isEmpty();
            if (next.emptied)
                next.value = shown;
        } else {
            next.emptied = false;
        }
        held.append(next);
        at = held.size() - 1;
    };

    // Whether a composition is open: keys, the pointer and the clipboard
    // reach the field once it is over (an input method keeps the keys while
    // it composes, and commits or lets go as the pointer takes the cursor
    // elsewhere), so it is let go before any step but an input method's.
    bool composing = false;
    const QStringList inputMethod{QStringLiteral("ime"), QStringLiteral("pre"), QStringLiteral("compose"),
                                  QStringLiteral("letgo"), QStringLiteral("replace")};

    for (const Step &step : steps) {
        if (std::exchange(composing, step.what == QLatin1String("pre")) && !inputMethod.contains(step.what)) {
            for (QWidget *field : {pair.bounded(), pair.plain()})
                Pair::letGo(field);
        }
        done.append(step.written());
        const QString plainBefore = pair.plainText();
        const QString valueBefore = held[at].value;
        const bool allSelectedBefore = Pair::spansAll(Pair::ends(pair.bounded()), pair.shown());
        bool walked = false;
        bool back = false; // the walk was an undo
        // A field that shows nothing holds an empty value: all of it is
        // nothing. The rest the plain field still holds is no longer the
        // value's, and what selects in it (all, a word, the pointer) would
        // move its cursor where the bounded field has no place to go (which
        // ends Qt's undo step): that goes to the bounded field alone.
        const bool showsNothing = pair.shown().isEmpty();
        // The plain field's text between two steps of its undo that one
        // step here made: its selection taken away first.
        std::optional<QString> between;
        const auto [plainCursor, plainAnchor] = Pair::ends(pair.plain());
        std::optional<QString> withoutSelection;
        if (plainCursor != plainAnchor)
            withoutSelection =
                QString(plainBefore).remove(std::min(plainCursor, plainAnchor), std::abs(plainCursor - plainAnchor));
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
            if (showsNothing)
                QTest::keyClick(pair.bounded(), Qt::Key_A, Qt::ControlModifier);
            else
                pair.key(Qt::Key_A, Qt::ControlModifier);
        } else if (step.what == QLatin1String("type")) {
            Pair::typeInto(pair.bounded(), step.text);
            Pair::typeInto(pair.plain(), step.text);
        } else if (step.what == QLatin1String("paste")) {
            QApplication::clipboard()->setText(step.text);
            QTest::keyClick(pair.bounded(), Qt::Key_V, Qt::ControlModifier);
            QApplication::clipboard()->setText(step.text);
            QTest::keyClick(pair.plain(), Qt::Key_V, Qt::ControlModifier);
        } else if (step.what == QLatin1String("wordbs") || step.what == QLatin1String("worddel")) {
            // A word deleted from a selection of all that shows goes on from
            // the end of the value in the plain field; and a word that ends
            // where what shows ends may go on into the rest there, which the
            // bounded field shows no letter of.
            const auto [cursor, anchor] = Pair::ends(pair.bounded());
            if (intact(plainBefore) &&
                (allSelectedBefore ||
                 (step.what == QLatin1String("worddel") && pair.nextWord(cursor) >= pair.shown().size())))
                continue;
            if (step.what == QLatin1String("wordbs"))
                pair.key(Qt::Key_Backspace, Qt::ControlModifier);
            else
                pair.key(Qt::Key_Delete, Qt::ControlModifier);
        } else if (step.what == QLatin1String("wordsel")) {
            QTest::keyClick(pair.bounded(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
            if (!showsNothing)
                QTest::keyClick(pair.plain(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        } else if (step.what == QLatin1String("mouse") || step.what == QLatin1String("dclick")) {
            // Places after a character of what shows, in units.
            const QString shown = pair.shown();
            const qsizetype characters = Characters::count(shown);
            const int from = int(Characters::endOfFirst(shown, step.from % (characters + 1)));
            const int to = int(Characters::endOfFirst(shown, step.to % (characters + 1)));
            for (QWidget *field : {pair.bounded(), pair.plain()}) {
                if (showsNothing && field == pair.plain())
                    break;
                // A click at the start first: a press on a selection would
                // drag it, and where all is selected the plain field's
                // cursor stands at the end of the value, the bounded one's
                // at the end of what shows, so a click there would move the
                // one (which ends Qt's undo step) and not the other.
                const auto [target, start] = Pair::place(field, from);
                QTest::mouseClick(target, Qt::LeftButton, {}, Pair::place(field, 0).second);
                if (step.what == QLatin1String("dclick")) {
                    QTest::mouseDClick(target, Qt::LeftButton, {}, start);
                    continue;
                }
                QTest::mousePress(target, Qt::LeftButton, {}, start);
                QTest::mouseMove(target, Pair::place(field, to).second);
                QTest::mouseRelease(target, Qt::LeftButton, {}, Pair::place(field, to).second);
            }
        } else if (step.what == QLatin1String("menu")) {
            const QString entry = step.text.section(u' ', 0, 0);
            const QString pasted = step.text.section(u' ', 1);
            walked = entry == QLatin1String("undo") || entry == QLatin1String("redo");
            back = entry == QLatin1String("undo");
            const auto [cursor, anchor] = Pair::ends(pair.bounded());
            const QString name = entry == QLatin1String("cut") ? QStringLiteral("Cut") : entry;
            QApplication::clipboard()->setText(pasted);
            const bool chosen = Pair::chooseFromMenu(pair.bounded(), name);
            if (entry == QLatin1String("cut") && chosen) {
                const QString expected =
                    allSelectedBefore ? valueBefore : valueBefore.mid(std::min(cursor, anchor), std::abs(cursor - anchor));
                if (QApplication::clipboard()->text() != expected)
                    return fault(QStringLiteral("the clipboard holds \"%1\", not \"%2\"")
                                     .arg(QApplication::clipboard()->text(), expected));
            }
            QApplication::clipboard()->setText(pasted);
            if (Pair::chooseFromMenu(pair.plain(), name) != chosen)
                return fault(QStringLiteral("the menu's %1 is %2 in the bounded field only")
                                 .arg(entry, chosen ? QStringLiteral("enabled") : QStringLiteral("disabled")));
        } else if (step.what == QLatin1String("ime")) {
            for (QWidget *field : {pair.bounded(), pair.plain()})
                Pair::commit(field, step.text);
        } else if (step.what == QLatin1String("pre") || step.what == QLatin1String("compose") ||
                   step.what == QLatin1String("letgo")) {
            for (QWidget *field : {pair.bounded(), pair.plain()}) {
                Pair::compose(field, step.text.first(1));
                Pair::compose(field, step.text);
                if (step.what == QLatin1String("compose"))
                    Pair::commit(field, step.text);
                else if (step.what == QLatin1String("letgo"))
                    Pair::letGo(field);
            }
            // Qt's editor of several lines takes the selection away as the
            // composition begins, a step of its undo, and puts the commit
            // in as another: undo may stop between them.
            if (pair.lines && step.what == QLatin1String("compose"))
                between = withoutSelection;
        } else if (step.what == QLatin1String("replace")) {
            // The input method replaces a range of the text around the
            // cursor as it stands once the selection is gone (what a
            // composition begun takes away first), within what shows: in
            // units, where characters end.
            const auto [cursor, anchor] = Pair::ends(pair.bounded());
            const int gone = std::min(cursor, anchor);
            const QString left = pair.shown().remove(gone, std::abs(cursor - anchor));
            int from = step.from;
            int length = step.to;
            if (!step.exact) {
                const qsizetype characters = Characters::count(left);
                const qsizetype first = step.from % (characters + 1);
                const qsizetype last = first + step.to % (characters - first + 1);
                const qsizetype start = Characters::endOfFirst(left, first);
                from = int(start) - gone;
                length = int(Characters::endOfFirst(left, last) - start);
            }
            for (QWidget *field : {pair.bounded(), pair.plain()})
                Pair::commit(field, step.text, from, length);
            // Qt's line edit takes the selection away as one step of its
            // undo and the range as another: undo may stop between them.
            if (pair.line && length > 0)
                between = withoutSelection;
        } else if (step.what == QLatin1String("drop")) {
            // Where all is selected the plain field's cursor stands at the
            // end of the value, the bounded one's at the end of what shows:
            // a drop there would move the one (which ends Qt's undo step)
            // and not the other. Both go to the start first.
            if (allSelectedBefore)
                pair.toStart();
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
            back = step.what == QLatin1String("undo");
            if (back)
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
                qsizetype to = at;
                do
                    to += back ? -1 : 1;
                while (to >= 0 && to < held.size() && held[to].plain != plainNow);
                if (to < 0 || to >= held.size())
                    return fault(QStringLiteral("the plain field went to a text no step made (harness)"));
                at = to;
            }
        } else if (plainNow != plainBefore) {
            if (between)
                hold(*between);
            hold(plainNow);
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
        const bool allPlain = Pair::spansAll({cursor, anchor}, plainNow);
        const bool allBounded = Pair::spansAll({bCursor, bAnchor}, pair.shown());
        if (allBounded && !allPlain) {
            // All that shows, selected, is all of the value, however it
            // came to be selected: undo selects again the range an input
            // method replaced, which may be all that shows.
            QTest::keyClick(pair.plain(), Qt::Key_A, Qt::ControlModifier);
        } else if (!allBounded && (cursor != bCursor || anchor != bAnchor)) {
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
            // An input method's: a composition is no edit, a commit only
            // the edit it names.
            QTest::addRow("%s, the first composition after the value is set", kind)
                << several << kLong << qlonglong(kLongEmoji) << "sel 1 1; compose Q" << "aQ" + kLong.sliced(1);
            QTest::addRow("%s, a composition let go", kind)
                << several << kLong << qlonglong(kLongEmoji) << "sel 1 1; letgo Q" << kLong;
            QTest::addRow("%s, a composition between undo and redo", kind)
                << several << kLong << qlonglong(kLongEmoji) << "all; type K; undo; start; letgo Q; redo" << "K";
            // Qt's line edit takes the selection away as one step and the
            // range as another; its editor of several lines as one.
            QTest::addRow("%s, undo of a range replaced over a selection", kind)
                << several << kLong << qlonglong(kLongEmoji) << "all; type ABC; sel 0 1; replace 0 2 Q; undo"
                << (several ? "ABC" : "BC");
            // Undo takes the selection away without a word of it: a paste
            // from the context menu asked for with the keys then goes in at
            // the cursor, not over all that shows.
            QTest::addRow("%s, the menu's paste after undo of a selection of all", kind)
                << several << kLong << qlonglong(kLongEmoji) << "sel 1 2; paste Q; all; undo; menu paste Z"
                << (several ? "abZ" : "aZ") + kLong.sliced(2);
            // The range the input method names, as a field holding the
            // whole value replaces it.
            QTest::addRow("%s, a range of all that shows replaced, nothing selected", kind)
                << several << kLong << qlonglong(kLongEmoji) << "start; replace 0 10 Z" << "Z" + kLong.sliced(10);
            QTest::addRow("%s, a range of all that shows deleted, nothing selected", kind)
                << several << kLong << qlonglong(kLongEmoji) << "start; replace 0 10" << "";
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

    // Qt 6.4's redo of a one-letter selection deleted with the cursor at
    // its start leaves a selection from before the text's start: a plain
    // line edit's next letter then deletes letters at the text's end. Every one-line
    // field's next letter goes in at its cursor and deletes nothing.
    void redoDeletesNothingUnasked_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qlonglong>("mostEmoji");
        QTest::addColumn<QString>("ends");
        QTest::addRow("a value shown whole")
            << QStringLiteral("abc defgh klmn") << 10LL << QStringLiteral("abc defgh klmX");
        QTest::addRow("a value held in part")
            << kLong << qlonglong(kLongEmoji) << "ab\U0001F600cd\U0001F600eX" + kLong.sliced(10);
    }

    void redoDeletesNothingUnasked() {
        QFETCH(QString, value);
        QFETCH(qlonglong, mostEmoji);
        QFETCH(QString, ends);
        QWidget page;
        auto *field = new BoundedLineEdit(&page);
        field->setMostEmoji(mostEmoji);
        field->setValue(value);
        page.show();
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        Pair::typeInto(field, QStringLiteral("X"));
        QCOMPARE(field->value(), ends);
    }
};

QTEST_MAIN(ValueEditsTest)
#include "ValueEditsTest.moc"
