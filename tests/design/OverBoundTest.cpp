// A bounded field that holds more than its bound, its text set by the
// program from a copy kept whole elsewhere: the operator can change it, but
// not lengthen it, and undo takes a change back.
#include "design/BoundedLineEdit.h"
#include "design/BoundedTextEdit.h"
#include "design/Theme.h"
#include "support/Pasting.h"

#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// Each emoji is a surrogate pair, two QChars, so thumbs(4) has a length of 8 and the second thumb
// spans positions 2 to 4.
QString thumbs(int count) {
    return QString::fromUcs4(U"\U0001F44D").repeated(count);
}

QString down() {
    return QString::fromUcs4(U"\U0001F44E");
}

} // namespace

// Each row starts from text already over its bound, makes one edit, compares text and note, then
// undoes the edit. The bounds are small so that the expected text can be worked out by hand.
class OverBoundTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    // A field of several lines holds "ABCDEFGH" over a bound of 5
    // characters; a one-line field, twelve letters over a bound of 10, or
    // four emoji over a bound of 2.
    void anEditLeavesItNoLonger_data() {
        QTest::addColumn<bool>("lines");
        QTest::addColumn<QString>("held");
        // Positions count QChars, not emoji. Where from equals to there is only a cursor, and the
        // edit has no selection to make room for it.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("paste"); // pasted, or typed
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("note");
        const QString letters = QStringLiteral("ABCDEFGH");
        QTest::newRow("lines, a letter over a selection")
            << true << letters << 2 << 3 << false << "x" << "ABxDEFGH" << "";
        QTest::newRow("lines, a letter with no selection")
            << true << letters << 8 << 8 << false << "x" << letters << "This field holds at most 5 characters.";
        // The selection "CD" frees two places, so "xy" goes in and "z" is dropped: the length
        // stays 8, still over the bound of 5.
        QTest::newRow("lines, a paste over a selection")
            << true << letters << 2 << 4 << true << "xyz" << "ABxyEFGH"
            << "Only the first 2 characters were pasted: this field holds at most 5 characters.";
        const QString twelve = QStringLiteral("ABCDEFGHIJKL");
        QTest::newRow("one line of letters, a letter over a selection")
            << false << twelve << 2 << 3 << false << "x" << "ABxDEFGHIJKL" << "";
        QTest::newRow("one line of letters, a letter with no selection")
            << false << twelve << 12 << 12 << false << "x" << twelve << "This field holds at most 10 characters.";
        QTest::newRow("one line, an emoji over a selection")
            << false << thumbs(4) << 2 << 4 << false << down() << thumbs(1) + down() + thumbs(2) << "";
        QTest::newRow("one line, an emoji with no selection")
            << false << thumbs(4) << 8 << 8 << false << down() << thumbs(4) << "This field holds at most 2 emoji.";
        // The letter goes in because only the emoji are over their bound: the text is still within
        // 10 characters and the number of emoji does not rise.
        QTest::newRow("one line, a letter with no selection")
            << false << thumbs(4) << 8 << 8 << false << "x" << thumbs(4) + "x" << "";
        // Positions 2 to 6 cover the two middle thumbs, so two of the three pasted emoji fit and
        // the total stays four. The note counts each emoji as one character, though it takes two
        // QChars.
        QTest::newRow("one line, a paste over a selection")
            << false << thumbs(4) << 2 << 6 << true << down().repeated(3) << thumbs(1) + down().repeated(2) + thumbs(1)
            << "Only the first 2 characters were pasted: this field holds at most 2 emoji.";
    }

    void anEditLeavesItNoLonger() {
        QFETCH(bool, lines);
        QFETCH(QString, held);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, paste);
        QFETCH(QString, incoming);
        QFETCH(QString, result);
        QFETCH(QString, note);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        QWidget *field;
        // These two functions hide which kind of field was built, so the edit and the checks below
        // are written once for both.
        std::function<QString()> text;
        std::function<QString()> noted;
        if (lines) {
            auto *f = new BoundedTextEdit(5, &page);
            f->setPlainText(held);
            QTextCursor c = f->textCursor();
            c.setPosition(from);
            // The first setPosition drops the anchor at from, and KeepAnchor stretches the
            // selection to to. textCursor() returns a copy, so nothing changes in the field until
            // setTextCursor.
            c.setPosition(to, QTextCursor::KeepAnchor);
            f->setTextCursor(c);
            field = f;
            text = [f] { return f->toPlainText(); };
            noted = [f] { return f->note(); };
        } else {
            auto *f = new BoundedLineEdit(&page);
            // The bounds are set before the text, so the text arrives already too long for them.
            f->setMostCharacters(10);
            f->setMostEmoji(2);
            f->setText(held);
            // QLineEdit takes a start and a length, not an end; a length of 0 just places the
            // cursor.
            f->setSelection(from, to - from);
            field = f;
            text = [f] { return f->text(); };
            noted = [f] { return f->note(); };
        }
        column->addWidget(field);
        page.show();
        field->setFocus();
        // The program's own text must be held whole, or the edit below would start from something
        // shorter than the row describes.
        QCOMPARE(text(), held);
        // Typed text travels as the text of a key event with Key_unknown, which works for an emoji
        // as well as for a letter.
        if (paste)
            pasteInto(field, incoming);
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, incoming, Qt::NoModifier);
        QCOMPARE(text(), result);
        QCOMPARE(noted(), note);
        // Undo must lead back to the held text in refused rows too: with no edit to take back, it
        // must not remove what the program set.
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text(), held);
    }
};

QTEST_MAIN(OverBoundTest)
#include "OverBoundTest.moc"
