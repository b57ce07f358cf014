#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tovrel::Fmt {

// Farm times are Unix seconds as doubles. Clock and stamp texts follow the
// user's locale and time zone; tests pass their own.
// "HH:mm:ss": log lines, agent steps, chat messages.
QString clock(double unixTime, const QTimeZone &zone = QTimeZone::systemTimeZone(),
              const QLocale &locale = QLocale());
// "MMM d, HH:mm:ss": start and end of a run, alert times. A time outside the
// year of `now` carries its year ("MMM d, yyyy, HH:mm:ss"): a time from 1970
// or 9999 must not read like one of today. A time outside the years 1 to
// 9999 is no time any farm records: "—".
QString stamp(double unixTime, const QTimeZone &zone = QTimeZone::systemTimeZone(),
              const QLocale &locale = QLocale(), const QDateTime &now = QDateTime::currentDateTime());

// Elapsed time between two optional times: "12.3s" under a minute, else
// "2m 05s" (minutes never carry into hours); "—" when either is missing,
// the start is after the end, or the span is not a usable number. A span
// beyond kLongestSpan is no run's length but a time far off at one end: "—"
// too, never "5259600000m 00s".
constexpr double kLongestSpan = 366.0 * 86400.0;
QString duration(std::optional<double> start, std::optional<double> end);

// "999 tok", "1.2k tok".
QString tokens(qint64 count);

// A repeat interval: "45s", "59m", "1.5h"; "—" for a value that is not finite
// or lies outside the 64-bit range.
QString interval(double seconds);

} // namespace tovrel::Fmt
