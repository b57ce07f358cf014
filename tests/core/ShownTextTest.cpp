/*
 * Checks how ShownText shortens and rewrites text for display. Inputs are built from explicit code
 * points, so that a character made of several of them has a known size. capped() and whole() turn
 * breaks into line feeds and bound the characters, the lines and the size of one character;
 * oneLine() makes a run of breaks one space; isolated() wraps text that could reorder what stands
 * around it; inSentence() gives one cut and isolated line. Slots ending in _data supply rows that
 * Qt Test feeds, one at a time, to the slot named without that ending.
 */
#include "core/Characters.h"
#include "core/ShownText.h"

#include <QTest>

using namespace tovrel;

namespace {

const QString kEllipsis = QStringLiteral("\u2026");
// U+2068 opens an isolate that takes its direction from the first strong character inside it, and
// U+2069 closes the isolate opened last. Each is one UTF-16 unit, so a QChar holds it.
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
    // Four people and three joiners are 7 code points but 11 UTF-16 units. Twenty families with 19
    // joiners between them make 20 * 7 + 19 = 159 code points.
    const QString family = points({0x1F469, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466});
    QString out = family;
    for (int i = 1; i < n; ++i)
        out += QChar(0x200D) + family;
    return out;
}

// `letter` under `marks` copies of `mark`.
QString under(const QString &letter, QChar mark, int marks) {
    return letter + QString(marks, mark);
}

} // namespace

class ShownTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The ellipsis comes on top of the character cap: "abcdef" under a cap of 5 keeps five letters
    // and gains a sixth character. A text that just fills the cap gets none.
    void capped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short, untouched") << "farm-01" << 10 << 3 << "farm-01";
        QTest::newRow("empty") << "" << 10 << 3 << "";
        QTest::newRow("exactly the characters") << "abcde" << 5 << 3 << "abcde";
        QTest::newRow("one over") << "abcdef" << 5 << 3 << "abcde…";
        // The thumb and its skin tone are one character of two code points and four UTF-16 units.
        // With "b" that makes the two allowed; a count of units would have stopped inside the
        // emoji.
        QTest::newRow("counts characters, not code units")
            << points({0x1F44D, 0x1F3FD, 'b', 'c'}) << 2 << 3 << points({0x1F44D, 0x1F3FD, 'b'}) + kEllipsis;
        QTest::newRow("never splits a cluster") << QStringLiteral("e\u0301e\u0301e\u0301") << 2 << 3
                                                << QStringLiteral("e\u0301e\u0301…");
        QTest::newRow("lines kept up to the bound") << "one\ntwo\nthree" << 100 << 3 << "one\ntwo\nthree";
        // The bound counts lines, not breaks: three lines hold two breaks. The third break goes
        // with the line it would have opened, so the ellipsis follows "three" directly.
        QTest::newRow("a line over the bound") << "one\ntwo\nthree\nfour" << 100 << 3 << "one\ntwo\nthree…";
        QTest::newRow("10,000 line breaks") << "caption" + QString(10'000, u'\n') << 2200 << 40
                                            << "caption" + QString(39, u'\n') + kEllipsis;
        QTest::newRow("crlf is one break") << "a\r\nb\r\nc" << 100 << 2 << "a\nb…";
        QTest::newRow("every break becomes a line feed")
            << QStringLiteral("a\r\nb\rc\u2028d\u2029e\u0085f\x0b" "g\x0c" "h") << 100 << 40 << "a\nb\nc\nd\ne\nf\ng\nh";
        // The literal is split after each hex escape because such an escape takes in every hex
        // digit that follows, and "e" and "f" are hex digits.
        QTest::newRow("separators count as breaks")
            << QStringLiteral("a\u2028b\u2029c\u0085d\x0b" "e\x0c" "f") << 100 << 3 << "a\nb\nc…";
        // One character may hold 32 code points: the letter and its first 31 marks. The caps of
        // 2200 and 40 play no part, since the text is a single character.
        QTest::newRow("a letter under 200 marks keeps its letter")
            << marked(200) << 2200 << 40 << marked(31) + kEllipsis;
        QTest::newRow("an emoji stays whole in a text with a Myanmar letter")
            << joinedFamilies(1) + QStringLiteral("\u1000\u102D") << 1 << 3 << joinedFamilies(1) + kEllipsis;
        // capped() stops at a character it had to shorten, so " tail" is lost although the caps
        // leave room for it. whole() goes on after such a character, as marksStayWithTheirLetter()
        // checks.
        QTest::newRow("a huge cluster after a name ends the text there")
            << "farm " + marked(200) + " tail" << 2200 << 40 << "farm " + marked(31) + kEllipsis;
        // Characters as Unicode has them, not as a guess by category.
        const QString nam = QStringLiteral("\u0E19\u0E49\u0E33"); // Thai NO NU, MAI THO, SARA AM: one
        QTest::newRow("three Thai characters with SARA AM are three") << nam.repeated(3) << 3 << 3 << nam.repeated(3);
        QTest::newRow("four Thai characters cut to three") << nam.repeated(4) << 3 << 3 << nam.repeated(3) + kEllipsis;
        QTest::newRow("Lao SARA AM") << QStringLiteral("\u0E81\u0EB3\u0E81\u0EB3x") << 2 << 3
                                     << QStringLiteral("\u0E81\u0EB3\u0E81\u0EB3\u2026");
        QTest::newRow("halfwidth voiced marks") << QStringLiteral("\uFF76\uFF9E\uFF8A\uFF9F\uFF76") << 2 << 3
                                                << QStringLiteral("\uFF76\uFF9E\uFF8A\uFF9F\u2026");
        // Regional indicators pair up from the left, so six of them are three flags. A cap of 2
        // keeps four code points and never half a flag.
        QTest::newRow("flags") << points({0x1F1FA, 0x1F1F3, 0x1F1E9, 0x1F1EA, 0x1F1EB, 0x1F1F7}) << 2 << 3
                               << points({0x1F1FA, 0x1F1F3, 0x1F1E9, 0x1F1EA}) + kEllipsis;
        // A single joiner links two emoji, but a second one breaks the link. Both joiners still
        // belong to the emoji before them, so the cut falls after them and the second emoji goes.
        QTest::newRow("emoji, two joiners, emoji is two") << points({0x1F469, 0x200D, 0x200D, 0x1F469}) << 1 << 3
                                                          << points({0x1F469, 0x200D, 0x200D}) + kEllipsis;
        QTest::newRow("copyright joined to registered is one") << points({0xA9, 0x200D, 0xAE, 'b'}) << 1 << 3
                                                               << points({0xA9, 0x200D, 0xAE}) + kEllipsis;
        // A leading consonant, a vowel and a trailing consonant form one syllable. The next
        // leading consonant starts a new one, and there the cap of 1 cuts.
        QTest::newRow("Hangul L V T is one") << QStringLiteral("\u1100\u1161\u11A8\u1100\u1161") << 1 << 3
                                             << QStringLiteral("\u1100\u1161\u11A8\u2026");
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
        // The ellipsis is one UTF-16 unit, so chopping one unit leaves just what was kept of the
        // text.
        const QString kept = out.chopped(1);
        QVERIFY(text.startsWith(kept));
        // The count is of code points, not of units: 16 people and 16 joiners are 32 code points
        // but 48 units.
        QCOMPARE(kept.toUcs4().size(), ShownText::kClusterCodePoints);
        QVERIFY(!kept.back().isHighSurrogate());
    }

    void cappedIsBoundedForHugeTexts() {
        // 64 KiB without a break and as many line breaks as letters: both come
        // back within the bounds, each ending in the ellipsis.
        const QString word(64 * 1024, u'W');
        const QString wide = ShownText::capped(word);
        // Each W is one unit, so the size equals the number of characters, with one more for the
        // ellipsis.
        QCOMPARE(wide.size(), ShownText::kCharacters + 1);
        QVERIFY(wide.endsWith(kEllipsis));
        const QString tall = ShownText::capped(repeated(QStringLiteral("x\n"), 32 * 1024));
        QCOMPARE(tall.count(u'\n'), ShownText::kLines - 1);
        QVERIFY(tall.endsWith(kEllipsis));
    }

    // A letter and its marks are one character in every script. Qt's own
    // finder ends a character before each mark after a letter of several
    // scripts, so a letter kept 2,199 marks and counted each as a character.
    void marksStayWithTheirLetter_data() {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QChar>("mark");
        QTest::newRow("Devanagari, candrabindu") << QStringLiteral("\u0915") << QChar(0x0901);
        QTest::newRow("Devanagari, virama") << QStringLiteral("\u0915") << QChar(0x094D);
        QTest::newRow("Thai, mai ek") << QStringLiteral("\u0E01") << QChar(0x0E48);
        QTest::newRow("Myanmar, vowel sign i") << QStringLiteral("\u1000") << QChar(0x102D);
        QTest::newRow("Tamil, virama") << QStringLiteral("\u0B95") << QChar(0x0BCD);
        QTest::newRow("Khmer, coeng") << QStringLiteral("\u1780") << QChar(0x17D2);
        QTest::newRow("Latin, acute") << QStringLiteral("a") << QChar(0x0301);
    }
    void marksStayWithTheirLetter() {
        QFETCH(QString, letter);
        QFETCH(QChar, mark);
        // The letter and 2,199 marks are 2,200 code points in one character, so the limit on a
        // single character has to act; a cap on characters would let them all through.
        const QString huge = under(letter, mark, 2199) + QStringLiteral(" tail");
        QCOMPARE(ShownText::capped(huge), under(letter, mark, ShownText::kClusterCodePoints - 1) + kEllipsis);
        // Counted once: two characters are the marked letter and "b".
        QCOMPARE(ShownText::capped(under(letter, mark, 3) + QStringLiteral("bc"), 2, 3),
                 under(letter, mark, 3) + QStringLiteral("b") + kEllipsis);
        QCOMPARE(ShownText::oneLine(huge, 10), under(letter, mark, ShownText::kClusterCodePoints - 1) + kEllipsis);
        // Shown whole, the letter keeps its first marks and the text goes on.
        const ShownText::Whole whole = ShownText::whole(huge);
        QCOMPARE(whole.text, under(letter, mark, ShownText::kClusterCodePoints - 1) + kEllipsis + QStringLiteral(" tail"));
        // The two flags are independent: marksLeftOut tells of a character shortened inside the
        // text, cutShort of text lost at the end. Here " tail" survives, so only the first is set.
        QVERIFY(whole.marksLeftOut);
        QVERIFY(!whole.cutShort);
        // A mark after a line break is not the break's: it stays on the next line.
        QCOMPARE(ShownText::capped(QStringLiteral("x\n") + under(letter, mark, 2)), QStringLiteral("x\n") + under(letter, mark, 2));
        // Marks with no letter after the break must not attach to the line feed either; they come
        // back unchanged on the second line.
        QCOMPARE(ShownText::capped(QStringLiteral("x\n") + QString(2, mark)), QStringLiteral("x\n") + QString(2, mark));
    }

    // What is shown is shown as it is: cutting it again changes nothing.
    void cutTwiceIsCutOnce_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("lines");
        QTest::newRow("Devanagari under 2,199 marks") << under(QStringLiteral("\u0915"), QChar(0x0901), 2199) + "tail"
                                                      << 2200 << 40;
        // The letter and 300 marks count as one character, so the cap of 10 is not reached and the
        // cut comes from the size of the character.
        QTest::newRow("Thai under marks, cut inside them") << under(QStringLiteral("\u0E01"), QChar(0x0E48), 300) << 10 << 3;
        QTest::newRow("Myanmar words") << QStringLiteral("\u1000\u102D\u1000\u102D\u1000\u102D\u1000\u102D") << 3 << 3;
        QTest::newRow("marks alone") << QString(500, QChar(0x094D)) << 2200 << 40;
        QTest::newRow("marks after a break") << QStringLiteral("a\r\n") + QString(100, QChar(0x0E48)) << 2200 << 40;
        QTest::newRow("long plain") << QString(5000, u'x') << 2200 << 40;
        QTest::newRow("line breaks") << QStringLiteral("l\n").repeated(100) << 2200 << 40;
        QTest::newRow("huge emoji") << joinedFamilies(20) << 2200 << 40;
        QTest::newRow("an emoji under marks before a Myanmar letter")
            << joinedFamilies(1) + QString(50, QChar(0x0301)) + QStringLiteral("\u1000") << 2200 << 40;
        // Leading consonants join each other, so the 40 and the modifier after them are one
        // character of 41 code points, and the next U+1100 begins another. Once the first is
        // shortened, its modifier no longer parts the two, so the ellipsis has to, or a second
        // pass would see one longer character.
        QTest::newRow("a cut cluster whose next letter would join it")
            << QString(40, QChar(0x1100)) + QString::fromUcs4(U"\U0001F3FD") + QStringLiteral("\u1100\u0301 x") << 2200
            << 40;
    }
    void cutTwiceIsCutOnce() {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(int, lines);
        const QString once = ShownText::capped(text, characters, lines);
        // The second pass gets the ellipsis as part of its input. "abcde…" under a cap of 5 is one
        // character over, and cutting after "e" and adding the ellipsis gives the same text again.
        QCOMPARE(ShownText::capped(once, characters, lines), once);
        const QString line = ShownText::oneLine(text, characters);
        QCOMPARE(ShownText::oneLine(line, characters), line);
        const QString whole = ShownText::whole(text).text;
        QCOMPARE(ShownText::whole(whole).text, whole);
    }

    // Shown whole again, what whole() gave is unchanged, also where the
    // ellipsis after a cut character is what reaches the bound; and what it
    // gives never has more characters than the bound.
    void wholeTwiceIsWholeOnceAtItsBound_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        const qsizetype most = ShownText::kWholeCharacters;
        // The ellipsis put inside the text counts too: the shortened character, its ellipsis and
        // most - 1 letters are most + 1 characters, so the end is cut. With one letter fewer, as
        // in the next row, the sum is exactly most.
        QTest::newRow("a cut character first, then the bound's characters")
            << marked(200) + QString(most - 1, u'x') << true;
        QTest::newRow("a cut character first, its ellipsis the last that fits")
            << marked(200) + QString(most - 2, u'x') << false;
        // The shortened character is number most, which leaves no room for its ellipsis. In the
        // next row it is number most - 1, the ellipsis fits as the last one, and "tail" is what
        // gets cut.
        QTest::newRow("a cut character last, its ellipsis past the bound")
            << QString(most - 1, u'x') + marked(200) << true;
        QTest::newRow("a cut character that ends the bound")
            << QString(most - 2, u'x') + marked(200) + QStringLiteral("tail") << true;
        // U+0600 joins whatever follows it, so the 40 signs and "x" are one character, and after
        // the cut the ellipsis joins the signs instead. Even counted apart, signs, ellipsis and
        // most - 3 letters stay below the bound.
        QTest::newRow("prepended signs cut, the ellipsis joining them")
            << QString(40, QChar(0x0600)) + QStringLiteral("x") + QString(most - 3, u'y') << false;
        // CR LF counts as one character, number most, which makes "z" the first one past the
        // bound.
        QTest::newRow("crlf at the bound") << QString(most - 1, u'x') + QStringLiteral("\r\nz") << true;
    }
    void wholeTwiceIsWholeOnceAtItsBound() {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        const ShownText::Whole once = ShownText::whole(text);
        QCOMPARE(once.cutShort, cut);
        // whole() counts its ellipses within the bound, unlike capped(), whose result may be one
        // character longer than its cap.
        QVERIFY(Characters::count(once.text) <= ShownText::kWholeCharacters);
        const ShownText::Whole twice = ShownText::whole(once.text);
        QVERIFY(twice.text == once.text);
        // A text that was cut the first time must now fit, so the flag is false in every row, also
        // where `cut` is true.
        QVERIFY(!twice.cutShort);
    }

    // A cap below nothing is none: the text is cut to the ellipsis, never
    // left uncut (which read only the first units of a long text and ended
    // in half a pair of surrogates).
    void aNegativeCapIsNone_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        // Each sheep is a surrogate pair, so the 200 characters are 400 units and a cut by units
        // could land inside a pair.
        const QString emoji = points({0x1F411}).repeated(200);
        QTest::newRow("emoji, -1") << emoji << -1;
        QTest::newRow("emoji, -1000") << emoji << -1000;
        QTest::newRow("plain, -1") << QString(500, u'x') << -1;
        QTest::newRow("one letter, -1") << QStringLiteral("x") << -1;
    }
    void aNegativeCapIsNone() {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QCOMPARE(ShownText::oneLine(text, characters), kEllipsis);
        QCOMPARE(ShownText::capped(text, characters), kEllipsis);
        // No isolates surround the ellipsis, because nothing in it runs right to left.
        QCOMPARE(ShownText::inSentence(text, characters), kEllipsis);
        QCOMPARE(ShownText::oneLine(text, characters), ShownText::oneLine(text, 0));
    }

    // Text read in order to act on it is kept whole, far past the cap of a
    // label: the caption of 41 lines, the error whose cause is on line 62,
    // the traceback whose exception ends its 5,991 characters.
    void wholeKeepsWhatACapCuts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last");
        QString caption;
        // The last line gets no break, since a break at the end would open a 42nd, empty line.
        for (int i = 1; i <= 41; ++i)
            caption += QStringLiteral("#tag") + QString::number(i) + (i < 41 ? QStringLiteral("\n") : QString());
        QTest::newRow("a caption of 41 lines") << caption << QStringLiteral("#tag41");
        QString error;
        for (int i = 1; i < 62; ++i)
            error += QStringLiteral("  at frame ") + QString::number(i) + QStringLiteral("\r\n");
        error += QStringLiteral("Caused by: the cart is empty");
        QTest::newRow("an error of 62 lines") << error << QStringLiteral("Caused by: the cart is empty");
        QString traceback = QStringLiteral("Traceback (most recent call last):\n");
        while (traceback.size() < 5950)
            traceback += QStringLiteral("  File \"farmctl.py\", line 88, in main\n");
        traceback += QStringLiteral("RuntimeError: xcodebuild failed");
        QTest::newRow("a long traceback") << traceback << QStringLiteral("RuntimeError: xcodebuild failed");
    }
    void wholeKeepsWhatACapCuts() {
        QFETCH(QString, text);
        QFETCH(QString, last);
        // This shows that the row is long enough to matter: the default caps of capped() do lose
        // the last line.
        QVERIFY(!ShownText::capped(text).contains(last));
        const ShownText::Whole whole = ShownText::whole(text);
        QVERIFY(!whole.cutShort);
        QVERIFY(!whole.marksLeftOut);
        QVERIFY(whole.text.endsWith(last));
        // Turning CR LF into a line feed is the one change allowed; everything else has to come
        // back as it went in.
        QCOMPARE(whole.text, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

    void wholeCutsOnlyPastItsBounds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("cut");
        const qsizetype most = ShownText::kWholeCharacters;
        const qsizetype lines = ShownText::kWholeLines;
        QTest::newRow("at the characters") << QString(most, u'x') << QString(most, u'x') << false;
        // At its bound whole() adds no ellipsis, so the text alone doesn't show that something is
        // gone. cutShort is what tells the caller.
        QTest::newRow("past the characters") << QString(most + 5, u'x') << QString(most, u'x') << true;
        QTest::newRow("at the lines") << QString(lines - 1, u'\n') << QString(lines - 1, u'\n') << false;
        // Lone carriage returns count as breaks and come back as line feeds. The bound of `lines`
        // lines leaves room for lines - 1 of them.
        QTest::newRow("past the lines, counted by every break") << QString(lines + 3, u'\r') << QString(lines - 1, u'\n')
                                                                << true;
    }
    void wholeCutsOnlyPastItsBounds() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, cut);
        const ShownText::Whole whole = ShownText::whole(text);
        QCOMPARE(whole.text, shown);
        QCOMPARE(whole.cutShort, cut);
    }

    void lines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("nonEmpty");
        // An empty text is one empty line when empty parts are kept and no line at all when they
        // are skipped. In the same way, a break at the end of a text opens a last, empty line.
        QTest::newRow("none") << "" << QStringList{""} << QStringList{};
        QTest::newRow("line feeds") << "a\nb\n" << QStringList{"a", "b", ""} << QStringList{"a", "b"};
        QTest::newRow("crlf is one break") << "a\r\nb" << QStringList{"a", "b"} << QStringList{"a", "b"};
        // Only CR followed by LF is a pair. In the opposite order each one breaks the line, which
        // leaves an empty line between them.
        QTest::newRow("lf cr is two") << "a\n\rb" << QStringList{"a", "", "b"} << QStringList{"a", "b"};
        QTest::newRow("every other break")
            << QStringLiteral("a\rb\x0b" "c\x0c" "d\u0085e\u2028f\u2029g")
            << QStringList{"a", "b", "c", "d", "e", "f", "g"} << QStringList{"a", "b", "c", "d", "e", "f", "g"};
    }
    void lines() {
        QFETCH(QString, text);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, nonEmpty);
        QCOMPARE(ShownText::lines(text), kept);
        QCOMPARE(ShownText::lines(text, Qt::SkipEmptyParts), nonEmpty);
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
        // The run may mix kinds of break: two line feeds, a paragraph separator and a CR LF still
        // give a single space.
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
        // A closing sign ends the innermost open isolate, so the two opened in the text need one
        // each before the last one can close the outer isolate.
        QTest::newRow("unclosed isolates are closed first")
            << QStringLiteral("a\u2067b\u2066c") << kFsi + QStringLiteral("a\u2067b\u2066c") + kPdi + kPdi + kPdi;
        // Left in place, it would close the outer isolate early and leave "b" outside.
        QTest::newRow("a stray closing isolate is dropped")
            << QStringLiteral("a\u2069b") << kFsi + QStringLiteral("ab") + kPdi;
        // The first closing sign matches the isolate opened before "b" and stays; the second has
        // no partner left and is dropped.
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
        // The override counts as a character: with "farm", the space for the break, "01" and two
        // of the x's it makes 10. The isolates go around the cut text, outside the cap, so the
        // closing one can't be cut off.
        QCOMPARE(shown, kFsi + QStringLiteral("\u202Efarm 01xx") + kEllipsis + kPdi);
    }
};

QTEST_GUILESS_MAIN(ShownTextTest)
#include "ShownTextTest.moc"
