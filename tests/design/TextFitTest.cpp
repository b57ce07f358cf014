// Widgets that size themselves by their text: given the width they ask for,
// they show it whole, and given less, they end it in an ellipsis and carry
// it whole in the tooltip; a wrapping label measures its lines once a width.
#include "design/ElidingLabel.h"
#include "design/ElidingLineEdit.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"
#include "design/WrapLabel.h"
#include "support/Patience.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>

using namespace tovrel;

namespace {

QString plainTip(const QWidget &w) {
    QTextDocument doc;
    doc.setHtml(w.toolTip());
    return doc.toPlainText();
}

} // namespace

class TextFitTest : public QObject {
    Q_OBJECT

    // Words as long as the farm's and the pages' own, in the fonts they are
    // shown in; whether a text is cut at its own size depends on how its
    // exact advance falls between two pixels, so there are many.
    static void texts() {
        QTest::addColumn<QString>("text");
        for (const char *text : {"Scroll-lock", "Dry run", "Confirm", "Native banners on quarantine / recovery",
                                 "iPhone 01", "Pixel 03", "Galaxy 06", "iPad 04", "farm-01", "farm-07", "info",
                                 "warn", "iPhone 15 Pro (256 GB, carrier unlocked, refurbished)",
                                 "harborfarm.spring.campaign.lisbon.porto.faro", "Praça do Comércio, Lisboa"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    void elidingLabelIsWholeAtItsOwnSize_data() { texts(); }
    void elidingLabelIsWholeAtItsOwnSize() {
        QFETCH(QString, text);
        for (const QFont &font : {Theme::sans(10), Theme::sans(12), Theme::sans(20, QFont::DemiBold), Theme::mono(11)}) {
            ElidingLabel label(text, font, Theme::textPrimary);
            label.show();
            label.resize(label.sizeHint());
            QVERIFY2(!label.isElided(), qPrintable(label.text()));
            QVERIFY(!label.property("elided").toBool());
            QCOMPARE(label.text(), text);
            QCOMPARE(label.toolTip(), QString());

            // A pixel short: the text ends in an ellipsis and its tooltip
            // holds it whole.
            label.resize(label.sizeHint().width() - 1, label.sizeHint().height());
            QVERIFY(label.isElided());
            QVERIFY(label.property("elided").toBool());
            QVERIFY2(label.text().endsWith(QChar(0x2026)), qPrintable(label.text()));
            QCOMPARE(plainTip(label), text);
            QVERIFY(label.minimumSizeHint().width() <= label.width());
        }
    }

    // The switch's label is drawn whole at the switch's own size: what it
    // paints left of the track is what the text looks like drawn unclipped.
    void switchLabelIsDrawnWhole_data() { texts(); }
    void switchLabelIsDrawnWhole() {
        QFETCH(QString, text);
        SwitchToggle toggle(text, false);
        toggle.resize(toggle.sizeHint());
        QImage painted(toggle.size(), QImage::Format_ARGB32);
        painted.fill(Theme::bgBase);
        toggle.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);

        QImage whole(toggle.size(), QImage::Format_ARGB32);
        whole.fill(Theme::bgBase);
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            p.setFont(toggle.font());
            p.setPen(Theme::textPrimary);
            p.drawText(QRect(0, 0, 10 * toggle.width(), toggle.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
        const int labelEnd = toggle.width() - SwitchToggle::trackWidth - 1 - SwitchToggle::labelGap;
        for (int y = 0; y < toggle.height(); ++y)
            for (int x = 0; x < labelEnd; ++x)
                QVERIFY2(painted.pixel(x, y) == whole.pixel(x, y),
                         qPrintable(QStringLiteral("differs at %1,%2").arg(x).arg(y)));
    }

    // A field left alone with a value longer than itself (set from outside,
    // so its cursor sits at the end) reads from the value's start and ends
    // in an ellipsis, with the whole value on hover: where its start is
    // drawn, it looks as a field holding only that start does. Being edited,
    // it is a plain line edit again.
    // The boxes around a wrapping label ask for its height at the same few
    // widths over and over: it breaks its text into lines once per width,
    // and again only after its text or its font changed, when its height at
    // each width is that of a label made with the new text or font.
    void wrapLabelMeasuresOncePerWidth_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("asked again") << QString();
        QTest::newRow("new text") << QStringLiteral("text");
        QTest::newRow("new font") << QStringLiteral("font");
    }
    void wrapLabelMeasuresOncePerWidth() {
        QFETCH(QString, change);
        const QString sentence = QStringLiteral("Open Instagram, check the notifications of every account on this "
                                                "phone, then archive whatever is older than a week. ");
        const QString word = QStringLiteral("https://example.com/") + QString(90, QLatin1Char('w'));
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *label = new WrapLabel(sentence + word, Theme::sans(12), Theme::bone, &window);
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addStretch(1);
        window.resize(260, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QCoreApplication::processEvents();
        const QList<int> widths{label->width(), 180, 480};
        const auto ask = [&] {
            QList<int> heights;
            for (const int w : widths)
                heights << label->heightForWidth(w);
            heights << label->sizeHint().height() << label->minimumSizeHint().height();
            return heights;
        };
        ask();
        const int laid = label->layouts();
        QVERIFY(laid > 0);

        QString text = sentence + word;
        QFont font = Theme::sans(12);
        if (change == QLatin1String("text")) {
            text = sentence + sentence + word + word;
            label->setFullText(text);
        } else if (change == QLatin1String("font")) {
            font = Theme::sans(17);
            label->setFont(font);
        }
        const QList<int> heights = ask();
        QCOMPARE(ask(), heights);
        if (change.isEmpty()) {
            QCOMPARE(label->layouts(), laid);
            return;
        }
        WrapLabel fresh(text, font, Theme::bone);
        QCOMPARE(heights, QList<int>({fresh.heightForWidth(widths[0]), fresh.heightForWidth(widths[1]),
                                      fresh.heightForWidth(widths[2]), fresh.sizeHint().height(),
                                      fresh.minimumSizeHint().height()}));
    }

    // A word wider than the line is broken between characters: never
    // between a letter and its marks, inside a flag or an emoji sequence;
    // and where Qt finds no place to break it, the label still does.
    void wrapLabelBreaksAWordBetweenCharacters_data() {
        QTest::addColumn<QString>("character");
        QTest::newRow("Devanagari letter under marks") << QStringLiteral("\u0915\u0901\u0901");
        QTest::newRow("Tamil letter and virama") << QStringLiteral("\u0B95\u0BCD");
        QTest::newRow("Thai letter with SARA AM") << QStringLiteral("\u0E19\u0E49\u0E33");
        QTest::newRow("voiced halfwidth kana") << QStringLiteral("\uFF76\uFF9E");
        QTest::newRow("flag") << QStringLiteral("\U0001F1FA\U0001F1F3");
        QTest::newRow("emoji and two joiners") << QStringLiteral("\U0001F469\u200D\u200D");
    }
    void wrapLabelBreaksAWordBetweenCharacters() {
        QFETCH(QString, character);
        const QString word = character.repeated(60);
        QWidget window;
        auto *label = new WrapLabel(word, Theme::sans(12), Theme::bone, &window);
        window.resize(300, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        for (const int width : {61, 97, 150}) {
            label->setGeometry(0, 0, width, label->heightForWidth(width));
            const QString shown = label->text();
            QCOMPARE(QString(shown).remove(QLatin1Char('\n')), word);
            for (const QString &line : shown.split(QLatin1Char('\n')))
                QVERIFY2(line.size() % character.size() == 0,
                         qPrintable(QString::number(width) + QLatin1Char(' ') + line));
            // As the label wraps what it shows: no line past its edge.
            QTextLayout layout(QString(shown).replace(QLatin1Char('\n'), QChar::LineSeparator), label->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                QVERIFY2(line.naturalTextWidth() <= width + 1, qPrintable(QString::number(width)));
            }
            layout.endLayout();
        }
    }

    void fieldLeftAloneShowsTheStart_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("a handle") << QStringLiteral("harborfarm.spring.campaign.lisbon.porto.faro");
        QTest::newRow("spaces") << QStringLiteral("Poster for the spring campaign of the harbour cafés in Lisbon");
        QTest::newRow("markup") << QStringLiteral("<b>harbor</b>.cafes.official.portugal.2026.and.more");
    }
    void fieldLeftAloneShowsTheStart() {
        QFETCH(QString, value);
        QWidget window;
        auto *field = new ElidingLineEdit(&window);
        auto *start = new ElidingLineEdit(&window);
        auto *other = new QLineEdit(&window);
        for (QLineEdit *f : {static_cast<QLineEdit *>(field), static_cast<QLineEdit *>(start)}) {
            f->setFont(Theme::sans(12));
            f->setFrame(false);
            f->resize(120, 24);
        }
        field->setText(value);
        start->setText(value.left(8));
        window.show();
        other->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));

        QVERIFY(field->isElided());
        QVERIFY(field->property("elided").toBool());
        QCOMPARE(plainTip(*field), value);
        QVERIFY(!start->isElided());
        auto paint = [](QWidget *w) {
            QImage image(w->size(), QImage::Format_ARGB32);
            image.fill(Qt::black);
            w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const QImage shown = paint(field);
        const QImage expected = paint(start);
        const int startWidth = int(QFontMetricsF(field->font()).horizontalAdvance(value.left(6)));
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < startWidth; ++x)
                QVERIFY2(shown.pixel(x, y) == expected.pixel(x, y),
                         qPrintable(QStringLiteral("differs at %1,%2").arg(x).arg(y)));

        // Given its whole value's width, it shows it whole with no tooltip.
        field->resize(field->sizeHint().width(), field->height());
        QVERIFY(!field->isElided());
        QCOMPARE(field->toolTip(), QString());
        field->resize(120, 24);
        QVERIFY(field->isElided());

        // Edited, nothing is cut on purpose: the field scrolls as it must.
        field->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }, test::kPatienceMs));
        QVERIFY(!field->isElided());
        QCOMPARE(field->toolTip(), QString());
        other->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return !field->hasFocus(); }, test::kPatienceMs));
        QVERIFY(field->isElided());
        QCOMPARE(field->cursorPosition(), 0);
    }
};

QTEST_MAIN(TextFitTest)
#include "TextFitTest.moc"
