#include "core/ShownText.h"
#include "design/ElidingLabel.h"
#include "design/TextLabel.h"
#include "design/Theme.h"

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
