#pragma once

#include <QtGlobal>

// Second 60 of a time of day: the leap second that the standards of written
// times allow (RFC 3339, RFC 5322, ISO 8601). It is inserted only as the last
// second of a month in UTC, 23:59:60Z, and is read as the instant after
// 23:59:59, the next minute's start: the count of seconds since 1970 has no
// room for it, and that is where a database and the system clock put it, so
// a post scheduled then runs when the backend runs it and an event of that
// second sorts after every earlier one.
namespace tovrel::LeapSecond {

// Whether second 60 may end the minute that starts `minuteStartUtc` seconds
// after 1970-01-01T00:00:00Z: the last minute of the last day of a month.
bool mayEnd(qint64 minuteStartUtc);

} // namespace tovrel::LeapSecond
