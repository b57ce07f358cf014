#include "core/Characters.h"
#include "core/ShownText.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "support/Patience.h"

#include "HostileValues.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace tovrel;

namespace {

QString numberedLines(const QString &prefix, int count, const QString &last) {
    QString out;
    for (int i = 1; i < count; ++i)
        out += prefix + QString::number(i) + QLatin1Char('\n');
    return out + last;
}

// The text a long traceback ends with, after `size` characters of frames.
QString traceback(qsizetype size, const QString &exception) {
    QString out = QStringLiteral("Traceback (most recent call last):\n");
    while (out.size() + exception.size() < size)
        out += QStringLiteral("  File \"/opt/farm/farmctl.py\", line 412, in wdasetup\n");
    return out + exception;
}

// What Ctrl+C puts on the clipboard from the view's selection.
QString copied(QPlainTextEdit *view) {
    QApplication::clipboard()->clear();
    view->copy();
    return QApplication::clipboard()->text();
}

// The widget shown in a column `width` wide, laid out as a page lays it out.
struct Shown {
    QWidget page;
    WholeText *text;
    explicit Shown(const QString &content, int width = 520, int mostLines = WholeText::defaultMostLines) {
        auto *column = new QVBoxLayout(&page);
        text = new WholeText(content, Theme::mono(11), Theme::textPrimary, &page);
        text->setMostLines(mostLines);
        column->addWidget(text);
        column->addStretch(1);
        page.resize(width, 2000);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, test::kPatienceMs));
        QCoreApplication::processEvents();
    }
    // A line as the text's own layout sets it.
    int lineHeight() const {
        QTextLayout layout(QStringLiteral("x"), text->view()->font());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        return int(std::ceil(line.height()));
    }
};

} // namespace

class WholeTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    // What a label's cap cut (the caption's 41st line, the error's cause on
    // line 62, the exception at the end of 5,991 characters) is in the view
    // and on the clipboard; the view stays as tall as its bound and scrolls
    // to the end.
    void showsWhatACapCuts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last");
        QTest::newRow("a caption of 41 lines") << numberedLines(QStringLiteral("#tag"), 41, QStringLiteral("#tag41"))
                                               << QStringLiteral("#tag41");
        QTest::newRow("an error of 62 lines, crlf")
            << numberedLines(QStringLiteral("  at frame "), 62, QStringLiteral("Caused by: cart is empty"))
                   .replace(QLatin1Char('\n'), QStringLiteral("\r\n"))
            << QStringLiteral("Caused by: cart is empty");
        QTest::newRow("a traceback of 5,991 characters")
            << traceback(5991, QStringLiteral("RuntimeError: xcodebuild exited 65")) << QStringLiteral("RuntimeError: xcodebuild exited 65");
        QTest::newRow("10,000 line breaks")
            << HostileValues::text(HostileValues::Kind::lineBreaks, QStringLiteral("x")) + QStringLiteral("end") << "end";
        QTest::newRow("64 KiB") << HostileValues::text(HostileValues::Kind::long64k, QStringLiteral("x")) + QStringLiteral(" end")
                                << QStringLiteral(" end");
    }
    void showsWhatACapCuts() {
        QFETCH(QString, text);
        QFETCH(QString, last);
        QVERIFY(!ShownText::capped(text).endsWith(last));
        Shown shown(text);
        WholeText *whole = shown.text;
        QCOMPARE(whole->text(), ShownText::whole(text).text);
        QVERIFY(whole->text().endsWith(last));
        QVERIFY(whole->noteText().isEmpty());
        QPlainTextEdit *view = whole->view();
        view->selectAll();
        QCOMPARE(copied(view), whole->text());
        // Bounded, and what is past the bound is reached by scrolling.
        QVERIFY2(whole->height() <= WholeText::defaultMostLines * shown.lineHeight() + 1, qPrintable(QString::number(whole->height())));
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const QTextBlock lastBlock = view->document()->lastBlock();
        QVERIFY(view->cursorForPosition(QPoint(1, view->viewport()->height() - 2)).blockNumber() >= lastBlock.blockNumber() - 1);
    }

    // As tall as its lines while they fit, then as tall as its bound: a
    // short error takes no more room than a label would, and no scroll bar.
    void heightFollowsItsLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << "Assertion failed: cart total" << 12 << 1;
        QTest::newRow("three lines") << "one\ntwo\nthree" << 12 << 3;
        QTest::newRow("three lines of a bound of three") << "one\ntwo\nthree" << 3 << 3;
        QTest::newRow("four lines of a bound of three") << "one\ntwo\nthree\nfour" << 3 << 3;
        QTest::newRow("a hundred lines") << numberedLines(QStringLiteral("line "), 100, QStringLiteral("last")) << 12 << 12;
    }
    void heightFollowsItsLines() {
        QFETCH(QString, text);
        QFETCH(int, most);
        QFETCH(int, lines);
        Shown shown(text, 520, most);
        QPlainTextEdit *view = shown.text->view();
        QCOMPARE(view->height(), lines * shown.lineHeight() + 1);
        QCOMPARE(view->verticalScrollBar()->maximum() > 0, lines < text.count(QLatin1Char('\n')) + 1);
    }

    // A line of hundreds of thousands of characters is laid out in pieces
    // (one such line took Qt minutes), yet copied as it came, whole or in
    // part, across the places where the view broke it.
    void aLongLineIsCopiedAsItCame_data() {
        QTest::addColumn<QString>("text");
        QString words;
        while (words.size() < 300'000)
            words += QStringLiteral("lorem ipsum dolor sit amet ");
        QTest::newRow("words") << words;
        QTest::newRow("one word") << QString(300'000, u'w');
        QTest::newRow("accented letters") << QStringLiteral("e\u0301").repeated(150'000);
        QTest::newRow("emoji") << QStringLiteral("\U0001F411").repeated(100'000);
    }
    void aLongLineIsCopiedAsItCame() {
        QFETCH(QString, text);
        Shown shown(text);
        QPlainTextEdit *view = shown.text->view();
        QVERIFY(view->document()->blockCount() > 10);
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
            QVERIFY(b.length() <= 4'100);
        view->selectAll();
        QCOMPARE(copied(view), text);
        // A part that spans a break the view made: from the middle of the
        // first piece to the middle of the third.
        const QTextBlock second = view->document()->begin().next();
        QTextCursor part(view->document());
        part.setPosition(100);
        part.setPosition(second.next().position() + 50, QTextCursor::KeepAnchor);
        view->setTextCursor(part);
        const qsizetype from = 100;
        const qsizetype to = second.next().position() + 50 - 2; // two breaks the view made
        QCOMPARE(copied(view), text.mid(from, to - from));
        // Never between a letter and its accent, nor inside a pair of surrogates.
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
            const QString piece = b.text();
            QVERIFY(piece.isEmpty() || (!piece.front().isLowSurrogate() && piece.front() != QChar(0x0301)));
        }
    }

    // A line longer than a block and without a blank near the bound is broken
    // between two characters: never inside a flag, between Hangul jamo of
    // one syllable, before a SARA AM or a voiced mark, nor after a blank that
    // a mark joins.
    void aLongLineBreaksBetweenCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("character");
        const auto around = [](qsizetype before, const QString &character) {
            return QString(before, u'x') + character + QString(3000, u'y');
        };
        const QString flag = QString::fromUcs4(U"\U0001F1FA\U0001F1F3");
        const QString jamo = QStringLiteral("\u1100\u1161\u11A8");
        const QString nam = QStringLiteral("\u0E19\u0E49\u0E33");
        const QString kana = QStringLiteral("\uFF76\uFF9E");
        const QString marks = QStringLiteral("\u0915\u0901\u0901\u0901");
        const QString family = QString::fromUcs4(U"\U0001F469\u200D\U0001F469\u200D\U0001F467");
        // The view's blocks hold 4,000 units: each character straddles that bound.
        QTest::newRow("a flag") << around(3998, flag) << flag;
        QTest::newRow("Hangul L V T") << around(3999, jamo) << jamo;
        QTest::newRow("Thai SARA AM") << around(3998, nam) << nam;
        QTest::newRow("a voiced halfwidth kana") << around(3999, kana) << kana;
        QTest::newRow("a Devanagari letter under marks") << around(3998, marks) << marks;
        QTest::newRow("a joined family") << around(3997, family) << family;
        QTest::newRow("a blank under a mark") << around(3500, QStringLiteral(" \u0301")) << QStringLiteral(" \u0301");
    }
    void aLongLineBreaksBetweenCharacters() {
        QFETCH(QString, text);
        QFETCH(QString, character);
        WholeText whole(text, Theme::mono(11), Theme::textPrimary);
        QCOMPARE(whole.text(), text);
        const QTextDocument *document = whole.view()->document();
        QVERIFY(document->blockCount() > 1);
        bool inOne = false;
        for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
            inOne = inOne || b.text().contains(character);
        QVERIFY(inOne);
        whole.view()->selectAll();
        QCOMPARE(copied(whole.view()), text);
    }

    // A long run of flags (regional indicators, which pair from where the
    // run begins), or of flags between blanks, is shown whole and broken only
    // between flags, and what ICU reads of it grows with its length, not its
    // square: asked where a character began at each block's bound, it read
    // back to the run's start each time, and a run of 1.6 million units held
    // the window for seconds.
    void aLongRunOfFlagsIsReadInLinearTime_data() {
        QTest::addColumn<QString>("piece");
        const QString flag = QString::fromUcs4(U"\U0001F1FA\U0001F1F3");
        QTest::newRow("regional indicators") << flag;
        QTest::newRow("flags between blanks") << flag + QLatin1Char(' ');
    }
    void aLongRunOfFlagsIsReadInLinearTime() {
        QFETCH(QString, piece);
        const QString flag = piece.first(4);
        QList<qint64> read;
        for (const qsizetype size : {200'000, 400'000}) {
            QString text;
            while (text.size() < size)
                text += piece;
            Characters::Tally tally;
            WholeText whole(text, Theme::mono(11), Theme::textPrimary);
            read.append(tally.unitsRead());
            QCOMPARE(whole.text(), text);
            const QTextDocument *document = whole.view()->document();
            QVERIFY(document->blockCount() >= size / 4'000);
            for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
                QVERIFY2(b.text().startsWith(flag), qPrintable(QString::number(b.blockNumber())));
        }
        QVERIFY2(read.at(1) <= 2.2 * read.at(0),
                 qPrintable(QStringLiteral("%1 units read of 200,000, %2 of 400,000").arg(read.at(0)).arg(read.at(1))));
    }

    // Past a bound far beyond any real text, it is cut and says so.
    void saysWhenItCut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        QTest::newRow("past a million characters") << QString(ShownText::kWholeCharacters + 10, u'x')
                                                   << QStringLiteral("Only its first million characters or twenty thousand lines are shown: the rest was cut.");
        QTest::newRow("past twenty thousand lines") << QString(ShownText::kWholeLines + 10, u'\n')
                                                    << QStringLiteral("Only its first million characters or twenty thousand lines are shown: the rest was cut.");
        QTest::newRow("a letter under 200 marks") << HostileValues::text(HostileValues::Kind::hugeMarks, {}) + QStringLiteral(" next")
                                                  << QStringLiteral("Marks stacked past 31 on one letter are left out where \u201C\u2026\u201D stands.");
        QTest::newRow("a million characters is whole") << QString(ShownText::kWholeCharacters, u'x') << QString();
    }
    void saysWhenItCut() {
        QFETCH(QString, text);
        QFETCH(QString, note);
        WholeText whole(text, Theme::mono(11), Theme::textPrimary);
        QCOMPARE(whole.noteText(), note);
        QCOMPARE(whole.text(), ShownText::whole(text).text);
    }
};

QTEST_MAIN(WholeTextTest)
#include "WholeTextTest.moc"
