#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

// Publish job times (seconds since 1970) on the user's calendar: the texts
// the publishing pages show and the wall-clock arithmetic of rescheduling.
// Zone and locale are read when called, so a change of either shows at the
// next redraw; tests pass their own.
namespace tovrel::PublishTimes {

// The local date and time of an instant.
QDateTime local(double seconds, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The first instant of a day in the zone (a day that begins in a gap begins
// where the gap ends).
double startOfDay(QDate date, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The earliest instant at which the zone's clocks read `time` on `date`;
// nothing when that reading falls into a gap. Qt itself picks the later of a
// repeated reading.
std::optional<double> firstOccurrence(QDate date, QTime time, const QTimeZone &zone = QTimeZone::systemTimeZone());
// `time` on `date`, or, when the clocks skip it, the next reading that
// exists; always the first of a repeated reading. Nothing only when no
// reading exists for a whole day after it.
std::optional<double> nextExisting(QDate date, QTime time, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The time of day in the locale's short form ("2:30 PM", "14:30").
QString shortTime(double seconds, const QTimeZone &zone = QTimeZone::systemTimeZone(),
                  const QLocale &locale = QLocale());
// An abbreviated date with a short time ("Mar 3, 2025, 2:30 PM").
QString abbreviatedDateTime(double seconds, const QTimeZone &zone = QTimeZone::systemTimeZone(),
                            const QLocale &locale = QLocale());
// Full weekday, abbreviated month and day of month ("Monday, Mar 3"); with
// the year when the day lies in another year than `today` ("Monday, Mar 3,
// 2031"), so a day years away never reads like one of this year.
QString dayLabel(QDate date, const QLocale &locale = QLocale(), QDate today = QDate::currentDate());

// The patterns behind the two date texts, taken from the locale's long date
// format so each locale keeps its own order and separators.
QString abbreviatedDatePattern(const QLocale &locale);
QString dayPattern(const QLocale &locale);
QString dayWithYearPattern(const QLocale &locale);

} // namespace tovrel::PublishTimes
