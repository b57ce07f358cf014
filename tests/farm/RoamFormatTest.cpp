/*
 * Pins down the exact wording RoamFormat gives to a roaming status, coordinates, distances, times
 * and catalogue searches. Small helpers build a status or flatten a parsed pair or a filtered list
 * into one string, so that these checks share a single table of actual and expected text. The
 * actual text is computed while texts_data() fills that table, and texts() merely compares, so a
 * formatter that crashes does so before the first row runs. Shortening text to one line has its
 * own table, plus a separate test for very long input.
 */
#include "farm/RoamFormat.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tovrel;

namespace {

// Gives an active status by default. Latitude and longitude are separate optionals, so a row can
// supply one without the other.
RoamStatus roam(const QString &mode, bool paused = false, const QString &label = {},
                std::optional<double> lat = std::nullopt, std::optional<double> lon = std::nullopt,
                double speed = 0) {
    RoamStatus s;
    s.mode = mode;
    s.active = true;
    s.paused = paused;
    s.label = label;
    s.lat = lat;
    s.lon = lon;
    s.speedKmh = speed;
    return s;
}

// Turns a refused pair into the word "none" so that it fits a string column. Fifteen significant
// digits in 'g' format drop trailing zeros: "-74.0060" comes back as -74.006.
QString pair(const QString &text) {
    const auto p = RoamFormat::parseCoordinatePair(text);
    if (!p)
        return QStringLiteral("none");
    return QString::number(p->lat, 'g', 15) + QLatin1Char('|') + QString::number(p->lon, 'g', 15);
}

// The entries are chosen to trip the filter: two share the id "soho", one matches "soho" through
// its subtitle alone, and one has it in another case.
QList<RoamSearchResult> catalogue() {
    QList<RoamSearchResult> items{
        {QStringLiteral("soho"), QStringLiteral("SoHo"), QStringLiteral("New York"), 40.7233, -74.003},
        {QStringLiteral("mayfair"), QStringLiteral("Mayfair"), QStringLiteral("London"), 51.51, -0.147},
        {QStringLiteral("soho-ldn"), QStringLiteral("Soho Square"), QStringLiteral("London"), 51.515, -0.132},
        {QStringLiteral("soho"), QStringLiteral("SoHo again"), QStringLiteral("duplicate id"), 0, 0},
        {QStringLiteral("tribeca"), QStringLiteral("Tribeca"), QStringLiteral("near SOHO"), 40.716, -74.008},
    };
    // Nine matching parks are more than the six results the filter may return, so the cut becomes
    // visible.
    for (int i = 0; i < 9; ++i)
        items.append({QStringLiteral("park-") + QString::number(i), QStringLiteral("Park ") + QString::number(i),
                      QStringLiteral("green"), 0, 0});
    return items;
}

// Reduces catalogue hits to their ids. A "coords-" hit is spelled out with title and subtitle
// because those are made from the query and have no catalogue entry to come from.
QString filtered(const QString &query) {
    QStringList rows;
    for (const RoamSearchResult &r : RoamFormat::filterCatalogResults(query, catalogue()))
        rows.append(r.id.startsWith(QLatin1String("coords-"))
                        ? r.id + QLatin1Char('/') + r.title + QLatin1Char('/') + r.subtitle
                        : r.id);
    return rows.join(QLatin1Char(','));
}

} // namespace

class RoamFormatTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        const QString gps = QStringLiteral("Real GPS");
        // Apart from active, this status would read "Pin · x", so the row proves that an inactive
        // status hides both mode and label.
        RoamStatus inactive = roam(QStringLiteral("pin"), false, QStringLiteral("x"));
        inactive.active = false;

        QTest::newRow("badge none") << RoamFormat::badgeSummary(std::nullopt) << gps;
        QTest::newRow("badge inactive") << RoamFormat::badgeSummary(inactive) << gps;
        QTest::newRow("badge off") << RoamFormat::badgeSummary(roam(QStringLiteral("off"), false, QStringLiteral("x"))) << gps;
        QTest::newRow("badge pin label")
            << RoamFormat::badgeSummary(roam(QStringLiteral("pin"), false, QStringLiteral("Tribeca · NYC")))
            << QStringLiteral("Pin · Tribeca · NYC");
        // Without a label the pin falls back to its position at four decimals, so -74.003 is
        // padded to -74.0030.
        QTest::newRow("badge pin coords")
            << RoamFormat::badgeSummary(roam(QStringLiteral("pin"), false, {}, 40.7233, -74.003))
            << QStringLiteral("Pin · 40.7233, -74.0030");
        // Half a position is no position: with the longitude missing, the latitude must not be
        // shown on its own.
        QTest::newRow("badge pin half position")
            << RoamFormat::badgeSummary(roam(QStringLiteral("pin"), false, {}, 40.7233)) << QStringLiteral("Pin · Simulated");
        // Paused takes precedence over the mode, so neither "Joystick" nor the speed of 12
        // appears.
        QTest::newRow("badge paused joystick")
            << RoamFormat::badgeSummary(roam(QStringLiteral("joystick"), true, QStringLiteral("Here"), {}, {}, 12))
            << QStringLiteral("Paused · Here");
        QTest::newRow("badge walk")
            << RoamFormat::badgeSummary(roam(QStringLiteral("walk"), false, QStringLiteral("SoHo · NYC"), {}, {}, 4.8))
            << QStringLiteral("4.8 km/h · SoHo · NYC");
        QTest::newRow("badge gpx") << RoamFormat::badgeSummary(roam(QStringLiteral("gpx"), false, QStringLiteral("Trail"), {}, {}, 15.26))
                                   << QStringLiteral("15.3 km/h · Trail");
        // Joystick mode shows its speed and drops the label, unlike walk and gpx, which show both.
        QTest::newRow("badge joystick")
            << RoamFormat::badgeSummary(roam(QStringLiteral("joystick"), false, QStringLiteral("Here"), {}, {}, 12))
            << QStringLiteral("Joystick 12.0 km/h");
        // The place is one line, cut: a card's capsule is one line high.
        QTest::newRow("badge label of line breaks")
            << RoamFormat::badgeSummary(roam(QStringLiteral("pin"), false, QString(10000, QLatin1Char('\n')) + QStringLiteral("Lisbon")))
            << QStringLiteral("Pin · Lisbon");
        QTest::newRow("badge label of 64 KiB")
            << RoamFormat::badgeSummary(roam(QStringLiteral("pin"), false, QString(65536, QLatin1Char('L'))))
            << QStringLiteral("Pin · ") + QString(80, QLatin1Char('L')) + QChar(0x2026);
        // "Walk" is not the mode "walk", so no speed is shown and the label is all that remains.
        QTest::newRow("badge mode case matters")
            << RoamFormat::badgeSummary(roam(QStringLiteral("Walk"), false, QStringLiteral("Here"), {}, {}, 4.8))
            << QStringLiteral("Here");

        // The sign becomes a letter and the number is printed without it: -74.003 reads 74.0030°
        // W.
        QTest::newRow("compass NW") << RoamFormat::coordsCompass(40.7233, -74.003) << QStringLiteral("40.7233° N, 74.0030° W");
        // Zero belongs to north and east, so the equator and the prime meridian still get a
        // letter.
        QTest::newRow("compass zero") << RoamFormat::coordsCompass(0, 0) << QStringLiteral("0.0000° N, 0.0000° E");
        QTest::newRow("compass SE") << RoamFormat::coordsCompass(-33.8688, 151.2093) << QStringLiteral("33.8688° S, 151.2093° E");
        // Each direction covers 45 degrees centred on its own bearing, with the lower edge
        // included. North therefore runs from 337.5 up to, but not including, 22.5.
        QTest::newRow("dir 22.4") << RoamFormat::compassDirection(22.4) << QStringLiteral("N");
        QTest::newRow("dir 22.5") << RoamFormat::compassDirection(22.5) << QStringLiteral("NE");
        QTest::newRow("dir 337.4") << RoamFormat::compassDirection(337.4) << QStringLiteral("NW");
        QTest::newRow("dir 337.5") << RoamFormat::compassDirection(337.5) << QStringLiteral("N");
        // Angles outside 0 to 360 are wrapped first: -45 is read as 315, and 720 as 0.
        QTest::newRow("dir -45") << RoamFormat::compassDirection(-45) << QStringLiteral("NW");
        QTest::newRow("dir 720") << RoamFormat::compassDirection(720) << QStringLiteral("N");
        QTest::newRow("dir 180") << RoamFormat::compassDirection(180) << QStringLiteral("S");

        QTest::newRow("heading 5") << RoamFormat::headingText(5) << QStringLiteral("005° N");
        QTest::newRow("heading 90") << RoamFormat::headingText(90) << QStringLiteral("090° E");
        QTest::newRow("heading -90") << RoamFormat::headingText(-90) << QStringLiteral("270° W");
        // 359.6 rounds to 360, which has to become 000. Wrapping before rounding and not again
        // afterwards would print 360°.
        QTest::newRow("heading 359.6") << RoamFormat::headingText(359.6) << QStringLiteral("000° N");

        QTest::newRow("distance 1000") << RoamFormat::distanceText(1000) << QStringLiteral("1.0km");
        QTest::newRow("distance 1234") << RoamFormat::distanceText(1234) << QStringLiteral("1.2km");
        QTest::newRow("distance 999.4") << RoamFormat::distanceText(999.4) << QStringLiteral("999m");
        // The unit is picked from the unrounded value. 999.5 is below 1000, so it stays in metres
        // and then rounds to 1000m, not 1.0km.
        QTest::newRow("distance 999.5") << RoamFormat::distanceText(999.5) << QStringLiteral("1000m");
        QTest::newRow("distance negative") << RoamFormat::distanceText(-12) << QStringLiteral("0m");

        QTest::newRow("eta 59") << RoamFormat::etaText(59) << QStringLiteral("59s");
        QTest::newRow("eta negative") << RoamFormat::etaText(-5) << QStringLiteral("0s");
        QTest::newRow("eta 60") << RoamFormat::etaText(60) << QStringLiteral("1m 0s");
        QTest::newRow("eta 125") << RoamFormat::etaText(125) << QStringLiteral("2m 5s");
        // Minutes are the largest unit, so an hour is 60m, and the seconds are printed even when
        // they are 0.
        QTest::newRow("eta 3600") << RoamFormat::etaText(3600) << QStringLiteral("60m 0s");

        QTest::newRow("percent 0.05") << RoamFormat::percentText(0.05) << QStringLiteral("5%");
        // 99.9 rounds up to 100%, so this text can appear slightly before the end is reached.
        QTest::newRow("percent 0.999") << RoamFormat::percentText(0.999) << QStringLiteral("100%");
        QTest::newRow("percent 1.5") << RoamFormat::percentText(1.5) << QStringLiteral("100%");
        QTest::newRow("percent -0.1") << RoamFormat::percentText(-0.1) << QStringLiteral("0%");

        QTest::newRow("metres 480") << RoamFormat::metersText(480) << QStringLiteral("480m");
        // A metre value keeps its sign, whereas distanceText() turns a negative distance into 0m.
        QTest::newRow("metres -3.6") << RoamFormat::metersText(-3.6) << QStringLiteral("-4m");
        // A half goes up to 3; rounding to the nearest even number would give 2.
        QTest::newRow("metres half") << RoamFormat::metersText(2.5) << QStringLiteral("3m");

        // Values beyond a 64-bit integer or not numbers at all never reach an
        // integer conversion.
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Times 100 this is 1e19, more than the 9.2e18 a signed 64-bit integer holds, so the limit
        // of 100% must be applied before any integer conversion.
        QTest::newRow("percent huge") << RoamFormat::percentText(1e17) << QStringLiteral("100%");
        QTest::newRow("percent huge negative") << RoamFormat::percentText(-1e300) << QStringLiteral("0%");
        QTest::newRow("percent infinite") << RoamFormat::percentText(inf) << QStringLiteral("100%");
        QTest::newRow("percent nan") << RoamFormat::percentText(nan) << QStringLiteral("\u2014");
        QTest::newRow("metres huge") << RoamFormat::metersText(1e19) << QStringLiteral("10000000000000000000m");
        QTest::newRow("metres huge negative") << RoamFormat::metersText(-1e19) << QStringLiteral("-10000000000000000000m");
        // This is one more than the largest signed 64-bit integer. That maximum rounds to this
        // same value as a double, so a range test written with <= would let it through.
        QTest::newRow("metres 2^63") << RoamFormat::metersText(9223372036854775808.0)
                                     << QStringLiteral("9223372036854775808m");
        QTest::newRow("metres nan") << RoamFormat::metersText(nan) << QStringLiteral("\u2014");
        // Negative distances of any size here become 0m, while an infinite one has no figure and
        // gets the dash.
        QTest::newRow("distance huge negative") << RoamFormat::distanceText(-1e19) << QStringLiteral("0m");
        QTest::newRow("distance infinite") << RoamFormat::distanceText(inf) << QStringLiteral("\u2014");
        QTest::newRow("distance nan") << RoamFormat::distanceText(nan) << QStringLiteral("\u2014");
        QTest::newRow("dir nan") << RoamFormat::compassDirection(nan) << QStringLiteral("\u2014");
        QTest::newRow("dir infinite") << RoamFormat::compassDirection(-inf) << QStringLiteral("\u2014");
        // The expected side is computed from the remainder after whole turns, so the row states
        // the wrapping rule without fixing a direction for such a large angle.
        QTest::newRow("dir huge") << RoamFormat::compassDirection(1e300) << RoamFormat::compassDirection(std::fmod(1e300, 360.0));
        QTest::newRow("heading nan") << RoamFormat::headingText(nan) << QStringLiteral("\u2014");
        QTest::newRow("heading huge") << RoamFormat::headingText(-1e19) << RoamFormat::headingText(std::fmod(-1e19, 360.0));

        const QString ny = QStringLiteral("40.7128|-74.006");
        QTest::newRow("pair comma") << pair(QStringLiteral("40.7128, -74.0060")) << ny;
        QTest::newRow("pair space") << pair(QStringLiteral("40.7128 -74.0060")) << ny;
        QTest::newRow("pair semicolon") << pair(QStringLiteral("40.7128;-74.0060")) << ny;
        // Line breaks around the pair are trimmed, but one between the numbers is refused further
        // down; a tab between them is accepted.
        QTest::newRow("pair padded") << pair(QStringLiteral(" \n 40.7128 , -74.0060 \t\n")) << ny;
        QTest::newRow("pair tab inside") << pair(QStringLiteral("40.7128,\t-74.0060")) << ny;
        // The limits themselves are valid: latitude 90 and longitude 180 both parse.
        QTest::newRow("pair bounds") << pair(QStringLiteral("90, 180")) << QStringLiteral("90|180");
        QTest::newRow("pair lat out") << pair(QStringLiteral("91, 0")) << QStringLiteral("none");
        QTest::newRow("pair lon out") << pair(QStringLiteral("0, -180.5")) << QStringLiteral("none");
        QTest::newRow("pair one") << pair(QStringLiteral("40.7")) << QStringLiteral("none");
        QTest::newRow("pair three") << pair(QStringLiteral("40.7, -74.0, 5")) << QStringLiteral("none");
        QTest::newRow("pair words") << pair(QStringLiteral("lat 40.7 lon -74.0")) << QStringLiteral("none");
        // Comparisons with NaN are false, so a check that merely asks whether a number is outside
        // the range would accept it.
        QTest::newRow("pair nan") << pair(QStringLiteral("nan, 0")) << QStringLiteral("none");
        QTest::newRow("pair trailing junk") << pair(QStringLiteral("40.7x, 0")) << QStringLiteral("none");
        QTest::newRow("pair line break inside") << pair(QStringLiteral("40.7,\n-74.0")) << QStringLiteral("none");
        // A comma separates the two numbers and is never a decimal point, so this text does not
        // form a pair.
        QTest::newRow("pair decimal comma") << pair(QStringLiteral("40,7 -74,0")) << QStringLiteral("none");
        QTest::newRow("pair empty") << pair(QStringLiteral(" \n ")) << QStringLiteral("none");

        // A blank query gives no rows, not the whole catalogue.
        QTest::newRow("filter blank") << filtered(QStringLiteral("  ")) << QString();
        // The catalogue's "soho" lies at exactly this position, yet the one row expected is the
        // one built from the typed coordinates.
        QTest::newRow("filter coordinates")
            << filtered(QStringLiteral("40.7233, -74.003"))
            << QStringLiteral("coords-40.7233, -74.0030/Direct Coordinates (40.7233, -74.0030)/40.7233° N, 74.0030° W");
        // Case ignored on both lines; the later "soho" id is dropped.
        QTest::newRow("filter soho") << filtered(QStringLiteral(" SoHo ")) << QStringLiteral("soho,soho-ldn,tribeca");
        // Nine parks match; the first six are kept, in catalogue order.
        QTest::newRow("filter cut at six") << filtered(QStringLiteral("park"))
                                           << QStringLiteral("park-0,park-1,park-2,park-3,park-4,park-5");
        QTest::newRow("filter nothing") << filtered(QStringLiteral("paris")) << QString();

        // A place that is not on Earth is no place: its texts say so rather
        // than print what the farm sent (a latitude of -1e308 is 309 digits).
        const QString unknown = QStringLiteral("\u2014");
        QTest::newRow("compass latitude 91") << RoamFormat::coordsCompass(91, 10) << unknown;
        QTest::newRow("compass longitude 1000") << RoamFormat::coordsCompass(10, 1000) << unknown;
        QTest::newRow("compass -1e308") << RoamFormat::coordsCompass(-1e308, 0) << unknown;
        QTest::newRow("compass nan") << RoamFormat::coordsCompass(nan, 0) << unknown;
        QTest::newRow("compass infinite") << RoamFormat::coordsCompass(0, -inf) << unknown;
        QTest::newRow("compass at the poles") << RoamFormat::coordsCompass(-90, 180) << QStringLiteral("90.0000° S, 180.0000° E");
        QTest::newRow("pair latitude 91") << RoamFormat::coordinateText(91, 10) << unknown;
        QTest::newRow("pair -1e308") << RoamFormat::coordinateText(10, -1e308) << unknown;
        QTest::newRow("pair at the edge") << RoamFormat::coordinateText(90, -180) << QStringLiteral("90.0000, -180.0000");
        // A position off the globe is treated like a missing one, so the text matches the row with
        // half a position.
        QTest::newRow("badge pin off the world")
            << RoamFormat::badgeSummary(roam(QStringLiteral("pin"), false, {}, 91, 1000)) << QStringLiteral("Pin · Simulated");
        // Only the number gives way to a dash; the unit and the label around it stay.
        QTest::newRow("badge huge speed")
            << RoamFormat::badgeSummary(roam(QStringLiteral("walk"), false, QStringLiteral("Trail"), {}, {}, 1e308))
            << QStringLiteral("\u2014 km/h · Trail");
        QTest::newRow("badge joystick nan speed")
            << RoamFormat::badgeSummary(roam(QStringLiteral("joystick"), false, {}, {}, {}, nan))
            << QStringLiteral("Joystick \u2014 km/h");
        QTest::newRow("distance 1e308") << RoamFormat::distanceText(1e308) << unknown;
        // About once round the equator is still printed as a number, so the point where distances
        // turn into a dash lies above this.
        QTest::newRow("distance round the world") << RoamFormat::distanceText(40075016) << QStringLiteral("40075.0km");
    }

    void texts() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // Outside words as one line of a bounded number of characters.
    void oneLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << QStringLiteral("SoHo · NYC") << 80 << QStringLiteral("SoHo · NYC");
        QTest::newRow("line breaks") << QStringLiteral("SoHo\r\n\nNYC") << 80 << QStringLiteral("SoHo NYC");
        QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029c\u0085d\u000Be\u000Cf") << 80
                                    << QStringLiteral("a b c d e f");
        // Blanks on both sides of a line break go with it, so the whole run becomes one blank.
        // Runs without a break keep their width, as the rows with thousands of blanks show.
        QTest::newRow("breaks between blanks") << QStringLiteral("SoHo,  \n \n  NYC") << 80 << QStringLiteral("SoHo, NYC");
        QTest::newRow("10,000 line breaks") << QString(10000, QLatin1Char('\n')) + QStringLiteral("Pin") << 80
                                            << QStringLiteral("Pin");
        // The ellipsis comes on top of the limit: three characters and then the mark. Text of
        // exactly three gets no mark, as the next row shows.
        QTest::newRow("cut") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc\u2026");
        QTest::newRow("exactly full") << QStringLiteral("abc") << 3 << QStringLiteral("abc");
        // The limit counts graphemes, not UTF-16 units. Each "e" with its accent is one character,
        // so a limit of 2 keeps four units.
        QTest::newRow("accents stay whole") << QStringLiteral("e\u0301e\u0301e\u0301e\u0301") << 2
                                            << QStringLiteral("e\u0301e\u0301\u2026");
        // Three emoji held together by joiners count as the first character and "x" as the second.
        QTest::newRow("an emoji family is one") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467xyz") << 2
                                                << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467x\u2026");
        QTest::newRow("blank") << QStringLiteral(" \n\u2028 ") << 80 << QString();
        // Past what is read, a run of blanks is still part of a cut text.
        QTest::newRow("words after 5,200 blanks") << QStringLiteral("Times Square") + QString(5200, u' ') + QStringLiteral("New York")
                                                  << 80 << QStringLiteral("Times Square") + QString(68, u' ') + QChar(0x2026);
        // Leading blanks are skipped without using up the limit, even when there are thousands of
        // them.
        QTest::newRow("words after 6,000 leading blanks") << QString(6000, u' ') + QStringLiteral("New York") << 80
                                                          << QStringLiteral("New York");
        QTest::newRow("words after blanks and breaks") << QStringLiteral("Pin") + QString(6000, u' ') + QStringLiteral("\n\n") + QStringLiteral("Home")
                                                       << 10 << QStringLiteral("Pin       \u2026");
    }

    void oneLine() {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(QString, expected);
        QCOMPARE(RoamFormat::oneLine(text, characters), expected);
    }

    // Huge texts come out short: a 64 KiB name, and one grapheme of a
    // letter with thousands of combining marks, which keeps its letter.
    void oneLineBounds() {
        const QString name(65536, QLatin1Char('W'));
        const QString cut = RoamFormat::oneLine(name, 48);
        // 48 letters plus the ellipsis.
        QCOMPARE(cut.size(), 49);
        QVERIFY(cut.endsWith(QChar(0x2026)));
        // All 5001 units form a single grapheme, so a limit of 10 graphemes alone would return
        // everything. A second bound on units is needed.
        const QString marks = QStringLiteral("a") + QString(5000, QChar(0x0301));
        const QString one = RoamFormat::oneLine(marks, 10);
        QVERIFY(one.startsWith(QLatin1Char('a')));
        // Ten characters of at most eight units each, plus the ellipsis: no more than 81 units.
        QVERIFY2(one.size() <= 10 * 8 + 1, qPrintable(QString::number(one.size())));
        QVERIFY(one.size() > 1);
    }
};

QTEST_GUILESS_MAIN(RoamFormatTest)
#include "RoamFormatTest.moc"
