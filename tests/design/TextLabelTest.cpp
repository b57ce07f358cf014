#include "core/ShownText.h"
#include "design/ElidingLabel.h"
#include "design/SegmentedPicker.h"
#include "design/TextLabel.h"
#include "design/Theme.h"
#include "support/OutsideText.h"

#include "HostileValues.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>

using namespace tovrel;

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

bool breaksALine(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return ShownText::breaksLine(c.unicode()); });
}

} // namespace

class TextLabelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    // A one-line label shows outside text on one line, whatever breaks it
    // carries, and is one line tall.
    void elidingLabelKeepsOneLine_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("line feed") << "farm\n01";
        QTest::newRow("carriage return and line feed") << "farm\r\n01";
        QTest::newRow("line separator") << QStringLiteral("farm\u202801");
        QTest::newRow("paragraph separator") << QStringLiteral("farm\u202901\u2029third");
        QTest::newRow("next line") << QStringLiteral("farm\u008501");
        QTest::newRow("vertical tab and form feed") << QStringLiteral("farm\x0b" "01\x0c");
        QTest::newRow("10,000 line breaks") << "farm" + QString(10'000, u'\n') + "end";
    }
    void elidingLabelKeepsOneLine() {
        QFETCH(QString, name);
        const QFont font = Theme::sans(12);
        for (const int width : {0, 60, 2000}) {
            ElidingLabel label(name, font, Theme::textPrimary);
            if (width > 0)
                label.resize(width, label.sizeHint().height());
            QVERIFY2(!breaksALine(label.text()), qPrintable(QString::number(width)));
            QVERIFY(label.text().startsWith(QStringLiteral("farm ")));
            QCOMPARE(label.sizeHint().height(), QFontMetrics(font).height());
            QCOMPARE(label.fullText(), name);
        }
    }

    // Cut to a narrow room, a name that is one huge character still shows
    // what it begins with, never a bare "…".
    void neverABareEllipsis_data() {
        QTest::addColumn<QString>("name");
        // Sixty people joined by zero-width joiners: drawn as sixty glyphs
        // side by side where no font has the sequence.
        const QString emoji = HostileValues::text(HostileValues::Kind::hugeEmoji, {});
        QTest::newRow("joined emoji") << emoji;
        QTest::newRow("letter under 200 marks") << HostileValues::text(HostileValues::Kind::hugeMarks, {});
        QTest::newRow("joined emoji after a word") << QStringLiteral("Bench ") + emoji;
    }
    void neverABareEllipsis() {
        QFETCH(QString, name);
        const QFont font = Theme::sans(12);
        ElidingLabel label(name, font, Theme::textPrimary);
        label.resize(40, label.sizeHint().height());
        QVERIFY2(label.text() != kEllipsis && !label.text().isEmpty(), qPrintable(label.text()));
        QVERIFY(label.text().endsWith(kEllipsis));
        QVERIFY(name.startsWith(label.text().chopped(1)));
        // Painted text follows the same rule at any room, down to none.
        for (const qreal room : {0.0, 5.0, 40.0}) {
            const QString shown = TextLabel::elided(name, font, room);
            QVERIFY2(shown.size() > 1 && shown.endsWith(kEllipsis), qPrintable(shown));
            QVERIFY(name.startsWith(shown.chopped(1)));
            QVERIFY(!shown.chopped(1).back().isHighSurrogate());
        }
    }

    // Squeezed by its row, a label keeps room for its first letter and the
    // ellipsis, so what it draws fits where it stands.
    void leastWidthHoldsTheFirstLetter() {
        const QFont font = Theme::sans(12);
        ElidingLabel label(QStringLiteral("iOS 18.1"), font, Theme::textPrimary);
        const int least = label.minimumSizeHint().width();
        QVERIFY2(least >= std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("i\u2026"))),
                 qPrintable(QString::number(least)));
        label.show();
        label.resize(least, label.sizeHint().height());
        QCOMPARE(label.text(), QStringLiteral("i\u2026"));
        ElidingLabel empty(QString(), font, Theme::textPrimary);
        QCOMPARE(empty.minimumSizeHint().width(), 0);
    }

    // Elision otherwise is QFontMetricsF's: what fits is kept whole, the rest
    // cut where it always was, and the painted text is one line.
    void elidedIsOneLineAndOtherwiseAsBefore_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("mode");
        QTest::newRow("fits") << "farm-01" << 500.0 << int(Qt::ElideRight);
        QTest::newRow("cut at the end") << "Bench iPhone of the night shift" << 80.0 << int(Qt::ElideRight);
        QTest::newRow("cut in the middle") << "Bench iPhone of the night shift" << 80.0 << int(Qt::ElideMiddle);
        QTest::newRow("empty") << "" << 80.0 << int(Qt::ElideRight);
        // Qt reads U+009C as a separator of length variants: a short name
        // holding one that fits is elided by Qt as always, not taken whole.
        QTest::newRow("variants, fits") << QStringLiteral("farm-01\u009Cfarm") << 500.0 << int(Qt::ElideRight);
        // Only the first characters of a long name are shaped, as many as are
        // wider than the room: what shows is what shaping it whole gives.
        const QString sheep = QString::fromUcs4(U"\U0001F411").repeated(400);
        QTest::newRow("400 emoji cut at the end") << sheep << 120.0 << int(Qt::ElideRight);
        QTest::newRow("400 emoji cut at the start") << sheep << 120.0 << int(Qt::ElideLeft);
        QTest::newRow("400 emoji cut in the middle") << sheep << 120.0 << int(Qt::ElideMiddle);
        const QString words = QStringLiteral("Bench iPhone of the night shift, rack 4, shelf 2 ").repeated(9);
        QTest::newRow("a long name cut at the end") << words << 230.0 << int(Qt::ElideRight);
        QTest::newRow("a long name cut at the start") << words << 230.0 << int(Qt::ElideLeft);
        QTest::newRow("a long name cut in the middle") << words << 230.0 << int(Qt::ElideMiddle);
        QTest::newRow("a long name that fits") << words << 9000.0 << int(Qt::ElideMiddle);
    }
    void elidedIsOneLineAndOtherwiseAsBefore() {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(int, mode);
        const QFont font = Theme::sans(12);
        QCOMPARE(TextLabel::elided(text, font, width, Qt::TextElideMode(mode)),
                 QFontMetricsF(font).elidedText(text, Qt::TextElideMode(mode), width));
        const QString lines = text + QChar(0x2028) + QStringLiteral("second") + QChar(0x2029);
        QVERIFY(!breaksALine(TextLabel::elided(lines, font, width, Qt::TextElideMode(mode))));
    }

    // Cut where characters meet by Unicode's rules, at every width and in
    // every mode: Qt's own elision cut between a Devanagari letter and its
    // marks. Only where not one character fits does a cut fall inside the
    // first (see neverABareEllipsis).
    void elidedCutsBetweenCharacters_data() {
        QTest::addColumn<QString>("character");
        QTest::newRow("Devanagari letter under marks") << QStringLiteral("\u0915\u0901\u0901");
        QTest::newRow("Tamil letter and virama") << QStringLiteral("\u0B95\u0BCD");
        QTest::newRow("Thai letter, tone mark, SARA AM") << QStringLiteral("\u0E19\u0E49\u0E33");
        QTest::newRow("halfwidth kana, voiced") << QStringLiteral("\uFF76\uFF9E");
        QTest::newRow("flag") << QString::fromUcs4(U"\U0001F1FA\U0001F1F3");
        QTest::newRow("Hangul L V T") << QStringLiteral("\u1100\u1161\u11A8");
        QTest::newRow("emoji and two joiners") << QString::fromUcs4(U"\U0001F469\u200D\u200D");
    }
    void elidedCutsBetweenCharacters() {
        QFETCH(QString, character);
        const QString text = character.repeated(40);
        const QFont font = Theme::sans(12);
        for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
            for (const qreal width : {6.0, 15.0, 33.0, 52.0, 75.0, 118.0, 205.0}) {
                const QString out = TextLabel::elided(text, font, width, mode);
                const QString where = QString::number(int(mode)) + QStringLiteral(" at ") + QString::number(width) +
                                      QStringLiteral(": ") + out;
                QVERIFY2(out != text && out.count(kEllipsis) == 1, qPrintable(where));
                const qsizetype at = out.indexOf(kEllipsis);
                const QString head = out.left(at);
                const QString tail = out.mid(at + 1);
                QVERIFY2(text.startsWith(head) && text.endsWith(tail), qPrintable(where));
                if (tail.isEmpty() && !head.isEmpty() && head.size() < character.size())
                    continue; // not one character fits: its first code points
                QVERIFY2(head.size() % character.size() == 0 && tail.size() % character.size() == 0, qPrintable(where));
            }
        }
    }

    // A picker's segments draw their titles on one line.
    void segmentsKeepOneLine() {
        SegmentedPicker separated(QString(), {QStringLiteral("farm\u202801\u2029left")});
        SegmentedPicker spaced(QString(), {QStringLiteral("farm 01 left")});
        QVERIFY(test::OutsideText::drawnAlike(*separated.segment(0), *spaced.segment(0), QSize(140, 60)));
    }

    // Outside text put into a label: one line where the label does not wrap
    // (a line break would draw a second, clipped line), cut by lines and
    // characters where it does.
    void setShownFollowsTheLabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::addColumn<QString>("shown");
        const QString separated = QStringLiteral("first\u2028second\u2029third");
        QTest::newRow("one line: separators become spaces") << separated << false << "first second third";
        QTest::newRow("wrapping: separators become line feeds") << separated << true << "first\nsecond\nthird";
        QTest::newRow("one line: 10,000 line breaks") << "a" + QString(10'000, u'\n') + "b" << false << "a b";
        QTest::newRow("wrapping: 10,000 line breaks")
            << "a" + QString(10'000, u'\n') << true << "a" + QString(ShownText::kLines - 1, u'\n') + kEllipsis;
        QTest::newRow("plain text untouched") << "Bench 1" << true << "Bench 1";
    }
    void setShownFollowsTheLabel() {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QFETCH(QString, shown);
        QLabel label;
        label.setWordWrap(wraps);
        TextLabel::setShown(&label, text);
        QCOMPARE(label.text(), shown);
    }

    // A label made for outside text holds at most a screen's worth of lines
    // and characters: a caption of 10,000 line breaks or 64 KiB does not make
    // a wrapping label 37,000 pixels tall.
    void madeLabelIsBounded_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("10,000 line breaks") << "caption" + QString(10'000, u'\n') + "end";
        QTest::newRow("64 KiB of words") << QStringLiteral("sit amet ").repeated(7282);
        QTest::newRow("one line per word") << QStringLiteral("word\n").repeated(5000);
    }
    void madeLabelIsBounded() {
        QFETCH(QString, text);
        QWidget parent;
        QLabel *label = TextLabel::make(text, Theme::sans(12), Theme::textPrimary, &parent);
        label->setWordWrap(true);
        QVERIFY(label->text().size() <= 2'201);
        QVERIFY(label->text().count(u'\n') < 40);
        QVERIFY2(label->heightForWidth(480) < 1200, qPrintable(QString::number(label->heightForWidth(480))));
    }
};

QTEST_MAIN(TextLabelTest)
#include "TextLabelTest.moc"
