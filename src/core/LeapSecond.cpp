/*
 * Adds 60 seconds to the minute's start and accepts only UTC midnight on a month's first day.
 */
#include "LeapSecond.h"

#include <QDateTime>
#include <QTimeZone>

namespace tovrel::LeapSecond {

bool mayEnd(qint64 minuteStartUtc) {
    const QDateTime next = QDateTime::fromSecsSinceEpoch(minuteStartUtc + 60, QTimeZone::utc());
    return next.isValid() && next.time() == QTime(0, 0) && next.date().day() == 1;
}

} // namespace tovrel::LeapSecond
