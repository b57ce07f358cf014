#pragma once

#include <QString>

#include <optional>

// Internet date-times as the backend writes them: 2025-03-01T09:30:00Z,
// 2025-03-01T09:30:00.123456+02:00. Read strictly by hand, because Qt's ISO
// reader also takes blanks for the T, missing zones and out-of-range fields.
// Times are seconds since 1970 as a double, which keeps the backend's
// microseconds.
namespace tovrel::Rfc3339 {

// With fractional seconds, then without; nothing for any other text. A leap
// second (23:59:60Z at a month's end, in any offset) is the instant after
// 23:59:59 (core/LeapSecond.h).
std::optional<double> parse(const QString &text);

// UTC, whole seconds (cut toward the past), zone letter Z. Times before the
// year 0000 or after 9999 are clamped to those years' ends; NaN reads as the
// start of 1970.
QString formatUtc(double epochSeconds);

} // namespace tovrel::Rfc3339
