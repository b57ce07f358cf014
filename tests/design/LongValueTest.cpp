// A value from outside far longer than a field lays out (a million
// characters from the farm): the field shows its start and keeps the rest,
// and what it hands back is the value as edited, whole.
#include "design/BoundedLineEdit.h"
#include "design/BoundedTextEdit.h"
#include "design/Theme.h"
#include "support/Pasting.h"
#include "support/RestMark.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace tovrel;
using namespace tovrel::test;

namespace {

QString thumbs(int count) {
    return QString::fromUcs4(U"\U0001F44D").repeated(count);
}

// One field of either kind, on screen, behind one face.
struct Field {
    std::unique_ptr<QWidget> page;
    BoundedLineEdit *line = nullptr;
    BoundedTextEdit *lines = nullptr;
    QLabel *note = nullptr;

    explicit Field(bool several) : page(std::make_unique<QWidget>()) {
        auto *column = new QVBoxLayout(page.get());
        if (several) {
            lines = new BoundedTextEdit(10'000, page.get());
            column->addWidget(lines);
            note = lines->makeNoteLabel(page.get());
            column->addWidget(note);
        } else {
            line = new BoundedLineEdit(page.get());
            column->addWidget(line);
        }
        page->resize(400, 200);
        page->show();
    }
    QWidget *widget() const { return line ? static_cast<QWidget *>(line) : lines; }
    void setValue(const QString &v) { line ? line->setValue(v) : lines->setValue(v); }
    QString value() const { return line ? line->value() : lines->value(); }
    bool holdsRest() const { return line ? line->holdsRest() : lines->holdsRest(); }
    // What the field lays out.
    QString shown() const { return line ? line->text() : lines->toPlainText(); }
    qsizetype mostShown() const {
        return line ? BoundedLineEdit::mostShownCharacters : 2 * BoundedTextEdit::mostShownCharacters;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(widget(), key, mods); }
    void toEnd() { line ? key(Qt::Key_End) : key(Qt::Key_End, Qt::ControlModifier); }
    void select(int from, int to) {
        if (line) {
            line->setSelection(from, to - from);
            return;
        }
        QTextCursor c = lines->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        lines->setTextCursor(c);
    }
    // Whether the field says that it shows only part of its value.
    bool saysSo() const { return line ? saysRestIsKept(line) : saysRestIsKept(note); }
};

} // namespace

class LongValueTest : public QObject {
    Q_OBJECT

    // A row for a field of one line and one of several.
    static void eitherKind() {
        QTest::addColumn<bool>("several");
        QTest::newRow("one line") << false;
        QTest::newRow("several lines") << true;
    }

private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    void anEditOfWhatShowsKeepsTheRest_data() {
        QTest::addColumn<bool>("several");
        QTest::addColumn<QString>("edit");
        for (const bool several : {false, true}) {
            const char *kind = several ? "several lines, " : "one line, ";
            for (const char *edit : {"Backspace at the end", "a letter over a selection", "typed over all of it",
                                     "all of it deleted", "all of it cut"})
                QTest::addRow("%s%s", kind, edit) << several << QString::fromLatin1(edit);
        }
    }

    // The field lays out the start only, and an edit of it is an edit of
    // the value; one of all it shows replaces the value, and undo brings
    // the value back whole.
    void anEditOfWhatShowsKeepsTheRest() {
        QFETCH(bool, several);
        QFETCH(QString, edit);
        Field f(several);
        const QString value = oneWord(1'000'000) + QStringLiteral("END");
        QString edited;
        QString signalled;
        if (f.line)
            connect(f.line, &BoundedLineEdit::valueEdited, f.line, [&](const QString &v) { signalled = v; });
        f.setValue(value);
        QCOMPARE(f.value(), value);
        QVERIFY(f.shown().size() <= f.mostShown());
        QVERIFY(value.startsWith(f.shown()));
        QVERIFY(f.holdsRest());
        QVERIFY(f.saysSo());
        const qsizetype shown = f.shown().size();

        if (edit == QLatin1String("Backspace at the end")) {
            f.toEnd();
            f.key(Qt::Key_Backspace);
            edited = value.first(shown - 1) + value.sliced(shown);
        } else if (edit == QLatin1String("a letter over a selection")) {
            f.select(2, 3);
            f.key(Qt::Key_X);
            edited = value;
            edited[2] = u'x';
        } else if (edit == QLatin1String("typed over all of it")) {
            f.key(Qt::Key_A, Qt::ControlModifier);
            f.key(Qt::Key_X);
            edited = QStringLiteral("x");
        } else if (edit == QLatin1String("all of it deleted")) {
            f.key(Qt::Key_A, Qt::ControlModifier);
            f.key(Qt::Key_Delete);
        } else {
            // What was cut is the value: all of it is on the clipboard.
            f.key(Qt::Key_A, Qt::ControlModifier);
            f.key(Qt::Key_X, Qt::ControlModifier);
            QVERIFY(QGuiApplication::clipboard()->text() == value);
        }
        QCOMPARE(f.value(), edited);
        if (f.line)
            QCOMPARE(signalled, edited);
        QCOMPARE(f.holdsRest(), edited.size() > shown);
        QCOMPARE(f.saysSo(), f.holdsRest());

        f.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.value(), value);
        QVERIFY(f.holdsRest());
        QVERIFY(f.saysSo());
    }

