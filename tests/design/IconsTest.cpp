/*
 * Checks the icon lookup from both ends: the names found by scanning the sources must map to an
 * icon, and each name the lookup lists must lead to a bundled SVG that parses. The scan reads the
 * source tree at run time, so TOVREL_SOURCE_DIR must name its root before the test starts. The
 * other tests draw a pixmap and an icon to compare size and colour, and check that an unknown name
 * gives empty results.
 */
#include "design/Icons.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

using namespace tovrel;

namespace {

// Every symbol name the sources use: wrapped in SYM(), or a literal handed
// straight to the icon functions.
QMap<QString, QString> symbolsUsedInSources(const QString &srcDir)
{
    static const QRegularExpression sym(QStringLiteral(R"re(\bSYM\(\s*"([^"]*)"\s*\))re"));
    // The optional group accepts both icon("x") and icon(QStringLiteral("x")). A name that reaches
    // the call through a variable is not matched here, so it has to be wrapped in SYM() to be
    // found.
    static const QRegularExpression call(
        QStringLiteral(R"re(Icons::(?:icon|pixmap|resourcePath)\(\s*(?:QStringLiteral\(\s*)?"([^"]*)")re"));
    QMap<QString, QString> used; // name -> first file that uses it
    QDirIterator it(srcDir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto *re : {&sym, &call}) {
            auto matches = re->globalMatch(text);
            while (matches.hasNext()) {
                const QString name = matches.next().captured(1);
                // Keeps one path for each name, enough for the failure message to point at a use.
                if (!used.contains(name))
                    used.insert(name, path);
            }
        }
    }
    return used;
}

} // namespace

class IconsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolTheSourcesUseIsMapped()
    {
        const QString source = qEnvironmentVariable("TOVREL_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "TOVREL_SOURCE_DIR not set");
        const auto used = symbolsUsedInSources(source + QStringLiteral("/src"));
        // The scan itself must see the state table's symbols.
        QVERIFY(used.contains(QStringLiteral("circle.dashed")));
        QVERIFY(used.contains(QStringLiteral("moon.zzz.fill")));
        QStringList missing;
        for (auto it = used.cbegin(); it != used.cend(); ++it) {
            if (Icons::lucideName(it.key()).isEmpty())
                missing << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("unmapped: ") + missing.join(u", ")));
    }

    void everyMappedIconIsBundled()
    {
        const QStringList symbols = Icons::symbols();
        QVERIFY(symbols.size() > 50);
        // A symbol listed twice would collapse in the set and make it smaller than the list.
        QCOMPARE(QSet<QString>(symbols.cbegin(), symbols.cend()).size(), symbols.size());
        for (const QString &symbol : symbols) {
            const QString path = Icons::resourcePath(symbol);
            // An empty path does not exist either, so a listed symbol with no mapping also fails
            // here.
            QVERIFY2(QFile::exists(path), qPrintable(symbol + QStringLiteral(" -> ") + path));
            QSvgRenderer renderer(path);
            QVERIFY2(renderer.isValid(), qPrintable(path));
        }
    }

    void iconDrawsInItsTint()
    {
        const QColor tint(255, 90, 31);
        // 24 logical pixels at a ratio of 2.0 make an image 48 device pixels wide and high.
        const QImage image = Icons::pixmap(QStringLiteral("iphone"), tint, 24, 2.0).toImage();
        QCOMPARE(image.size(), QSize(48, 48));
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only fully opaque pixels are compared: on a blended edge, premultiplied alpha
                // can round the colour away from the exact tint.
                if (c.alpha() == 255) {
                    ++opaque;
                    QCOMPARE(c.rgb(), tint.rgb());
                }
            }
        }
        // Without this a blank image would pass, since the loop would have compared nothing.
        QVERIFY(opaque > 20);

        const QIcon icon = Icons::icon(QStringLiteral("gearshape"), Qt::white);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(16, 16).size(), QSize(16, 16));
    }

    void unmappedSymbolGivesNothing()
    {
        QVERIFY(Icons::resourcePath(QStringLiteral("no.such.symbol")).isEmpty());
        QVERIFY(Icons::icon(QStringLiteral("no.such.symbol"), Qt::white).isNull());
        QVERIFY(Icons::pixmap(QStringLiteral("no.such.symbol"), Qt::white, 12).isNull());
    }
};

QTEST_MAIN(IconsTest)
#include "IconsTest.moc"
