/*
 * Checks the text that the Fmt functions make of times, spans, token counts and intervals. Each
 * test is a pair: the function ending in _data fills a table of inputs and expected strings, and
 * QtTest then runs its partner once per row, which fetches the columns by name and compares one
 * result. The time zone, the date locale and the present moment are passed in by the rows, so
 * those results do not hang on the machine's settings. The default locale is the one state the
 * tests share, set before the first of them runs.
 */
#include "design/Fmt.h"

#include <QTest>

#include <limits>
#include <optional>

using namespace tovrel;

using OptDouble = std::optional<double>;
// Lets a table column hold an optional, so that a row can leave a start or an end out. The macro
// specializes a Qt template and so has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(OptDouble)

namespace {
// Expected wherever a value has no sensible reading: a missing end, a NaN, a time or a span out of
// range.
const QString kDash = QStringLiteral("\u2014");
const QTimeZone kUtc = QTimeZone::utc();
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

class FmtTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this by its name, once, ahead of all the tests. A formatter that fell back on
    // the default locale would then write "12,3s" where the duration rows expect "12.3s".
    void initTestCase()
    {
        // Numbers must not follow the user's locale: run everything under one
        // that writes a decimal comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void dates_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("epoch utc") << 0.0 << kUtc << kEnglish << "00:00:00" << "Jan 1, 00:00:00";
        QTest::newRow("afternoon, 24-hour") << 1700000000.0 << kUtc << kEnglish << "22:13:20" << "Nov 14, 22:13:20";
        // Rounding would give 00:01:00, a time that has not come yet.
        QTest::newRow("fraction is cut, not rounded") << 59.999 << kUtc << kEnglish << "00:00:59" << "Jan 1, 00:00:59";
        // 22:13:20 UTC plus nine hours is 07:13:20 on the next day, so the date must be worked out
        // in the zone as well as the clock.
        QTest::newRow("local zone moves the day") << 1700000000.0 << QTimeZone(QByteArrayLiteral("Asia/Tokyo"))
                                                  << kEnglish << "07:13:20" << "Nov 15, 07:13:20";
        QTest::newRow("month name follows the locale")
            << 0.0 << kUtc << QLocale(QLocale::French, QLocale::France) << "00:00:00" << "janv. 1, 00:00:00";
    }
    void dates()
    {
        QFETCH(double, t);
        QFETCH(QTimeZone, zone);
        QFETCH(QLocale, locale);
        QFETCH(QString, clock);
        QFETCH(QString, stamp);
        QCOMPARE(Fmt::clock(t, zone, locale), clock);
        // Seen within the same year, a stamp carries no year.
        QCOMPARE(Fmt::stamp(t, zone, locale, QDateTime::fromSecsSinceEpoch(qint64(t))), stamp);
    }

