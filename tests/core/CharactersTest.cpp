/*
 * Checks where the characters a reader sees (grapheme clusters) end in a UTF-16 text. Offsets are
 * in UTF-16 units throughout, so a code point above U+FFFF takes two. walked() lists the ends that
 * one walk finds; the tables compare that list with ends written by hand, and then the counting,
 * cutting and boundary calls with the same ends. The tally tests repeat such lookups while a Tally
 * is alive. The last two tests run walks inside each other and on several threads.
 */
#include "core/Characters.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace tovrel;

using Ends = QList<qsizetype>;

namespace {

// Code points above U+FFFF become surrogate pairs here: U+1F469 adds two to the offsets in the
// tables, a joiner one.
QString points(std::u32string_view list) {
    return QString::fromUcs4(list.data(), list.size());
}

// Where each character of `text` ends, by walking it.
Ends walked(const QString &text) {
    Ends ends;
    Characters::Walk walk(text);
    // A negative end means no character is left, so an empty text gives an empty list.
    for (qsizetype end = walk.next(); end >= 0; end = walk.next())
        ends.append(end);
    return ends;
}

} // namespace

class CharactersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where each character ends, by Unicode's rules: the cases a walker that
    // guessed by general category got wrong, and some it got right.
    void characters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Ends>("ends");
        QTest::newRow("empty") << QString() << Ends{};
        QTest::newRow("plain") << QStringLiteral("farm-01") << Ends{1, 2, 3, 4, 5, 6, 7};
        // CR LF is one character, LF CR is two: a ends at 1, the break at 3, b at 4, then LF at 5
        // and CR at 6.
        QTest::newRow("carriage return and line feed") << QStringLiteral("a\r\nb\n\r") << Ends{1, 3, 4, 5, 6};
        QTest::newRow("Thai SARA AM joins its letter")
            << QStringLiteral("\u0E19\u0E49\u0E33").repeated(3) << Ends{3, 6, 9};
        QTest::newRow("Lao SARA AM joins its letter") << QStringLiteral("\u0E81\u0EB3\u0E81") << Ends{2, 3};
        QTest::newRow("halfwidth voiced marks join their kana") << QStringLiteral("\uFF76\uFF9E\uFF8A\uFF9F")
                                                                << Ends{2, 4};
        QTest::newRow("copyright and registered are emoji a joiner joins")
            << QStringLiteral("\u00A9\u200D\u00AE x") << Ends{3, 4, 5};
        // The joiner still belongs to the symbol before it, so the first character ends at 2 and
        // not at 1.
        QTest::newRow("a joiner does not join a symbol that is no emoji")
            << QStringLiteral("\u231A\u200D\u2300") << Ends{2, 3};
        QTest::newRow("emoji, joiner, emoji is one") << points(U"\U0001F469\u200D\U0001F469") << Ends{5};
        QTest::newRow("emoji, two joiners, emoji is two") << points(U"\U0001F469\u200D\u200D\U0001F469") << Ends{4, 6};
        // \U takes exactly eight hex digits, so the b is a letter of its own: emoji and tone end
        // at 4, the b at 5.
        QTest::newRow("a skin tone joins its emoji") << points(U"\U0001F44D\U0001F3FDb") << Ends{4, 5};
        // Five indicators make two flags of four units each, and the odd one left over ends at 10.
        QTest::newRow("flags are pairs of regional indicators")
            << points(U"\U0001F1FA\U0001F1F3\U0001F1E9\U0001F1EA\U0001F1EB") << Ends{4, 8, 10};
        QTest::newRow("Hangul L V T") << QStringLiteral("\u1100\u1161\u11A8\u1100") << Ends{3, 4};
        QTest::newRow("Hangul LV syllable and V join") << QStringLiteral("\uAC00\u1161") << Ends{2};
        // This syllable already has its final consonant, so no vowel can join it.
        QTest::newRow("Hangul LVT syllable and V do not") << QStringLiteral("\uAC01\u1161") << Ends{1, 2};
        QTest::newRow("Devanagari letter under marks")
            << QStringLiteral("\u0915\u0901\u0901\u0915\u093F") << Ends{3, 5};
        QTest::newRow("a prepended sign joins what follows") << QStringLiteral("a\u0600bc") << Ends{1, 3, 4};
        QTest::newRow("a mark joins a blank") << QStringLiteral("a \u0301x") << Ends{1, 3, 4};
        QTest::newRow("a mark after a line break stands alone") << QStringLiteral("\n\u0301") << Ends{1, 2};
        // The high surrogate has no low one after it; it must neither swallow the a nor stop the
        // walk.
        QTest::newRow("a lone surrogate is one") << QString(QChar(0xD83D)) + QStringLiteral("ab") << Ends{1, 2, 3};
    }
    void characters() {
        QFETCH(QString, text);
        QFETCH(Ends, ends);
        QCOMPARE(walked(text), ends);
        QCOMPARE(Characters::count(text), ends.size());
        // Zero and the ends are all the boundaries there are, so breaks.at(k) is where the first k
        // characters end. An empty text has the single boundary 0.
        const Ends breaks = Ends{0} + ends;
        const qsizetype n = ends.size();
        // k runs one past the count to pin the clamping: asking for more characters than there are
        // means the whole text. With breaks 0, 1, 3, 4, 5, 6 and n = 5, the last two characters
        // start at breaks.at(3), which is 4.
        for (qsizetype k = 0; k <= n + 1; ++k) {
            QCOMPARE(Characters::endOfFirst(text, k), breaks.at(std::min(k, n)));
            QCOMPARE(Characters::startOfLast(text, k), breaks.at(n - std::min(k, n)));
        }
        // Every place in the text, and one past either end.
        for (qsizetype at = -1; at <= text.size() + 1; ++at) {
            QCOMPARE(Characters::isBoundary(text, at), breaks.contains(at));
            // The search from the back finds the largest boundary not beyond the place; for -1
            // there is none and 0 is expected.
            const auto before = std::find_if(breaks.crbegin(), breaks.crend(), [at](qsizetype b) { return b <= at; });
            QCOMPARE(Characters::boundaryAtOrBefore(text, at), before == breaks.crend() ? 0 : *before);
            // Strictly after: a place on a boundary gives the next one, -1 gives 0, and the end of
            // the text or beyond gives the text's size.
            const auto after = std::find_if(breaks.cbegin(), breaks.cend(), [at](qsizetype b) { return b > at; });
            QCOMPARE(Characters::boundaryAfter(text, at), after == breaks.cend() ? text.size() : *after);
        }
    }

    // Counted, ICU finds the same characters while it reads the text a
    // chunk at a time, across chunks that would part a pair of surrogates.
    void aTallyFindsTheSameCharacters_data() {
        QTest::addColumn<QString>("text");
        const QString flag = points(U"\U0001F1FA\U0001F1F3");
        QTest::newRow("flags") << flag.repeated(60);
        // The one-unit letter moves each surrogate pair to an odd offset, so a chunk edge at an
        // even offset falls inside a pair.
        QTest::newRow("flags after a letter") << QStringLiteral("x") + flag.repeated(60);
        // One repeat is nine units, so the pairs start at even offsets in one repeat and at odd
        // ones in the next.
        QTest::newRow("joined families") << (QStringLiteral("y") + points(U"\U0001F469\u200D\U0001F469\u200D\U0001F467")).repeated(30);
        QTest::newRow("Thai SARA AM") << QStringLiteral("\u0E19\u0E49\u0E33").repeated(70);
        // Once repeated, each high surrogate meets the low one of the next repeat and they form a
        // pair; just the first and the last unit of the text stay alone.
        QTest::newRow("lone surrogates") << (QString(QChar(0xDC00)) + QStringLiteral("a") + QChar(0xD83D)).repeated(70);
    }
    void aTallyFindsTheSameCharacters() {
        QFETCH(QString, text);
        struct Found {
            Ends ends;
            QList<bool> isBoundary;
            Ends atOrBefore, after, lastFive;
            bool operator==(const Found &) const = default;
        };
        const auto find = [&text] {
            Found f{walked(text), {}, {}, {}, {}};
            for (qsizetype at = 0; at <= text.size(); ++at) {
                f.isBoundary.append(Characters::isBoundary(text, at));
                f.atOrBefore.append(Characters::boundaryAtOrBefore(text, at));
                f.after.append(Characters::boundaryAfter(text, at));
            }
            for (qsizetype k = 0; k < 5; ++k)
                f.lastFive.append(Characters::startOfLast(text, k));
            return f;
        };
        // Taken before the tally exists; the same lookups then run again while it is alive and
        // must give equal results.
        const Found plain = find();
        Characters::Tally tally;
        QVERIFY(find() == plain);
        // Shows that the tally really counted, as the comparison above would also hold if it had
        // not.
        QVERIFY(tally.unitsRead() >= text.size());
    }

    // What a tally counts is what ICU reads: a walk reads a text about once,
    // and one place asked for near the end of a run of regional indicators
    // makes ICU read back to where the run began.
    void aTallyCountsWhatICUReads() {
        const QString run = points(U"\U0001F1FA\U0001F1F3").repeated(10'000);
        {
            // The block ends this tally before the one below starts, so the two are never alive
            // together.
            Characters::Tally tally;
            QCOMPARE(Characters::count(run), 10'000);
            QVERIFY2(tally.unitsRead() >= run.size() && tally.unitsRead() <= 2 * run.size(),
                     qPrintable(QString::number(tally.unitsRead())));
        }
        Characters::Tally tally;
        // The place asked for is the middle of the last flag: 39,998 of 40,000 units, with the
        // flag starting at 39,996. Whether an indicator opens or closes a flag depends on how many
        // stand before it, hence the reading back.
        QCOMPARE(Characters::boundaryAtOrBefore(run, run.size() - 2), run.size() - 4);
        QVERIFY2(tally.unitsRead() >= run.size() - 200, qPrintable(QString::number(tally.unitsRead())));
    }

    // A walk inside another (a cut that counts a part while it walks the
    // whole) keeps its own place: each thread shares one break iterator
    // between its walks only while one walk holds it.
    void aWalkInsideAnother() {
        const QString outer = QStringLiteral("\u0E19\u0E49\u0E33").repeated(20);
        const QString inner = points(U"\U0001F1FA\U0001F1F3").repeated(3);
        Characters::Walk walk(outer);
        Ends ends;
        for (qsizetype end = walk.next(); end >= 0; end = walk.next()) {
            ends.append(end);
            // Both calls walk the inner text while the outer walk is still open. If they moved the
            // iterator it holds, the ends collected here would no longer come to twenty.
            QCOMPARE(walked(inner), (Ends{4, 8, 12}));
            QCOMPARE(Characters::count(inner), 3);
        }
        QCOMPARE(ends.size(), 20);
        QCOMPARE(ends.last(), outer.size());
    }

    // Threads count at once, each with its own iterator.
    void threadsCountApart() {
        const QList<QPair<QString, qsizetype>> texts{
            {QStringLiteral("\u0E19\u0E49\u0E33").repeated(300), 300},
            {points(U"\U0001F469\u200D\U0001F469").repeated(200), 200},
            {QStringLiteral("\u0915\u0901\u0901").repeated(250), 250},
            {QStringLiteral("\uFF76\uFF9E").repeated(400), 400},
        };
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (const auto &one : texts)
            threads.emplace_back([&wrong, one] {
                // Mismatches are counted and compared later on the test's own thread, because a
                // failing QCOMPARE in here would return from this lambda alone.
                for (int round = 0; round < 200; ++round)
                    if (Characters::count(one.first) != one.second)
                        ++wrong;
            });
        // Joining first makes the count final, and keeps `wrong` alive for as long as a thread
        // refers to it.
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(CharactersTest)
#include "CharactersTest.moc"
