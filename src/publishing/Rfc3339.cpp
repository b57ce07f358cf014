/*
 * Converts between date-time text and seconds since 1970 by integer calendar arithmetic. parse()
 * reads the fixed fields by position, walks an index over the fraction and the zone, and accepts
 * the text only if that index ends at its end. The day count, the time of day and the offset are
 * then joined as integers, and the fraction is added last. formatUtc() goes the other way, through
 * the inverse day count.
 */
#include "Rfc3339.h"

#include "core/LeapSecond.h"

#include <algorithm>
#include <cmath>

namespace tovrel::Rfc3339 {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, int m, int d) {
    // Years run from March here, so January and February count to the year before and a leap day
    // is the last day of its year.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are shifted first to land in the 400-year era
    // below.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Days before the month, with March as 0: April gives (153 * 1 + 2) / 5 = 31, May 61.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. 1970-01-01 is day 135080 of era 4: 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil(); the two must keep the same March-based year and day shift.
void civilFromDays(qint64 z, qint64 &y, int &m, int &d) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    // A month outside 1 to 12 would read past the table; parse() tests the month first.
    return days[m - 1];
}

// Reads exactly `count` ASCII digits at `at`.
bool digits(const QString &text, qsizetype at, int count, int &out) {
    if (at + count > text.size())
        return false;
    out = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(at + i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        out = out * 10 + (c.unicode() - '0');
    }
    return true;
}

bool is(const QString &text, qsizetype at, char c) {
    return at < text.size() && text.at(at) == QLatin1Char(c);
}

} // namespace

std::optional<double> parse(const QString &text) {
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || !is(text, 4, '-') || !digits(text, 5, 2, month) || !is(text, 7, '-') ||
        !digits(text, 8, 2, day) || !is(text, 10, 'T') || !digits(text, 11, 2, hour) || !is(text, 13, ':') ||
        !digits(text, 14, 2, minute) || !is(text, 16, ':') || !digits(text, 17, 2, second))
        return std::nullopt;
    // Second 60 passes for now: whether it may stand depends on the UTC minute, known only once
    // the offset is read.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    qsizetype at = 19;
    double fraction = 0;
    if (is(text, at, '.')) {
        ++at;
        const qsizetype start = at;
        double scale = 0.1;
        while (at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9')) {
            fraction += (text.at(at).unicode() - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (is(text, at, 'Z')) {
        ++at;
    } else if (is(text, at, '+') || is(text, at, '-')) {
        const int sign = is(text, at, '-') ? -1 : 1;
        int oh, om;
        if (!digits(text, at + 1, 2, oh) || !is(text, at + 3, ':') || !digits(text, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    // The offset is subtracted: 09:30 at +02:00 is 07:30 UTC.
    const qint64 minuteStart = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 - offsetSeconds;
    if (second == 60 && !LeapSecond::mayEnd(minuteStart))
        return std::nullopt;
    return double(minuteStart + second) + fraction;
}

QString formatUtc(double epochSeconds) {
    // An RFC 3339 year has four digits; anything outside them, and a NaN, is
    // settled before the conversion to an integer (undefined beyond its range).
    constexpr double first = -62'167'219'200.0; // 0000-01-01T00:00:00Z
    constexpr double last = 253'402'300'799.0;  // 9999-12-31T23:59:59Z
    if (std::isnan(epochSeconds))
        epochSeconds = 0;
    const qint64 whole = qint64(std::floor(std::clamp(epochSeconds, first, last)));
    qint64 days = whole / 86400;
    qint64 rest = whole % 86400;
    // The remainder takes the sign of the dividend: -1 gives day 0 and rest -1, corrected to day
    // -1 and 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    qint64 y;
    int m, d;
    civilFromDays(days, y, m, d);
    return QString::asprintf("%04lld-%02d-%02dT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                             static_cast<long long>(rest / 3600), static_cast<long long>(rest % 3600 / 60),
                             static_cast<long long>(rest % 60));
}

} // namespace tovrel::Rfc3339