    // All the field shows, selected and copied, is the value; a part of it
    // is that part.
    void aCopyOfAllItShowsIsTheValue_data() { eitherKind(); }
    void aCopyOfAllItShowsIsTheValue() {
        QFETCH(bool, several);
        Field f(several);
        const QString value = oneWord(1'000'000);
        f.setValue(value);
        f.key(Qt::Key_A, Qt::ControlModifier);
        f.key(Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text() == value);
        f.select(0, 5);
        f.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), value.first(5));
        QCOMPARE(f.value(), value);
    }

    void aValueItCanShowIsShownWhole_data() {
        QTest::addColumn<bool>("several");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("whole");
        for (const bool several : {false, true}) {
            const char *kind = several ? "several lines, " : "one line, ";
            const qsizetype most =
                several ? BoundedTextEdit::mostShownCharacters : BoundedLineEdit::mostShownCharacters;
            QTest::addRow("%sas many letters as it shows", kind) << several << oneWord(most) << true;
            QTest::addRow("%sone more", kind) << several << oneWord(most + 1) << false;
            // Qt lays out each colour emoji a thousand times slower than a
            // letter: a field shows no more of them than it takes.
            QTest::addRow("%s1,000 emoji", kind) << several << thumbs(1000) << false;
        }
    }

    void aValueItCanShowIsShownWhole() {
        QFETCH(bool, several);
        QFETCH(QString, value);
        QFETCH(bool, whole);
        Field f(several);
        f.setValue(thumbs(2000));
        f.setValue(value);
        QCOMPARE(f.value(), value);
        QCOMPARE(f.shown() == value, whole);
        QCOMPARE(f.holdsRest(), !whole);
        QCOMPARE(f.saysSo(), !whole);
        // Cut where a character ends, after no more emoji than it takes.
        if (!whole)
            QVERIFY(f.shown().count(thumbs(1)) <= TextBound::defaultMostEmoji);
    }

    // Text the program puts in Qt's own way is a new value: nothing of the
    // one before stays behind it.
    void theProgramsOwnTextIsANewValue_data() { eitherKind(); }
    void theProgramsOwnTextIsANewValue() {
        QFETCH(bool, several);
        Field f(several);
        f.setValue(oneWord(1'000'000));
        if (f.line)
            f.line->setText(QStringLiteral("short"));
        else
            f.lines->setPlainText(QStringLiteral("short"));
        QCOMPARE(f.value(), QStringLiteral("short"));
        QVERIFY(!f.holdsRest());
        QVERIFY(!f.saysSo());
    }

    // A field holding more than it takes from the operator takes edits that
    // leave it no longer: a word an input method composes where nothing is
    // selected does not go in, and the field says why until the text
    // changes, whatever the input method does with its composition then.
    void aComposedWordThatHasNoRoomSaysWhy_data() { eitherKind(); }
    void aComposedWordThatHasNoRoomSaysWhy() {
        QFETCH(bool, several);
        Field f(several);
        const QString value = oneWord(1'000'000);
        f.setValue(value);
        f.select(7, 7);
        for (const QString &letters : {QStringLiteral("n"), QStringLiteral("ni")}) {
            QInputMethodEvent shown(letters, {{QInputMethodEvent::Cursor, int(letters.size()), 1, QVariant()}});
            QApplication::sendEvent(f.widget(), &shown);
        }
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u4F60"));
        QApplication::sendEvent(f.widget(), &commit);
        QInputMethodEvent hidden(QString(), {});
        QApplication::sendEvent(f.widget(), &hidden);
        QVERIFY(f.value() == value);
        const QString note = f.line ? f.line->note() : f.lines->note();
        QVERIFY2(!note.isEmpty(), "the field says nothing of the word it refused");
        if (f.note)
            QCOMPARE(f.note->text(), note);
    }
};

QTEST_MAIN(LongValueTest)
#include "LongValueTest.moc"
