// The filter chip: colours by state, natural size, clicks that never toggle
// it, and the selected state for assistive technologies; and the one level
// colour rule of the farm screens.
#include "design/Theme.h"
#include "history/Chip.h"
#include "history/LevelColor.h"
#include "support/OutsideText.h"

#include "HostileValues.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTest>

#include <cmath>
#include <utility>

using namespace tovrel;

class ChipTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    void colours_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QColor>("caption");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        QTest::newRow("selected accent") << true << Theme::accent << Theme::accent << Theme::faded(Theme::accent, 0.16)
                                         << Theme::faded(Theme::accent, 0.5);
        QTest::newRow("unselected accent") << false << Theme::accent << Theme::textSecondary << QColor(Qt::transparent)
                                           << Theme::hairline;
        // The "info" chip: its two states differ only in fill and border.
        QTest::newRow("selected info") << true << Theme::textSecondary << Theme::textSecondary
                                       << Theme::faded(Theme::textSecondary, 0.16) << Theme::faded(Theme::textSecondary, 0.5);
        QTest::newRow("unselected info") << false << Theme::textSecondary << Theme::textSecondary
                                         << QColor(Qt::transparent) << Theme::hairline;
    }
    void colours() {
        QFETCH(bool, selected);
        QFETCH(QColor, tint);
        QFETCH(QColor, caption);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        const Chip chip(QStringLiteral("warn"), selected, tint);
        QCOMPARE(chip.look().caption, caption);
        QCOMPARE(chip.look().fill.alpha() == 0, fill.alpha() == 0);
        if (fill.alpha() != 0)
            QCOMPARE(chip.look().fill, fill);
        QCOMPARE(chip.look().border, border);

        // What it paints: inside the capsule (a caption of blanks leaves it
        // bare) the fill over the page.
        Chip blank(QStringLiteral("            "), selected, tint);
        blank.resize(blank.sizeHint());
        QImage image(blank.size(), QImage::Format_ARGB32);
        image.fill(Theme::bgBase);
        blank.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor inside = image.pixelColor(image.width() / 2, image.height() / 2);
        const qreal a = fill.alphaF();
        const QColor expected = QColor::fromRgbF(fill.redF() * a + Theme::bgBase.redF() * (1 - a),
                                                 fill.greenF() * a + Theme::bgBase.greenF() * (1 - a),
                                                 fill.blueF() * a + Theme::bgBase.blueF() * (1 - a));
        QVERIFY2(qAbs(inside.red() - expected.red()) <= 2 && qAbs(inside.green() - expected.green()) <= 2
                     && qAbs(inside.blue() - expected.blue()) <= 2,
                 qPrintable(inside.name() + QStringLiteral(" vs ") + expected.name()));
    }

    void widthGrowsWithTheCaption() {
        const Chip shortChip(QStringLiteral("all"), false, Theme::accent);
        const Chip longChip(QStringLiteral("farm-0123456789abcdef"), false, Theme::accent);
        QVERIFY(longChip.sizeHint().width() > shortChip.sizeHint().width());
        QCOMPARE(longChip.sizeHint().height(), shortChip.sizeHint().height());
        QCOMPARE(longChip.minimumSizeHint(), longChip.sizeHint()); // never squeezed by a narrow row
        // The caption's exact advance, rounded up: never a fraction short.
        const QFontMetricsF fm(Theme::mono(11));
        QCOMPARE(shortChip.sizeHint(), QSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("all")))) + 18,
                                             QFontMetrics(Theme::mono(11)).height() + 6));
    }

    // The captions the chips show on the log and agent pages. Given the
    // width it asks for, a chip paints its caption whole: what it paints is
    // what it paints with room to spare, moved by half the spare room. A
    // chip sized by the rounded advance cut "farm-01" to "farm-…".
    void wholeCaptionAtItsOwnSize_data() {
        QTest::addColumn<QString>("caption");
        for (const char *caption : {"all", "info", "warn", "error", "farm", "farm-01", "farm-02", "farm-03", "farm-04",
                                    "farm-05", "farm-06", "farm-07", "farm-08", "iPhone 01", "iPhone 02", "Pixel 03",
                                    "iPad 04", "Galaxy 06", "iPhone 15 Pro", "Spare iPhone"})
            QTest::newRow(caption) << QString::fromUtf8(caption);
    }
    void wholeCaptionAtItsOwnSize() {
        QFETCH(QString, caption);
        const int spare = 20;
        auto paint = [&](int width) {
            Chip chip(caption, false, Theme::accent);
            chip.resize(width, chip.sizeHint().height());
            QImage image(chip.size(), QImage::Format_ARGB32);
            image.fill(Theme::bgBase);
            chip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return std::pair(image, chip.isCut());
        };
        const int own = Chip(caption, false, Theme::accent).sizeHint().width();
        const auto [atOwn, cutAtOwn] = paint(own);
        const auto [roomy, cutRoomy] = paint(own + spare);
        QVERIFY(!cutAtOwn);
        QVERIFY(!cutRoomy);
        // The caption's band: inside the padding, clear of the outline.
        for (int y = Chip::paddingV; y < atOwn.height() - Chip::paddingV; ++y)
            for (int x = Chip::paddingH; x < own - Chip::paddingH; ++x)
                QVERIFY2(atOwn.pixel(x, y) == roomy.pixel(x + spare / 2, y),
                         qPrintable(QStringLiteral("differs at %1,%2").arg(x).arg(y)));
    }

    // A caption from the farm may run to any length: the chip stops at its
    // widest and ends the caption with an ellipsis.
    void aLongCaptionIsCutAtTheWidest() {
        const QString name = QString(10'000, QLatin1Char('W'));
        QWidget row;
        auto *line = new QHBoxLayout(&row);
        auto *chip = new Chip(name, false, Theme::accent, {}, &row);
        line->addWidget(chip);
        line->addStretch(1);
        row.resize(4000, 40);
        row.show();
        QCOMPARE(chip->minimumSizeHint().width(), Chip::widest);
        QCOMPARE(chip->width(), Chip::widest);
        QVERIFY(chip->isCut());
        QVERIFY(chip->property("elided").toBool());
        QCOMPARE(chip->label(), name);
    }

    // A chip without hover help of its own still shows a cut caption whole
    // when the pointer rests on it.
    void aCutCaptionWithoutHelpIsItsOwnHelp() {
        const QString caption = QStringLiteral("farm-<b>0123456789</b>-left-rack");
        Chip chip(caption, false, Theme::accent);
        chip.show();
        QCOMPARE(chip.toolTip(), QString());
        chip.resize(50, chip.sizeHint().height());
        QVERIFY(chip.isCut());
        QTextDocument tip;
        tip.setHtml(chip.toolTip());
        QCOMPARE(tip.toPlainText(), caption);
        chip.resize(chip.sizeHint());
        QCOMPARE(chip.toolTip(), QString());
    }

    // A caption is one line whatever it carries, and a name that is one huge
    // character still shows how it begins, not a bare "…".
    void aCaptionKeepsOneLineAndItsFirstLetters() {
        Chip separated(QStringLiteral("farm\u202801\u2029left"), false, Theme::accent);
        Chip spaced(QStringLiteral("farm 01 left"), false, Theme::accent);
        const QSize size(Chip::widest, separated.sizeHint().height() * 3);
        QVERIFY(test::OutsideText::drawnAlike(separated, spaced, size));
        Chip huge(HostileValues::text(HostileValues::Kind::hugeEmoji, {}), false, Theme::accent);
        Chip bare(QStringLiteral("\u2026"), false, Theme::accent);
        QVERIFY(!test::OutsideText::drawnAlike(huge, bare, QSize(40, huge.sizeHint().height())));
    }

    // A chip with hover help: while its caption is cut, at its widest or by
    // a narrow row, the help begins with the whole caption, as plain text;
    // a caption shown whole leaves the help alone.
    void cutCaptionLeadsTheHelp_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width"); // 0: as wide as it asks
        QTest::addColumn<bool>("cut");
        const QString longName = QStringLiteral("Bench <b>7</b> & Co, left rack, shelf 2, charger 8, by the window");
        QTest::newRow("whole") << QStringLiteral("iPhone 01") << 0 << false;
        QTest::newRow("past the widest") << longName << 0 << true;
        QTest::newRow("squeezed by its row") << QStringLiteral("Galaxy 06 bench") << 40 << true;
    }
    void cutCaptionLeadsTheHelp() {
        QFETCH(QString, caption);
        QFETCH(int, width);
        QFETCH(bool, cut);
        const QString help = QStringLiteral("Pixel <i>8</i> — ready");
        Chip chip(caption, false, Theme::accent);
        chip.setHelp(help);
        chip.show();
        chip.resize(width > 0 ? width : chip.sizeHint().width(), chip.sizeHint().height());
        QCOMPARE(chip.isCut(), cut);
        QTextDocument tip;
        tip.setHtml(chip.toolTip());
        const QString shown = tip.toPlainText();
        QCOMPARE(shown.startsWith(caption), cut);
        QVERIFY2(shown.endsWith(help), qPrintable(shown));
        // Given the width it asks for, the caption is whole and the help is
        // only the help, unless the caption is longer than the chip can be.
        chip.resize(chip.sizeHint().width(), chip.height());
        tip.setHtml(chip.toolTip());
        QCOMPARE(tip.toPlainText() == help, chip.sizeHint().width() <= Chip::widest);
    }

    void clicksRunTheActionAndNeverToggle() {
        int runs = 0;
        Chip chip(QStringLiteral("all"), true, Theme::accent, [&] { ++runs; });
        chip.resize(chip.sizeHint());
        QTest::mouseClick(&chip, Qt::LeftButton);
        QTest::mouseClick(&chip, Qt::LeftButton);
        QCOMPARE(runs, 2);
        QVERIFY(chip.isSelected());
        QVERIFY(!chip.isCheckable());
    }

    void announcedAsASelectedButton() {
        QWidget window;
        Chip *chip = new Chip(QStringLiteral("farm-02"), false, Theme::accent, {}, &window);
        window.show();
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(chip);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("farm-02"));
        QVERIFY(!a->state().selected);
        chip->setSelected(true);
        QVERIFY(a->state().selected);
        int runs = 0;
        chip->setAction([&] { ++runs; });
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(runs, 1);
    }

    void levelColours_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("error") << "error" << Theme::quarantined;
        QTest::newRow("warn") << "warn" << Theme::restarting;
        QTest::newRow("info") << "info" << Theme::textSecondary;
        QTest::newRow("capitalised error") << "Error" << Theme::textSecondary;
        QTest::newRow("upper-case warn") << "WARN" << Theme::textSecondary;
        QTest::newRow("the longer word") << "warning" << Theme::textSecondary;
        QTest::newRow("empty") << "" << Theme::textSecondary;
    }
    void levelColours() {
        QFETCH(QString, level);
        QFETCH(QColor, colour);
        QCOMPARE(LevelColor::of(level), colour);
    }
};

QTEST_MAIN(ChipTest)
#include "ChipTest.moc"
