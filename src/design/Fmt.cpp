/*
 * Turns times, spans, token counts and intervals into short display texts. The functions keep no
 * state, and those that take a double check its range before converting it to a whole number,
 * giving a dash for what they cannot show.
 */
#include "design/Fmt.h"

#include <QDateTime>

#include <cmath>

namespace tovrel::Fmt {

namespace {

const QString kDash = QStringLiteral("\u2014");

// 2^63: a value at or beyond it has no 64-bit whole-number text.
constexpr double kInt64Limit = 9223372036854775808.0;

// Converting a double outside this range to qint64 is undefined, so callers check first; NaN and
// infinities fail too.
bool fitsInt64(double value)
{
    return std::isfinite(value) && value > -kInt64Limit && value < kInt64Limit;
}

QDateTime localTime(double unixTime, const QTimeZone &zone)
{
    // Floor rounds times before 1970 down as well: -0.0005 s becomes -1 ms, not 0.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(unixTime * 1000.0)), zone);
}

} // namespace

QString clock(double unixTime, const QTimeZone &zone, const QLocale &locale)
{
    if (!fitsInt64(unixTime * 1000.0))
        return kDash;
    return locale.toString(localTime(unixTime, zone), QStringLiteral("HH:mm:ss"));
}

QString stamp(double unixTime, const QTimeZone &zone, const QLocale &locale, const QDateTime &now)
{
    if (!fitsInt64(unixTime * 1000.0))
        return kDash;
    const QDateTime at = localTime(unixTime, zone);
    const int year = at.date().year();
    if (year < 1 || year > 9999)
        return kDash;
    // Both years are taken in the same zone: late on 31 December in UTC, it is already the next
    // year further east.
    const bool thisYear = year == now.toTimeZone(zone).date().year();
    return locale.toString(at, thisYear ? QStringLiteral("MMM d, HH:mm:ss") : QStringLiteral("MMM d, yyyy, HH:mm:ss"));
}

QString duration(std::optional<double> start, std::optional<double> end)
{
    // Written as a negated <= so that a NaN at either end gives the dash too.
    if (!start || !end || !(*start <= *end))
        return kDash;
    const double d = *end - *start;
    if (d < 60)
        return QString::asprintf("%.1fs", d);
    // Also catches the NaN left by subtracting two equal infinities.
    if (!(d <= kLongestSpan))
        return kDash;
    const qint64 n = qint64(d);
    // Fractions are dropped: 125.9 gives n = 125, shown as "2m 05s".
    return QString::asprintf("%lldm %02llds", static_cast<long long>(n / 60), static_cast<long long>(n % 60));
}

QString tokens(qint64 count)
{
    if (count > 999)
        return QString::asprintf("%.1fk tok", double(count) / 1000.0);
    return QString::number(count) + QStringLiteral(" tok");
}

QString interval(double seconds)
{
    if (!fitsInt64(seconds))
        return kDash;
    if (seconds < 60)
        return QString::number(qint64(seconds)) + u's';
    // Cut, not rounded: 3599 s is "59m", never "60m".
    if (seconds < 3600)
        return QString::number(qint64(seconds / 60)) + u'm';
    return QString::asprintf("%.1fh", seconds / 3600);
}

} // namespace tovrel::Fmt
