/*
 * Checks the theme against what Qt really resolves: the symbol and colour for each status word,
 * the face picked for a family and weight, the font files taken from a folder, and the font and
 * palette a window hands to its children. The bundled fonts are registered once, before the first
 * test, and the later font checks rely on them. Table-driven tests fetch their rows by column name
 * from the slot of the same name ending in _data.
 */
#include "design/Chrome.h"
#include "design/Theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace tovrel;

class ThemeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this first and skips the other tests if it fails, so a missing font shows up
    // here and not as a string of wrong families. The count is a lower bound: bundling more fonts
    // does not break it.
    void initTestCase() { QVERIFY(Theme::registerBundledFonts() >= 8); }

    void stateTable_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        const QString check = "checkmark.circle.fill", bolt = "bolt.fill", cycle = "arrow.triangle.2.circlepath",
                      warn = "exclamationmark.triangle.fill", dashed = "circle.dashed";
        QTest::newRow("ready") << "ready" << check << Theme::phosphor;
        QTest::newRow("passed") << "passed" << check << Theme::phosphor;
        QTest::newRow("published") << "published" << check << Theme::phosphor;
        QTest::newRow("busy") << "busy" << bolt << Theme::signal;
        QTest::newRow("running") << "running" << bolt << Theme::signal;
        QTest::newRow("restarting") << "restarting" << cycle << Theme::amber;
        QTest::newRow("queued") << "queued" << cycle << Theme::amber;
        QTest::newRow("pending") << "pending" << cycle << Theme::amber;
        QTest::newRow("quarantined") << "quarantined" << warn << Theme::dangerInk;
        QTest::newRow("failed") << "failed" << warn << Theme::dangerInk;
        QTest::newRow("infra_failed") << "infra_failed" << warn << Theme::dangerInk;
        // Ash is also the colour of an unknown state, so for these two only the symbol tells them
        // apart from one.
        QTest::newRow("canceled keeps its symbol") << "canceled" << "slash.circle" << Theme::ash;
        QTest::newRow("offline keeps its symbol") << "offline" << "moon.zzz.fill" << Theme::ash;
        // The lookup is by exact string: a capital, a trailing space or the spelling with two l's
        // falls through to the dashed circle, though "ready" and "canceled" are known.
        QTest::newRow("case matters") << "Ready" << dashed << Theme::ash;
        QTest::newRow("no trimming") << "ready " << dashed << Theme::ash;
        QTest::newRow("empty") << "" << dashed << Theme::ash;
        QTest::newRow("unknown") << "cancelled" << dashed << Theme::ash;
    }
    void stateTable()
    {
        QFETCH(QString, state);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QCOMPARE(Theme::statusSymbol(state), symbol);
        QCOMPARE(Theme::statusColor(state), color);
    }

    // The first two pairs are compared with each other, so changing one colour of a pair alone
    // fails; the last two are pinned to fixed RGB values.
    void aliasesShareTheirColour()
    {
        QCOMPARE(Theme::busy, Theme::accent);
        QCOMPARE(Theme::accentInk, Theme::bgBase);
        QCOMPARE(Theme::bgCard, QColor(0x18, 0x18, 0x1B));
        QCOMPARE(Theme::quarantined, QColor(0xFF, 0xAB, 0x9C));
    }

    void faces_data()
    {
        QTest::addColumn<bool>("monospaced");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("style");
        // A weight without a face of its own lands on one that exists: sans Light (300) gives
        // Regular and sans Black (900) gives Bold, while mono stops at SemiBold, so mono Bold
        // (700) gives that.
        const QString sans = "Geist", mono = "Geist Mono";
        QTest::newRow("sans ultra-light") << false << int(QFont::ExtraLight) << sans << "Regular";
        QTest::newRow("sans light") << false << int(QFont::Light) << sans << "Regular";
        QTest::newRow("sans regular") << false << int(QFont::Normal) << sans << "Regular";
        QTest::newRow("sans medium") << false << int(QFont::Medium) << sans << "Medium";
        QTest::newRow("sans semibold") << false << int(QFont::DemiBold) << sans << "SemiBold";
        QTest::newRow("sans bold") << false << int(QFont::Bold) << sans << "Bold";
        QTest::newRow("sans heavy") << false << int(QFont::ExtraBold) << sans << "Bold";
        QTest::newRow("sans black") << false << int(QFont::Black) << sans << "Bold";
        QTest::newRow("mono thin") << true << int(QFont::Thin) << mono << "Regular";
        QTest::newRow("mono medium") << true << int(QFont::Medium) << mono << "Medium";
        QTest::newRow("mono semibold") << true << int(QFont::DemiBold) << mono << "SemiBold";
        QTest::newRow("mono bold has no face of its own") << true << int(QFont::Bold) << mono << "SemiBold";
        QTest::newRow("mono black") << true << int(QFont::Black) << mono << "SemiBold";
    }
    void faces()
    {
        QFETCH(bool, monospaced);
        QFETCH(int, weight);
        QFETCH(QString, family);
        QFETCH(QString, style);
        const QFont font = monospaced ? Theme::mono(13, QFont::Weight(weight)) : Theme::sans(13, QFont::Weight(weight));
        // QFontInfo describes the font Qt matched, while QFont would only repeat the family and
        // weight asked for.
        const QFontInfo info(font);
        QCOMPARE(info.family(), family);
        QCOMPARE(info.styleName(), style);
        QCOMPARE(info.pixelSize(), 13);
    }

    void dotoReadoutFaceLoads()
    {
        // The family is looked up in the database as well, which tells a font that never loaded
        // from one that is merely not matched.
        QVERIFY(QFontDatabase::families().contains(QString::fromLatin1(Theme::dotoFamily)));
        QCOMPARE(QFontInfo(Theme::doto(28)).family(), QString::fromLatin1(Theme::dotoFamily));
    }

    void registerFontsTakesOnlyFontFilesAtTheTop()
    {
        // The registered copy must outlive this test: Qt reads the file lazily.
        QTemporaryDir &dir = m_fontDir;
        QVERIFY(dir.isValid());
        const QString fonts = dir.filePath("Fonts");
        QVERIFY(QDir().mkpath(fonts + "/sub"));
        // Capitals in the extension still count; the text file, the file
        // without extension and the font in the subfolder do not.
        QVERIFY(QFile::copy(":/tovrel/Fonts/GeistMono-Regular.ttf", fonts + "/Upper.TTF"));
        // This copy and the next are real fonts: were either one picked up, it would load and
        // raise the count above 1.
        QVERIFY(QFile::copy(":/tovrel/Fonts/Geist-Regular.ttf", fonts + "/sub/Inner.ttf"));
        QVERIFY(QFile::copy(":/tovrel/Fonts/Geist-Regular.ttf", fonts + "/noextension"));
        QFile text(fonts + "/readme.txt");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a font");
        text.close();
        // The extension is right but the content is not, so the result must count fonts that
        // loaded, not file names that matched.
        QFile fake(fonts + "/broken.otf");
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not a font either");
        fake.close();

        QCOMPARE(Theme::registerFonts(fonts), 1);
        // A folder that does not exist counts as one with no fonts.
        QCOMPARE(Theme::registerFonts(dir.filePath("missing")), 0);
    }

    void chromeGivesBaseFontTextColourAndTint()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *plain = new QLabel("plain", &window);
        layout->addWidget(plain);
        // Applied after the label was added, so a child that already exists must receive the font
        // and colours too.
        Theme::tovrelChrome(&window);

        const QFontInfo info(plain->font());
        QCOMPARE(info.family(), QStringLiteral("Geist"));
        QCOMPARE(info.styleName(), QStringLiteral("Regular"));
        QCOMPARE(info.pixelSize(), 13);
        QCOMPARE(plain->palette().color(QPalette::WindowText), Theme::bone);
        QCOMPARE(plain->palette().color(QPalette::Highlight), Theme::signal);
        QCOMPARE(window.palette().color(QPalette::Window), Theme::bgBase);
        // A view that sets its own font keeps it.
        auto *own = new QLabel("own", &window);
        own->setFont(Theme::mono(10));
        QCOMPARE(QFontInfo(own->font()).family(), QStringLiteral("Geist Mono"));
    }

private:
    // QTemporaryDir deletes its folder when destroyed; as a member it lasts as long as the test
    // object, past the last test.
    QTemporaryDir m_fontDir;
};

QTEST_MAIN(ThemeTest)
#include "ThemeTest.moc"