    // A time outside the current year says which year it is in, so a time
    // far off never reads like one of today; one no farm can mean is "—".
    void stampOfAnotherYear_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("stamp");
        const QString y2026 = QStringLiteral("2026-06-01T12:00:00Z");
        QTest::newRow("this year: no year") << 1781000000.0 << y2026 << kUtc << "Jun 9, 10:13:20";
        QTest::newRow("1970") << 0.0 << y2026 << kUtc << "Jan 1, 1970, 00:00:00";
        // The first second of year 1 in UTC, with the year padded to four digits; the "before year
        // 1" row is one second earlier and gets the dash. Year 9999 is bounded the same way at its
        // last second.
        QTest::newRow("year 1") << -62135596800.0 << y2026 << kUtc << "Jan 1, 0001, 00:00:00";
        QTest::newRow("year 9999") << 253402300799.0 << y2026 << kUtc << "Dec 31, 9999, 23:59:59";
        QTest::newRow("last year, by a second") << 1767225599.0 << y2026 << kUtc << "Dec 31, 2025, 23:59:59";
        // 23:00 UTC on Dec 31, 2026 is midnight in Berlin, an hour ahead in winter. Comparing
        // years in UTC would find 2026 on both sides and drop the year from a stamp that reads Jan
        // 1.
        QTest::newRow("next year in the zone, not in UTC")
            << 1798761600.0 - 3600 << QStringLiteral("2026-12-31T12:00:00Z")
            << QTimeZone(QByteArrayLiteral("Europe/Berlin")) << "Jan 1, 2027, 00:00:00";
        QTest::newRow("before year 1") << -62135596801.0 << y2026 << kUtc << kDash;
        QTest::newRow("after year 9999") << 253402300800.0 << y2026 << kUtc << kDash;
        QTest::newRow("a million years on") << 3.2e13 << y2026 << kUtc << kDash;
    }
    void stampOfAnotherYear()
    {
        QFETCH(double, t);
        QFETCH(QString, now);
        QFETCH(QTimeZone, zone);
        QFETCH(QString, stamp);
        QCOMPARE(Fmt::stamp(t, zone, kEnglish, QDateTime::fromString(now, Qt::ISODate)), stamp);
    }

    void duration_data()
    {
        QTest::addColumn<OptDouble>("start");
        QTest::addColumn<OptDouble>("end");
        QTest::addColumn<QString>("text");
        QTest::newRow("still running") << OptDouble(10) << OptDouble() << kDash;
        QTest::newRow("still queued") << OptDouble() << OptDouble(10) << kDash;
        QTest::newRow("end before start") << OptDouble(11) << OptDouble(10) << kDash;
        QTest::newRow("equal") << OptDouble(5) << OptDouble(5) << "0.0s";
        QTest::newRow("seconds, one decimal") << OptDouble(100) << OptDouble(112.34) << "12.3s";
        // The choice of form looks at the unrounded span: 59.96 is under 60, so it stays in
        // seconds, and one decimal then makes it "60.0s" and not "1m 00s".
        QTest::newRow("59.96 rounds up after the minute test") << OptDouble(0) << OptDouble(59.96) << "60.0s";
        QTest::newRow("exactly a minute") << OptDouble(0) << OptDouble(60) << "1m 00s";
        QTest::newRow("fraction dropped") << OptDouble(0) << OptDouble(125.7) << "2m 05s";
        QTest::newRow("minutes never carry into hours") << OptDouble(0) << OptDouble(3725) << "62m 05s";
        // The span is 90.25 seconds: the quarter is dropped and 90 splits into 1 minute and 30
        // seconds.
        QTest::newRow("real farm times") << OptDouble(1700000000.25) << OptDouble(1700000090.5) << "1m 30s";
        QTest::newRow("infinite span") << OptDouble(-kInf) << OptDouble(0) << kDash;
        // Every ordered comparison with NaN is false, so a test for an end before the start does
        // not catch this one by itself.
        QTest::newRow("nan start") << OptDouble(kNaN) << OptDouble(0) << kDash;
        // A qint64 ends near 9.22e18, and converting a larger double to it is undefined in C++, so
        // the range has to be checked before the cast.
        QTest::newRow("beyond 64 bits") << OptDouble(0) << OptDouble(1e19) << kDash;
        QTest::newRow("a day, still in minutes") << OptDouble(0) << OptDouble(86400) << "1440m 00s";
        // 527040 minutes are 366 days, and the limit itself is still shown; one second more gives
        // the dash.
        QTest::newRow("the longest span") << OptDouble(0) << OptDouble(Fmt::kLongestSpan) << "527040m 00s";
        QTest::newRow("beyond the longest span") << OptDouble(0) << OptDouble(Fmt::kLongestSpan + 1) << kDash;
        QTest::newRow("10,000 years") << OptDouble(-62135596800.0) << OptDouble(253402300799.0) << kDash;
        QTest::newRow("1970 to now") << OptDouble(0) << OptDouble(1781000000.0) << kDash;
    }
    void duration()
    {
        QFETCH(OptDouble, start);
        QFETCH(OptDouble, end);
        QFETCH(QString, text);
        QCOMPARE(Fmt::duration(start, end), text);
    }

    void tokens_data()
    {
        // A row's values must have exactly the column's type or QtTest aborts, hence the qint64
        // casts on plain literals below.
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 tok";
        QTest::newRow("999") << qint64(999) << "999 tok";
        QTest::newRow("1000") << qint64(1000) << "1.0k tok";
        QTest::newRow("1234") << qint64(1234) << "1.2k tok";
        QTest::newRow("25000") << qint64(25000) << "25.0k tok";
        QTest::newRow("negative shown plainly") << qint64(-5) << "-5 tok";
        // 1234567 / 1000 is 1234.567, rounded to one decimal; thousands are the largest unit, with
        // no step up to millions.
        QTest::newRow("no digit grouping") << qint64(1234567) << "1234.6k tok";
    }
    void tokens()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(Fmt::tokens(n), text);
    }

    void interval_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.4") << 0.4 << "0s";
        QTest::newRow("45") << 45.0 << "45s";
        QTest::newRow("59.9 cut") << 59.9 << "59s";
        // Rounding down would give -6s.
        QTest::newRow("negative cut toward zero") << -5.5 << "-5s";
        QTest::newRow("60") << 60.0 << "1m";
        // Whole minutes only: 119 / 60 is cut to 1. From 3600 on, hours keep one decimal, so 5400
        // reads 1.5h.
        QTest::newRow("119") << 119.0 << "1m";
        QTest::newRow("3599.9") << 3599.9 << "59m";
        QTest::newRow("3600") << 3600.0 << "1.0h";
        QTest::newRow("5400") << 5400.0 << "1.5h";
        QTest::newRow("a day") << 86400.0 << "24.0h";
        QTest::newRow("nan") << kNaN << kDash;
        QTest::newRow("infinite") << kInf << kDash;
        QTest::newRow("beyond 64 bits") << -1e19 << kDash;
    }
    void interval()
    {
        QFETCH(double, x);
        QFETCH(QString, text);
        QCOMPARE(Fmt::interval(x), text);
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(FmtTest)
#include "FmtTest.moc"
