// Widgets that size themselves by their text: given the width they ask for,
// they show it whole, and given less, they end it in an ellipsis and carry
// it whole in the tooltip.
#include "design/ElidingLabel.h"
#include "design/SwitchToggle.h"
#include "design/Theme.h"

#include <QPainter>
#include <QTest>
#include <QTextDocument>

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
};

QTEST_MAIN(TextFitTest)
#include "TextFitTest.moc"
