// A text editor that takes a bounded text from the operator: what a paste,
// a drop, a key and an input method put in, where a cut falls, what the
// note under it says, and that the operator's own text is kept.
#include "core/Characters.h"
#include "design/BoundedTextEdit.h"
#include "design/Theme.h"
#include "support/Pasting.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// A mime data that counts how often its text is read.
class CountingMime : public QMimeData {
public:
    mutable int reads = 0;

protected:
    QVariant retrieveData(const QString &type, QMetaType preferred) const override {
        if (type == QLatin1String("text/plain"))
            ++reads;
        return QMimeData::retrieveData(type, preferred);
    }
};

QString flag() {
    return QString::fromUcs4(U"\U0001F1FA\U0001F1F3");
}

// A field of `most` characters with its note under it, on screen.
struct Form {
    QWidget page;
    BoundedTextEdit *field;
    QLabel *note;

    explicit Form(qsizetype most) {
        auto *column = new QVBoxLayout(&page);
        field = new BoundedTextEdit(most, &page);
        column->addWidget(field);
        note = field->makeNoteLabel(&page);
        column->addWidget(note);
        page.resize(480, 200);
        page.show();
    }

    // Puts `text` in the field with the cursor at `position`, or selecting
    // from `from` to `to`.
    void hold(const QString &text, int from, int to) {
        field->setPlainText(text);
        QTextCursor c = field->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        field->setTextCursor(c);
    }
};

} // namespace

class BoundedTextEditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    // What a paste leaves in the field: the text before the cursor and after
    // it (or the selection) kept, the paste cut where a bound falls, never
    // inside a character, and the note.
    void paste_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("emoji"); // the most emoji, -1 for the field's own
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("note");
        const auto cut = [](int taken, const char *bound) {
            return QStringLiteral("Only the first %1 characters were pasted: this field holds at most %2.")
                .arg(taken)
                .arg(QLatin1String(bound));
        };
        // The bound of twice the characters in units stops these, not the
        // characters: the note names it.
        const auto cutByUnits = [](int taken, int units) {
            return QStringLiteral("Only the first %1 characters were pasted: this field holds at most %2 units of "
                                  "text, and some characters, such as letters with marks, take several each.")
                .arg(taken)
                .arg(units);
        };
        QTest::newRow("fits whole") << "ab" << "" << "cd" << "xyz" << 10 << -1 << "xyz" << "";
        QTest::newRow("cut to the room at the cursor")
            << "ab" << "" << "cd" << "0123456789" << 10 << -1 << "012345" << cut(6, "10 characters");
        QTest::newRow("over a selection")
            << "ab" << "XYZ" << "cd" << "0123456789" << 10 << -1 << "012345" << cut(6, "10 characters");
        QTest::newRow("a full field takes nothing")
            << "0123456789" << "" << "" << "x" << 10 << -1 << ""
            << "Nothing was pasted: this field holds at most 10 characters.";
        // Three characters fit, but the second flag's units do not: the cut
        // falls before it, not between its halves.
        QTest::newRow("a flag across the units' bound")
            << "" << "" << "" << QStringLiteral("a") + flag() + flag() << 3 << -1 << QStringLiteral("a") + flag()
            << cutByUnits(2, 6);
        QTest::newRow("an emoji sequence across the units' bound")
            << "" << "" << "" << QString::fromUcs4(U"ab\U0001F469\u200D\U0001F469\u200D\U0001F467") << 4 << -1 << "ab"
            << cutByUnits(2, 8);
        QTest::newRow("a letter under marks across the units' bound")
            << "" << "" << "" << QStringLiteral("xe\u0301\u0302\u0303") << 2 << -1 << "x" << cutByUnits(1, 4);
        // Letters under twenty marks each fill the units of a field of
        // 10,000 characters after 952 of them.
        const QString marked = QStringLiteral("e") + QString(20, QChar(0x0301));
        QTest::newRow("letters under many marks")
            << "" << "" << "" << marked.repeated(2'000) << 10'000 << -1 << marked.repeated(952)
            << cutByUnits(952, 20'000);
        // Half a flag before the cursor pairs with the paste's first half:
        // the paste alone reads as a flag and a half, with it as two flags.
        QTest::newRow("a flag begun before the cursor")
            << QStringLiteral("abcdefgh") + flag().left(2) << "" << "" << flag().mid(2) + flag() << 10 << -1
            << flag().mid(2) << cut(1, "10 characters");
        QTest::newRow("a mark ending the letter before the cursor")
            << "abcde" << "" << "" << QStringLiteral("\u0301fgh") << 6 << -1 << QStringLiteral("\u0301")
            << cut(1, "6 characters");
        // Emoji count against a bound of their own, with those already held;
        // a letter asked to show as an emoji is one.
        const QString thumb = QString::fromUcs4(U"\U0001F44D");
        QTest::newRow("emoji past their bound") << thumb << "" << "" << QStringLiteral("a") + thumb + "b" + thumb + "c"
                                                << 10 << 2 << QStringLiteral("a") + thumb + "b" << cut(3, "2 emoji");
        QTest::newRow("a heart asked to show as one")
            << "" << "" << "" << flag() + QStringLiteral("x\u2764\uFE0Fy") << 10 << 1 << flag() + QStringLiteral("x")
            << cut(2, "1 emoji");
        QTest::newRow("a heart as a letter")
            << "" << "" << "" << flag() + QStringLiteral("x\u2764y") << 10 << 1 << flag() + QStringLiteral("x\u2764y")
            << "";
        QTest::newRow("a field at its emoji takes no more")
            << thumb + thumb << "" << "" << thumb << 10 << 2 << ""
            << "Nothing was pasted: this field holds at most 2 emoji.";
    }

    void paste() {
        QFETCH(QString, before);
        QFETCH(QString, selected);
        QFETCH(QString, after);
        QFETCH(QString, pasted);
        QFETCH(int, most);
        QFETCH(int, emoji);
        QFETCH(QString, taken);
        QFETCH(QString, note);
        Form form(most);
        if (emoji >= 0)
            form.field->setMostEmoji(emoji);
        form.hold(before + selected + after, int(before.size()), int(before.size() + selected.size()));
        pasteInto(form.field, pasted);
        QCOMPARE(form.field->toPlainText(), before + taken + after);
        QVERIFY(Characters::count(form.field->toPlainText()) <= most);
        // The cursor stands after what went in, as after any paste.
        QCOMPARE(form.field->textCursor().position(), int(before.size() + taken.size()));
        QCOMPARE(form.field->note(), note);
        QCOMPARE(form.note->text(), note);
        QCOMPARE(form.note->isVisible(), !note.isEmpty());
    }

    // A paste of megabytes of one word goes in cut to the bound, after what
    // the operator had typed; the next change of the text takes the note
    // away.
    void aPasteOfMegabytesIsCut() {
        Form form(10'000);
        QTest::keyClicks(form.field, QStringLiteral("Typed first: "));
        pasteInto(form.field, oneWord(4'000'000));
        const QString text = form.field->toPlainText();
        QCOMPARE(text.size(), 10'000);
        QVERIFY(text.startsWith(QStringLiteral("Typed first: www")));
        QCOMPARE(form.field->note(),
                 QStringLiteral("Only the first 9987 characters were pasted: this field holds at most 10000 "
                                "characters."));
        QVERIFY(form.note->isVisible());
        QTest::keyClick(form.field, Qt::Key_Backspace);
        QVERIFY(form.note->isHidden());
        QVERIFY(form.field->note().isEmpty());
        // Undone, the paste goes as a whole.
        form.field->undo();
        form.field->undo();
        QCOMPARE(form.field->toPlainText(), QStringLiteral("Typed first: "));
    }

    // A drop arrives as a paste does, at the place it is dropped, and is cut
    // the same way; on a full field nothing goes in, and the note says so.
    void aDropIsCut() {
        Form form(10'000);
        form.field->setPlainText(QStringLiteral("head tail"));
        QVERIFY(dropInto(form.field, oneWord(3'000'000), 5));
        const QString text = form.field->toPlainText();
        QCOMPARE(text.size(), 10'000);
        QVERIFY(text.startsWith(QStringLiteral("head www")));
        QVERIFY(text.endsWith(QStringLiteral("wwwtail")));
        QCOMPARE(form.field->note(),
                 QStringLiteral("Only the first 9991 characters of the drop went in: this field holds at most 10000 "
                                "characters."));
        QVERIFY(dropInto(form.field, QStringLiteral("more")));
        QCOMPARE(form.field->toPlainText(), text);
        QCOMPARE(form.field->note(),
                 QStringLiteral("Nothing of the drop went in: this field holds at most 10000 characters."));
    }

    // A drop onto a field scrolled down goes in where it was dropped, and
    // the field scrolls to the end of it. Qt 6.4's editor crashed on such a
    // drop whenever the drop point plus what it put in reached the old end
    // of the text: it kept the cursor in view while its layout still held
    // the text as it was before.
    void aDropOntoAFieldScrolledDown_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("taken");
        QTest::newRow("short of the old end") << 770 << 229 << 229;
        QTest::newRow("reaching the old end") << 770 << 230 << 230;
        QTest::newRow("a character before the end") << 999 << 2'000 << 2'000;
        QTest::newRow("cut by the bound") << 770 << 12'000 << 9'000;
    }

    void aDropOntoAFieldScrolledDown() {
        QFETCH(int, at);
        QFETCH(int, dropped);
        QFETCH(int, taken);
        Form form(10'000);
        const QString held = words(1'000);
        form.field->setPlainText(held);
        QScrollBar *scroll = form.field->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        QVERIFY(scroll->value() > 0);
        QVERIFY(dropInto(form.field, QString(dropped, u'X'), at));
        QCOMPARE(form.field->toPlainText(), held.first(at) + QString(taken, u'X') + held.sliced(at));
        // The cursor ends the drop, in view.
        QCOMPARE(form.field->textCursor().position(), at + taken);
        QVERIFY(form.field->viewport()->rect().contains(form.field->cursorRect()));
    }

    // Qt's editor reads a drag's whole text at every move to see that it is
    // not empty; this one reads it once, as the drag comes in.
    void aDragIsReadOnceWhenDropped() {
        Form form(100);
        CountingMime mime;
        mime.setText(QStringLiteral("dropped"));
        QVERIFY(dropInto(form.field, mime));
        QCOMPARE(form.field->toPlainText(), QStringLiteral("dropped"));
        QCOMPARE(mime.reads, 1);
    }

    // A paste is read for its characters no further than the field can
    // take: megabytes of text that ICU must walk cost what the bound does,
    // not what the paste does.
    void aPasteIsReadNoFurtherThanTheBound() {
        Form form(1'000);
        const QString han(2'000'000, QChar(0x4E00));
        const Characters::Tally tally;
        pasteInto(form.field, han);
        QCOMPARE(form.field->toPlainText(), han.left(1'000));
        QVERIFY2(tally.unitsRead() < 20'000, qPrintable(QString::number(tally.unitsRead())));
    }

    // Keys and an input method stop at the bound too; deleting still works.
    void typingStopsAtTheBound() {
        Form form(8);
        QTest::keyClicks(form.field, QStringLiteral("abcdefghij"));
        QCOMPARE(form.field->toPlainText(), QStringLiteral("abcdefgh"));
        QCOMPARE(form.field->note(), QStringLiteral("This field holds at most 8 characters."));
        QTest::keyClick(form.field, Qt::Key_Return);
        QCOMPARE(form.field->toPlainText(), QStringLiteral("abcdefgh"));
        QTest::keyClick(form.field, Qt::Key_Backspace);
        QTest::keyClick(form.field, Qt::Key_Backspace);
        QVERIFY(form.field->note().isEmpty());
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u4F60\u597D\u4E16\u754C"));
        QApplication::sendEvent(form.field, &commit);
        QCOMPARE(form.field->toPlainText(), QStringLiteral("abcdef\u4F60\u597D"));
        QCOMPARE(form.field->note(), QStringLiteral("This field holds at most 8 characters."));

        const QString thumb = QString::fromUcs4(U"\U0001F44D");
        form.field->setMostEmoji(1);
        form.field->setPlainText(QStringLiteral("ab"));
        form.field->moveCursor(QTextCursor::End);
        QInputMethodEvent emoji;
        emoji.setCommitString(thumb + thumb);
        QApplication::sendEvent(form.field, &emoji);
        QCOMPARE(form.field->toPlainText(), QStringLiteral("ab") + thumb);
        QCOMPARE(form.field->note(), QStringLiteral("This field holds at most 1 emoji."));
    }

    // Text the program sets is kept whole, past the bound too: the operator
    // can then not add to it, but can take from it.
    void theProgramsTextIsKeptWhole() {
        Form form(8);
        const QString stored = QStringLiteral("stored by the farm");
        form.field->setPlainText(stored);
        QCOMPARE(form.field->toPlainText(), stored);
        QVERIFY(form.note->isHidden());
        form.field->moveCursor(QTextCursor::End);
        QTest::keyClick(form.field, Qt::Key_X);
        QCOMPARE(form.field->toPlainText(), stored);
        QTest::keyClick(form.field, Qt::Key_Backspace);
        QCOMPARE(form.field->toPlainText(), stored.chopped(1));
    }
};

QTEST_MAIN(BoundedTextEditTest)
#include "BoundedTextEditTest.moc"
