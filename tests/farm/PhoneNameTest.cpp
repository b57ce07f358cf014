// A phone's name as the pages show it, and which names count as one.
#include "farm/DeviceInfo.h"
#include "farm/PhoneName.h"

#include <QTest>

using namespace tovrel;

namespace {

// Sets just the two fields these tests depend on; the rest of the DeviceInfo keeps its defaults.
DeviceInfo phone(const QString &key, const QString &name) {
    DeviceInfo d;
    d.key = key;
    d.name = name;
    return d;
}

// Takes whole code points because one above 0xFFFF, such as 0x1F4F1, needs two UTF-16 units and
// does not fit in a single QChar.
QString fromUcs4(std::initializer_list<char32_t> codePoints) {
    QString out;
    for (const char32_t c : codePoints)
        out += QString::fromUcs4(&c, 1);
    return out;
}

} // namespace

class PhoneNameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where a name would show as nothing the key stands in; a name with
    // anything to see stays as the farm spells it.
    void shownName_data() {
        QTest::addColumn<QString>("name");
        // shownName() passes "farm-07" as the key, so a row with that text in this column expects
        // the key to stand in for the name.
        QTest::addColumn<QString>("shown");
        QTest::newRow("a name") << "Bench 1" << "Bench 1";
        QTest::newRow("empty") << "" << "farm-07";
        QTest::newRow("three zero-width spaces") << QString(3, QChar(0x200B)) << "farm-07";
        QTest::newRow("blanks and tabs") << " \t  " << "farm-07";
        QTest::newRow("no-break and ideographic spaces") << QString(QChar(0x00A0)) + QChar(0x3000) << "farm-07";
        QTest::newRow("line breaks of every kind")
            << QString::fromUtf16(u"\n\r\v\f\u0085\u2028\u2029") << "farm-07";
        QTest::newRow("joiners, marks and overrides")
            << QString::fromUtf16(u"\u200C\u200D\u200E\u202E\u2066\u2060\uFEFF\u00AD") << "farm-07";
        QTest::newRow("controls") << QString::fromUtf16(u"\u0001\u001B\u007F") << "farm-07";
        QTest::newRow("Hangul fillers") << QString::fromUtf16(u"\u3164\u115F\uFFA0") << "farm-07";
        QTest::newRow("blank Braille") << QString::fromUtf16(u"\u2800\u2800") << "farm-07";
        QTest::newRow("variation selectors") << fromUcs4({0xFE0F, 0xE0100}) << "farm-07";
        QTest::newRow("tag characters") << fromUcs4({0xE0001, 0xE0041, 0xE007F}) << "farm-07";
        // One visible letter keeps the whole string, zero-width spaces included: nothing is
        // stripped from a name that shows.
        QTest::newRow("a letter among zero-width spaces")
            << QString::fromUtf16(u"\u200B\u200BA\u200B") << QString::fromUtf16(u"\u200B\u200BA\u200B");
        // A combining mark with no letter before it still counts as something to see.
        QTest::newRow("a lone accent") << QString::fromUtf16(u"\u0301") << QString::fromUtf16(u"\u0301");
        QTest::newRow("an emoji") << fromUcs4({0x1F4F1}) << fromUcs4({0x1F4F1});
        // The override alone would be blank, as in the row of joiners, but the Hebrew letter after
        // it makes the name visible and both characters stay.
        QTest::newRow("right to left") << QString::fromUtf16(u"\u202E\u05D0") << QString::fromUtf16(u"\u202E\u05D0");
        QTest::newRow("a dot") << "." << ".";
    }
    void shownName() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(PhoneName::shown(name, QStringLiteral("farm-07")), shown);
        QCOMPARE(PhoneName::shown(phone(QStringLiteral("farm-07"), name)), shown);
        // Derives the third expectation from the second column. This holds as long as no row has
        // "farm-07" as its own name, which would show without being blank.
        QCOMPARE(PhoneName::showsNothing(name), shown == QLatin1String("farm-07"));
    }

    // Names equal once composed are one name; names that only look alike
    // (another letter, another case, a compatibility form) are not.
    void sameName_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        const QString composed = QString::fromUtf16(u"Caf\u00E9");
        const QString decomposed = QString::fromUtf16(u"Cafe\u0301");
        QTest::newRow("as written") << "Pixel 7" << "Pixel 7" << true;
        QTest::newRow("another name") << "Pixel 7" << "Pixel 8" << false;
        QTest::newRow("composed and not") << composed << decomposed << true;
        QTest::newRow("not and composed") << decomposed << composed << true;
        // Canonical ordering sorts a dot below ahead of a circumflex, so both spellings normalise
        // to the same sequence.
        QTest::newRow("two marks in either order")
            << QString::fromUtf16(u"a\u0323\u0302") << QString::fromUtf16(u"a\u0302\u0323") << true;
        QTest::newRow("Hangul in syllables and in letters")
            << QString::fromUtf16(u"\uD55C") << QString::fromUtf16(u"\u1112\u1161\u11AB") << true;
        // The Angstrom sign has a canonical mapping to the letter, so any canonical normalisation
        // makes them equal.
        QTest::newRow("Angstrom sign and letter") << QString::fromUtf16(u"\u212B") << QString::fromUtf16(u"\u00C5")
                                                  << true;
        QTest::newRow("another case") << "pixel 7" << "Pixel 7" << false;
        QTest::newRow("another accent") << QString::fromUtf16(u"Caf\u00E8") << decomposed << false;
        // The ligature has a compatibility mapping only. Comparing by a compatibility form would
        // wrongly make this row equal to "file".
        QTest::newRow("a ligature") << QString::fromUtf16(u"\uFB01le") << "file" << false;
    }
    void sameName() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(PhoneName::same(a, b), same);
        // The third phone must never be counted, so the result is 2 when a and b are one name and
        // 1 for each when they are not. A row that used "Other" as a name would upset these
        // counts.
        const QList<DeviceInfo> fleet{phone(QStringLiteral("k1"), a), phone(QStringLiteral("k2"), b),
                                      phone(QStringLiteral("k3"), QStringLiteral("Other"))};
        QCOMPARE(PhoneName::countNamed(fleet, a), same ? 2 : 1);
        QCOMPARE(PhoneName::countNamed(fleet, b), same ? 2 : 1);
    }
};

QTEST_GUILESS_MAIN(PhoneNameTest)
#include "PhoneNameTest.moc"
