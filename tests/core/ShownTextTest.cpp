#include "core/ShownText.h"

#include <QTest>

using namespace tovrel;

namespace {

const QString kEllipsis = QStringLiteral("\u2026");
const QChar kFsi(0x2068);
const QChar kPdi(0x2069);

QString points(std::initializer_list<char32_t> list) {
    QString out;
    for (char32_t c : list)
        out += QString::fromUcs4(&c, 1);
    return out;
}

QString repeated(const QString &piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// "a" under `marks` combining marks: one character.
QString marked(int marks) {
    QString out = QStringLiteral("a");
    for (int i = 0; i < marks; ++i)
        out += QChar(char16_t(0x0300 + i % 0x70));
    return out;
}

// A family joined to itself `n` times with zero-width joiners: one character
// of 4n + (n - 1) code points, each person a surrogate pair.
QString joinedFamilies(int n) {
    const QString family = points({0x1F469, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466});
    QString out = family;
    for (int i = 1; i < n; ++i)
        out += QChar(0x200D) + family;
    return out;
}

} // namespace

class ShownTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short, untouched") << "farm-01" << 10 << 3 << "farm-01";
        QTest::newRow("empty") << "" << 10 << 3 << "";
        QTest::newRow("exactly the characters") << "abcde" << 5 << 3 << "abcde";
        QTest::newRow("one over") << "abcdef" << 5 << 3 << "abcde…";
        QTest::newRow("counts characters, not code units")
            << points({0x1F44D, 0x1F3FD, 'b', 'c'}) << 2 << 3 << points({0x1F44D, 0x1F3FD, 'b'}) + kEllipsis;
        QTest::newRow("never splits a cluster") << QStringLiteral("e\u0301e\u0301e\u0301") << 2 << 3
                                                << QStringLiteral("e\u0301e\u0301…");
        QTest::newRow("lines kept up to the bound") << "one\ntwo\nthree" << 100 << 3 << "one\ntwo\nthree";
        QTest::newRow("a line over the bound") << "one\ntwo\nthree\nfour" << 100 << 3 << "one\ntwo\nthree…";
        QTest::newRow("10,000 line breaks") << "caption" + QString(10'000, u'\n') << 2200 << 40
                                            << "caption" + QString(39, u'\n') + kEllipsis;
        QTest::newRow("crlf is one break") << "a\r\nb\r\nc" << 100 << 2 << "a\nb…";
        QTest::newRow("every break becomes a line feed")
            << QStringLiteral("a\r\nb\rc\u2028d\u2029e\u0085f\x0b" "g\x0c" "h") << 100 << 40 << "a\nb\nc\nd\ne\nf\ng\nh";
        QTest::newRow("separators count as breaks")
            << QStringLiteral("a\u2028b\u2029c\u0085d\x0b" "e\x0c" "f") << 100 << 3 << "a\nb\nc…";
        QTest::newRow("a letter under 200 marks keeps its letter")
            << marked(200) << 2200 << 40 << marked(31) + kEllipsis;
        QTest::newRow("a huge cluster after a name ends the text there")
            << "farm " + marked(200) + " tail" << 2200 << 40 << "farm " + marked(31) + kEllipsis;
    }
    void capped() {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(int, lines);
        QFETCH(QString, shown);
        QCOMPARE(ShownText::capped(text, characters, lines), shown);
    }

    void longJoinedEmojiKeepsWholeCodePoints() {
        // One character of 159 code points, each person a surrogate pair: its
        // first 32 code points stay, the first person first, no pair split.
        const QString text = joinedFamilies(20);
        const QString out = ShownText::capped(text);
        QVERIFY(out.endsWith(kEllipsis));
        const QString kept = out.chopped(1);
        QVERIFY(text.startsWith(kept));
        QCOMPARE(kept.toUcs4().size(), ShownText::kClusterCodePoints);
        QVERIFY(!kept.back().isHighSurrogate());
    }

    void cappedIsBoundedForHugeTexts() {
        // 64 KiB without a break and as many line breaks as letters: both come
        // back within the bounds, each ending in the ellipsis.
        const QString word(64 * 1024, u'W');
        const QString wide = ShownText::capped(word);
        QCOMPARE(wide.size(), ShownText::kCharacters + 1);
        QVERIFY(wide.endsWith(kEllipsis));
        const QString tall = ShownText::capped(repeated(QStringLiteral("x\n"), 32 * 1024));
        QCOMPARE(tall.count(u'\n'), ShownText::kLines - 1);
        QVERIFY(tall.endsWith(kEllipsis));
    }

    void oneLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "farm-01" << "farm-01";
        QTest::newRow("line feed") << "farm\n01" << "farm 01";
        QTest::newRow("crlf is one space") << "farm\r\n01" << "farm 01";
        QTest::newRow("lone carriage return") << "farm\r01" << "farm 01";
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("Pixel\u20289\u2029Pro") << "Pixel 9 Pro";
        QTest::newRow("next line, vertical tab, form feed")
            << QStringLiteral("a\u0085b\x0b" "c\x0c" "d") << "a b c d";
        QTest::newRow("tab and other controls stay") << QStringLiteral("a\tb\x1b" "c") << QStringLiteral("a\tb\x1b" "c");
        QTest::newRow("10,000 line breaks are one space") << "x" + QString(10'000, u'\n') + "y" << "x y";
        QTest::newRow("a blank line is one space") << "farm\n\n\u2029\r\n01" << "farm 01";
    }
    void oneLine() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText::oneLine(text), shown);
    }

    void isolated_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty stays empty") << "" << "";
        // Nothing in it runs right to left: it can reorder nothing.
        QTest::newRow("left-to-right name left as it is") << "Bench 1 (iPhone) · ✓" << "Bench 1 (iPhone) · ✓";
        QTest::newRow("right-to-left name") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD 2")
                                            << kFsi + QStringLiteral("\u05E9\u05DC\u05D5\u05DD 2") + kPdi;
        // The override stays inside: the closing isolate ends every override
        // and embedding opened within it.
        QTest::newRow("unterminated override")
            << QStringLiteral("\u202Eevil.exe") << kFsi + QStringLiteral("\u202Eevil.exe") + kPdi;
        QTest::newRow("unclosed isolates are closed first")
            << QStringLiteral("a\u2067b\u2066c") << kFsi + QStringLiteral("a\u2067b\u2066c") + kPdi + kPdi + kPdi;
        QTest::newRow("a stray closing isolate is dropped")
            << QStringLiteral("a\u2069b") << kFsi + QStringLiteral("ab") + kPdi;
        QTest::newRow("balanced isolates kept")
            << QStringLiteral("a\u2068b\u2069c\u2069") << kFsi + QStringLiteral("a\u2068b\u2069c") + kPdi;
    }
    void isolated() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText::isolated(text), shown);
    }

    void inSentenceIsOneCutIsolatedLine() {
        const QString name = QStringLiteral("\u202Efarm\n01") + QString(1000, u'x');
        const QString shown = ShownText::inSentence(name, 10);
        QCOMPARE(shown, kFsi + QStringLiteral("\u202Efarm 01xx") + kEllipsis + kPdi);
    }
};

QTEST_GUILESS_MAIN(ShownTextTest)
#include "ShownTextTest.moc"
