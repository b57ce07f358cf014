#pragma once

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
// "MMM d, HH:mm:ss": start and end of a run, alert times.
QString stamp(double unixTime, const QTimeZone &zone = QTimeZone::systemTimeZone(),
              const QLocale &locale = QLocale());

// Elapsed time between two optional times: "12.3s" under a minute, else
// "2m 05s" (minutes never carry into hours); "—" when either is missing,
// the start is after the end, or the span is not a usable number.
QString duration(std::optional<double> start, std::optional<double> end);

// "999 tok", "1.2k tok".
QString tokens(qint64 count);

// A repeat interval: "45s", "59m", "1.5h"; "—" for a value that is not finite
// or lies outside the 64-bit range.
QString interval(double seconds);

} // namespace tovrel::Fmt
