/*
 * Checks the appcast code in stages: the bytes of a feed are parsed into items, dates and version
 * numbers are read from text, and a decision is made from the items, the running version, its
 * build and the system. Small helpers build the feeds as byte strings, so nothing here is fetched.
 * Tests of the decision send their feeds through the real parser first, and so depend on the
 * parsing tests holding. Most checks are table driven: a slot ending in _data fills the rows, and
 * the slot of the same name runs once for each row.
 */
#include "settings/Appcast.h"

#include <QTest>

using namespace tovrel;
using Decision = Appcast::Decision;
using Numbers = std::optional<QList<qint64>>;

namespace {

// Wraps the items in a complete feed. They are pasted in as they are, so the caller escapes them
// and may also pass broken XML on purpose.
QByteArray feed(const QByteArray &items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Tovrel</title>" +
           items + "</channel></rss>";
}

// A null argument leaves its attribute out, while an empty but non-null one is written as an empty
// value. The extra text goes last inside the enclosure tag, unescaped.
QByteArray item(const QByteArray &version, const QByteArray &build = {}, const QByteArray &extra = {}) {
    // The address comes from the version alone, so two items of one version with different builds
    // share it. bestItemAndNotes() has to set them apart by hand for that reason.
    QByteArray attrs = "url=\"https://dl.example/Tovrel-" + version + ".dmg\"";
    if (!version.isNull())
        attrs += " sparkle:shortVersionString=\"" + version + "\"";
    if (!build.isNull())
        attrs += " sparkle:version=\"" + build + "\"";
    return "<item><title>Tovrel " + version + "</title><enclosure " + attrs + " " + extra + "/></item>";
}

// For tests that expect a feed to parse: a failure is logged and becomes an empty list, so the
// size checks that follow fail with the reason in the output. Tests about errors call
// Appcast::parse themselves, since the error is lost here.
QList<AppcastItem> parsed(const QByteArray &data) {
    const Result<QList<AppcastItem>> r = Appcast::parse(data);
    if (!r)
        qWarning() << r.error().message;
    return r ? r.value() : QList<AppcastItem>{};
}

} // namespace

class AppcastTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every field of an item, read by local name whatever the prefix.
    void readsAnItem() {
        // The attributes mix a prefix that feed() does not declare (x), no prefix and the sparkle
        // prefix. The parse has to succeed despite the undeclared one.
        const QList<AppcastItem> items = parsed(feed(
            "<item><title> Tovrel 1.4 </title><pubDate>Tue, 10 Jun 2025 12:30:05 +0200</pubDate>"
            "<description><![CDATA[<b>html</b>]]>Fixes.\n</description>"
            "<sparkle:releaseNotesLink>https://notes.example/1.4</sparkle:releaseNotesLink>"
            "<enclosure x:url=\"https://dl.example/t.dmg\" x:shortVersionString=\"1.4\" version=\"140\" "
            "length=\"+1024\" type=\"application/octet-stream\" sparkle:os=\"MacOS-arm64\"/></item>"));
        QCOMPARE(items.size(), 1);
        const AppcastItem &i = items[0];
        // The attribute wins over the title, which would have given "Tovrel 1.4".
        QCOMPARE(i.shortVersion, QStringLiteral("1.4"));
        QCOMPARE(i.build, std::optional<QString>(QStringLiteral("140")));
        QCOMPARE(i.downloadURL, QUrl(QStringLiteral("https://dl.example/t.dmg")));
        // A leading plus sign is accepted in the length: "+1024" is 1024.
        QCOMPARE(i.downloadLength, std::optional<qint64>(1024));
        QCOMPARE(i.downloadType, std::optional<QString>(QStringLiteral("application/octet-stream")));
        QCOMPARE(i.os, std::optional<QString>(QStringLiteral("MacOS-arm64")));
        // CDATA is not collected; the text after it is.
        QCOMPARE(i.releaseNotesText, std::optional<QString>(QStringLiteral("Fixes.")));
        QCOMPARE(i.releaseNotesURL, std::optional<QUrl>(QUrl(QStringLiteral("https://notes.example/1.4"))));
        QVERIFY(i.publishedAt);
        // 12:30:05 at +0200 is 10:30:05 in UTC.
        QCOMPARE(i.publishedAt->toUTC(), QDateTime(QDate(2025, 6, 10), QTime(10, 30, 5), Qt::UTC));
    }

    // What an item shows after its enclosure does not reach it; each
    // enclosure is an item of its own; unusable enclosures are skipped.
    void assemblesAtTheEnclosure() {
        // Seven enclosures go in and four items come out. The three dropped have no url, an empty
        // url, and a url whose bracketed host is never closed.
        const QList<AppcastItem> items = parsed(feed(
            "<item><title>Version 2.0</title>"
            "<enclosure url=\"https://dl.example/a.dmg\"/>"
            "<enclosure type=\"x\"/>"
            "<enclosure url=\"\"/>"
            "<enclosure url=\"http://[::1\"/>"
            "<enclosure url=\"https://dl.example/b.dmg\" length=\"9223372036854775808\"/>"
            "<description>late</description></item>"
            "<item><enclosure url=\"https://dl.example/c.dmg\" version=\"7\" length=\"12a\"/></item>"
            "<item><enclosure url=\"https://dl.example/d.dmg\"/></item>"));
        QCOMPARE(items.size(), 4);
        // Neither enclosure carries a version attribute, so the item's title stands in for the
        // version, for both of them.
        QCOMPARE(items[0].shortVersion, QStringLiteral("Version 2.0"));
        QCOMPARE(items[1].shortVersion, QStringLiteral("Version 2.0"));
        QVERIFY(!items[0].releaseNotesText && !items[1].releaseNotesText);
        // The length is one above the largest qint64. Only the length is dropped; the item itself
        // is kept, as it is for "12a" below.
        QCOMPARE(items[1].downloadLength, std::nullopt); // overflow
        // With no title and no short version, the build number serves as the version too. The
        // title of the item before does not carry over.
        QCOMPARE(items[2].shortVersion, QStringLiteral("7"));
        QCOMPARE(items[2].build, std::optional<QString>(QStringLiteral("7")));
        QCOMPARE(items[2].downloadLength, std::nullopt);
        // Nothing names a version here, yet the item is kept with an empty one.
        QCOMPARE(items[3].shortVersion, QString());
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("prefix");
        // A prefix ending in a colon and a blank marks the rows where the parser's own detail must
        // follow; failures() tests for that ending.
        const QString malformed = QStringLiteral("the appcast is not valid XML: ");
        const QString none = QStringLiteral("the appcast parsed but holds no usable update item (every item lacks an enclosure)");
        // The 20 bytes cut off are the closing channel and rss tags (16) and the last four of the
        // second item's closing tag. Two whole enclosures come before the break, and the parse
        // must still fail rather than return them.
        QTest::newRow("cut in the third item") << feed(item("1.0") + item("1.1")).left(feed(item("1.0") + item("1.1")).size() - 20) + "<item><title>x" << malformed;
        QTest::newRow("not XML") << QByteArray("{\"json\": true}") << malformed;
        QTest::newRow("empty") << QByteArray() << malformed;
        // A well-formed feed without items is an error as well, not an empty list.
        QTest::newRow("no items") << feed("") << none;
        QTest::newRow("items without enclosures") << feed("<item><title>1.0</title></item>") << none;
        QTest::newRow("only unusable enclosures") << feed("<item><enclosure length=\"1\"/></item>") << none;
    }
    void failures() {
        QFETCH(QByteArray, data);
        QFETCH(QString, prefix);
        const Result<QList<AppcastItem>> r = Appcast::parse(data);
        QVERIFY(!r);
        // Only the start is compared, because the text after the malformed prefix is the parser's
        // and not fixed by this test.
        QVERIFY2(r.error().message.startsWith(prefix), qPrintable(r.error().message));
        if (prefix.endsWith(QLatin1String(": ")))
            QVERIFY(r.error().message.size() > prefix.size());
    }

    // A feed is read as the elements and text its bytes hold. Whatever it
    // declares for itself is refused before any of it is used: an outside
    // entity (never fetched), an entity referred to many times (a few hundred
    // kilobytes of such references are gigabytes once expanded), a parameter
    // entity that grows the DOCTYPE itself, attribute defaults that every
    // enclosure would carry. The predefined entities stay.
    void ownDeclarationsAreRefused_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        // The title refers to an entity x that only some rows declare. The others strip the
        // reference, or an undefined entity could be the reason for the failure instead of the
        // declaration.
        const QByteArray body = "<rss><item><title>a&x;b</title><enclosure url=\"https://a.example/\"/></item></rss>";
        const QString declares = QStringLiteral(
            "the appcast is not valid XML: it declares entities or other markup of its own, which this app does not read");
        QTest::newRow("outside entity") << "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + body << declares;
        // About 10 kilobytes of input that would expand to 4000 times 2000, or 8 million,
        // characters.
        QTest::newRow("entity referred to many times")
            << "<!DOCTYPE r [<!ENTITY x \"" + QByteArray(4000, 'x') + "\">]><rss><item><title>" +
                   QByteArray("&x;").repeated(2000) + "</title><enclosure url=\"https://a.example/\"/></item></rss>"
            << declares;
        // Declaring an entity is enough to be refused, even if nothing refers to it.
        QTest::newRow("entity never used") << "<!DOCTYPE r [<!ENTITY y \"y\">]>" + QByteArray(body).replace("&x;", "")
                                           << declares;
        // No entity at all: the declared default would add a 4000-character os to an enclosure
        // that does not give one.
        QTest::newRow("attribute defaults")
            << "<!DOCTYPE r [<!ATTLIST enclosure os CDATA \"" + QByteArray(4000, 'o') + "\">]>" +
                   QByteArray(body).replace("&x;", "")
            << declares;
        // Refused at its first reference, not once the DOCTYPE has grown
        // whole: the parser's own words then.
        QTest::newRow("parameter entity growing the DOCTYPE")
            << "<!DOCTYPE r [<!ENTITY % p \"<!-- " + QByteArray(4000, 'p') + " -->\">" + QByteArray("%p;").repeated(2000) +
                   "]>" + QByteArray(body).replace("&x;", "")
            << QString();
    }
    void ownDeclarationsAreRefused() {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        const Result<QList<AppcastItem>> r = Appcast::parse(data);
        QVERIFY(!r);
        QCOMPARE(r.error().code, int(AppcastError::Kind::malformed));
        // An empty message in the row means that the parser's own error is expected, so the test
        // only makes sure it is not the sentence about declarations.
        if (!message.isEmpty())
            QCOMPARE(r.error().message, message);
        else
            QVERIFY2(!r.error().message.contains(QLatin1String("declares")), qPrintable(r.error().message));
    }
    // A DOCTYPE that only names an outside DTD is no declaration.
    void predefinedEntitiesStay() {
        const QList<AppcastItem> plain =
            parsed("<!DOCTYPE rss SYSTEM \"https://feed.example/rss.dtd\"><rss><item><title>a&amp;b&#33;</title>"
                   "<enclosure url=\"https://a.example/\"/></item></rss>");
        QCOMPARE(plain.size(), 1);
        // The title serves as the version here, which makes the decoded text visible: one
        // predefined entity and one numeric character reference.
        QCOMPARE(plain[0].shortVersion, QStringLiteral("a&b!"));
    }

    // An invalid QDateTime in the second column means that the text must be refused.
    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("utc");
        const QDateTime noon(QDate(2025, 6, 10), QTime(12, 0), Qt::UTC);
        QTest::newRow("seconds, +0000") << "Tue, 10 Jun 2025 12:00:00 +0000" << noon;
        // 10:30 at -0130 is an hour and a half behind UTC, which gives 12:00.
        QTest::newRow("no seconds, -0130") << "Tue, 10 Jun 2025 10:30 -0130" << noon;
        QTest::newRow("GMT, one-digit day") << "Sun, 1 Jun 2025 12:00:00 GMT" << QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
        QTest::newRow("no weekday") << "10 Jun 2025 12:00:00 +0000" << QDateTime();
        QTest::newRow("ISO") << "2025-06-10T12:00:00Z" << QDateTime();
        QTest::newRow("31 June") << "Tue, 31 Jun 2025 12:00:00 +0000" << QDateTime();
        QTest::newRow("hour 24") << "Tue, 10 Jun 2025 24:00:00 +0000" << QDateTime();
        QTest::newRow("named zone") << "Tue, 10 Jun 2025 12:00:00 PDT" << QDateTime();
        QTest::newRow("trailing text") << "Tue, 10 Jun 2025 12:00:00 +0000 x" << QDateTime();
        // 02:00 on the 11th less 14 hours is noon on the 10th; the next row reaches the same noon
        // from the other side.
        QTest::newRow("+1400, the furthest zone") << "Wed, 11 Jun 2025 02:00:00 +1400" << noon;
        QTest::newRow("-1400") << "Mon, 09 Jun 2025 22:00:00 -1400" << noon;
        // By arithmetic this row and the next also give noon on the 10th, so it is the offset
        // beyond 14 hours that has them refused, not the time.
        QTest::newRow("+1401") << "Wed, 11 Jun 2025 02:01:00 +1401" << QDateTime();
        QTest::newRow("-2359") << "Mon, 09 Jun 2025 12:01:00 -2359" << QDateTime();
        const QDateTime newYear(QDate(2017, 1, 1), QTime(0, 0), Qt::UTC);
        // Second 60 rolls over into the next day: 23:59:60 on 31 December becomes midnight on 1
        // January.
        QTest::newRow("leap second") << "Sat, 31 Dec 2016 23:59:60 +0000" << newYear;
        // 18:59:60 at -0500 is 23:59:60 in UTC, so the leap second is judged in UTC and not by the
        // local hour.
        QTest::newRow("leap second in an offset") << "Sat, 31 Dec 2016 18:59:60 -0500" << newYear;
        QTest::newRow("second 60 within a day") << "Sat, 31 Dec 2016 12:00:60 +0000" << QDateTime();
        QTest::newRow("second 61") << "Sat, 31 Dec 2016 23:59:61 +0000" << QDateTime();
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, utc);
        const std::optional<QDateTime> d = Appcast::parseRFC822(text);
        // Checked first, so that a date read from a text that should be refused fails, as does a
        // refusal of a good one.
        QCOMPARE(d.has_value(), utc.isValid());
        if (d)
            QCOMPARE(d->toUTC(), utc);
    }

    void numericVersion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Numbers>("numbers");
        QTest::newRow("1.10.0") << "1.10.0" << Numbers(QList<qint64>{1, 10, 0});
        QTest::newRow("01.2") << "01.2" << Numbers(QList<qint64>{1, 2});
        // Each part may carry its own sign.
        QTest::newRow("+1.-2") << "+1.-2" << Numbers(QList<qint64>{1, -2});
        QTest::newRow("max") << "9223372036854775807" << Numbers(QList<qint64>{std::numeric_limits<qint64>::max()});
        QTest::newRow("min") << "-9223372036854775808" << Numbers(QList<qint64>{std::numeric_limits<qint64>::min()});
        // One bad part makes the whole version non-numeric; no part is skipped or trimmed. The
        // long number is one above the largest qint64, and the last entry uses digits outside
        // ASCII.
        for (const char *bad : {"", "1..2", "1.", ".1", " 1.2", "1.2b", "+", "1.-", "9223372036854775808", "١.٢"})
            QTest::newRow(bad) << QString::fromUtf8(bad) << Numbers();
    }
    void numericVersion() {
        QFETCH(QString, text);
        QFETCH(Numbers, numbers);
        QCOMPARE(Appcast::numericVersion(text), numbers);
    }

    void compareNumeric() {
        using O = Appcast::Ordering;
        QCOMPARE(Appcast::compareNumeric({1, 2}, {1, 2, 0}), O::equal);
        QCOMPARE(Appcast::compareNumeric({1, 2, 1}, {1, 2}), O::greater);
        // A missing part counts as 0, and 0 is greater than -1.
        QCOMPARE(Appcast::compareNumeric({1, 2}, {1, 2, -1}), O::greater);
        QCOMPARE(Appcast::compareNumeric({1, 9}, {1, 10}), O::less);
        // Without any parts a version equals one made of zeros.
        QCOMPARE(Appcast::compareNumeric({}, {0, 0}), O::equal);
    }

    void decide_data() {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QString>("running");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("offered"); // empty: up to date
        const std::optional<QString> none;
        const auto b = [](const char *s) { return std::optional<QString>(QString::fromUtf8(s)); };
        // The lower version has the higher build (30 against 5), so a choice made by build first
        // would offer 1.2.
        const QByteArray twoLines = item("1.2", "30") + item("1.10", "5");
        QTest::newRow("1.10 beats 1.2; build decides at equal text") << twoLines << "1.10" << b("4") << "linux" << "1.10";
        // The feed's 1.10 has a build but the running app does not, so the builds cannot decide
        // and nothing is offered.
        QTest::newRow("running without a build") << twoLines << "1.10" << none << "linux" << "";
        // Build 5 is above 4, but builds are compared only when the version texts are the same,
        // and "1.10.0" and "1.10" are not.
        QTest::newRow("1.10.0 equals 1.10 numerically") << twoLines << "1.10.0" << b("4") << "linux" << "";
        QTest::newRow("older feed") << item("1.0") << "1.1" << none << "linux" << "";
        QTest::newRow("dev sorts after numbers") << item("1.0") << "dev" << none << "linux" << "";
        // Both items are 2.0, so this row shows only that one is offered; bestItemAndNotes()
        // checks which.
        QTest::newRow("non-numeric builds by string") << item("2.0", "a10") + item("2.0", "a7") << "1.0" << none << "linux" << "2.0";
        QTest::newRow("other system only") << item("9.0", {}, "os=\"windows\"") << "1.0" << none << "linux" << "";
        // An empty os is not the same as none: the item is dropped instead of being offered to
        // every system.
        QTest::newRow("empty os dropped") << item("9.0", {}, "os=\"\"") << "1.0" << none << "linux" << "";
        QTest::newRow("prefixed MacOS passes on macos") << item("9.0", {}, "sparkle:os=\"MacOS\"") << "1.0" << none << "macos" << "9.0";
        QTest::newRow("macos item withheld from linux") << item("9.0", {}, "os=\"macos\"") << "1.0" << none << "linux" << "";
        // Neither the capital letter nor the architecture after the dash keeps the item from a
        // plain "linux".
        QTest::newRow("linux-x86_64 passes on linux") << item("9.0", {}, "os=\"Linux-x86_64\"") << "1.0" << none << "linux" << "9.0";
    }
    void decide() {
        QFETCH(QByteArray, items);
        QFETCH(QString, running);
        QFETCH(std::optional<QString>, build);
        QFETCH(QString, os);
        QFETCH(QString, offered);
        const Decision d = Appcast::decide(parsed(feed(items)), running, build, os);
        // Up to date is compared as a whole decision, while for an offer only the kind and version
        // count.
        if (offered.isEmpty()) {
            QCOMPARE(d, Decision::upToDate());
        } else {
            QCOMPARE(d.kind, Decision::Kind::updateAvailable);
            QCOMPARE(d.version, offered);
        }
    }

    // Among equals the earliest stays; a7 beats a10 whichever comes first;
    // notes come from the description, else the link.
    void bestItemAndNotes() {
        const QList<AppcastItem> same = parsed(feed(item("2.0", "7") + item("2.0", "7")));
        QCOMPARE(Appcast::decide(same, "1.0", std::nullopt, "linux").downloadURL, same[0].downloadURL);
        for (const QByteArray &order : {item("2.0", "a10") + item("2.0", "a7"), item("2.0", "a7") + item("2.0", "a10")}) {
            QList<AppcastItem> items = parsed(feed(order));
            const AppcastItem &a7 = items[0].build == QStringLiteral("a7") ? items[0] : items[1];
            // Both builds came with the same address, so a7 gets its own after parsing. As strings
            // "a7" is above "a10", because '7' sorts after '1'.
            items[items.indexOf(a7)].downloadURL = QUrl(QStringLiteral("https://dl.example/a7.dmg"));
            QCOMPARE(Appcast::decide(items, "1.0", std::nullopt, "linux").downloadURL,
                     QUrl(QStringLiteral("https://dl.example/a7.dmg")));
        }
        const QByteArray linked = "<item><releaseNotesLink>https://n.example/2</releaseNotesLink>"
                                  "<enclosure url=\"https://dl.example/2.dmg\" version=\"2.0\"/></item>";
        QCOMPARE(Appcast::decide(parsed(feed(linked)), "1.0", std::nullopt, "linux").releaseNotes,
                 std::optional<QString>(QStringLiteral("https://n.example/2")));
        // A description of CDATA alone is present but empty: it wins over the link.
        const QByteArray cdata = "<item><description><![CDATA[notes]]></description>"
                                 "<releaseNotesLink>https://n.example/2</releaseNotesLink>"
                                 "<enclosure url=\"https://dl.example/2.dmg\" version=\"2.0\"/></item>";
        // The expected optional holds an empty string; an unset one would not compare equal.
        QCOMPARE(Appcast::decide(parsed(feed(cdata)), "1.0", std::nullopt, "linux").releaseNotes,
                 std::optional<QString>(QString()));
    }
};

// Needs no display: only a core application is created. The moc file is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(AppcastTest)
#include "AppcastTest.moc"
