#include "publishing/PublishTimes.h"

#include <QDateTime>
#include <QList>

#include <cmath>
#include <functional>

namespace tovrel::PublishTimes {

namespace {

// One piece of a date pattern: a field ('d', 'M' or 'y' repeated) or literal
// text exactly as written in the pattern (quotes included).
struct Piece {
    QChar field;
    int count = 0;
    QString text;
    bool isField() const { return !field.isNull(); }
};

QList<Piece> split(const QString &pattern) {
    QList<Piece> out;
    auto literal = [&out](const QString &text) {
        if (!out.isEmpty() && !out.last().isField())
            out.last().text += text;
        else
            out.append(Piece{QChar(), 0, text});
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            qsizetype end = i + 1;
            while (end < pattern.size()) {
                if (pattern.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < pattern.size() && pattern.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            literal(pattern.mid(i, end + 1 - i));
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) {
            qsizetype end = i;
            while (end < pattern.size() && pattern.at(end) == c)
                ++end;
            out.append(Piece{c, int(end - i), {}});
            i = end;
            continue;
        }
        literal(QString(c));
        ++i;
    }
    return out;
}

QString join(const QList<Piece> &pieces) {
    QString out;
    for (const Piece &p : pieces)
        out += p.isField() ? QString(p.count, p.field) : p.text;
    return out;
}

// Removes every field `drop` picks together with its separator: the text
// before it when a field precedes it, else the text after it.
void dropFields(QList<Piece> &pieces, const std::function<bool(const Piece &)> &drop) {
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].isField() || !drop(pieces[i]))
            continue;
        qsizetype previous = i - 1;
        while (previous >= 0 && !pieces[previous].isField())
            --previous;
        if (previous >= 0) {
            pieces.remove(previous + 1, i - previous);
            i = previous;
        } else {
            qsizetype next = i + 1;
            while (next < pieces.size() && !pieces[next].isField())
                ++next;
            pieces.remove(i, next - i);
            i = -1;
        }
    }
}

bool isWeekday(const Piece &p) {
    return p.field == QLatin1Char('d') && p.count >= 3;
}

qint64 wallSeconds(QDate date, QTime time) {
    return QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
}

} // namespace

QDateTime local(double seconds, const QTimeZone &zone) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0)), zone);
}

double startOfDay(QDate date, const QTimeZone &zone) {
    return double(date.startOfDay(zone).toSecsSinceEpoch());
}

std::optional<double> firstOccurrence(QDate date, QTime time, const QTimeZone &zone) {
    const qint64 wall = wallSeconds(date, time);
    // Every offset in force within a day either side of the reading: a
    // reading exists at wall − offset for each offset that maps back to it.
    std::optional<qint64> best;
    for (const qint64 probe : {wall - 2 * 86400, wall - 86400, wall, wall + 86400}) {
        const int offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(probe, QTimeZone::utc()));
        const qint64 candidate = wall - offset;
        const QDateTime back = QDateTime::fromSecsSinceEpoch(candidate, zone);
        if (back.date() == date && back.time() == time && (!best || candidate < *best))
            best = candidate;
    }
    if (!best)
        return std::nullopt;
    return double(*best);
}

std::optional<double> nextExisting(QDate date, QTime time, const QTimeZone &zone) {
    const QDateTime wall(date, time, QTimeZone::utc());
    // Minute by minute: clock changes move by whole minutes (at most a day
    // in the zones there are).
    for (int minute = 0; minute <= 24 * 60; ++minute) {
        const QDateTime reading = wall.addSecs(qint64(minute) * 60);
        if (const std::optional<double> found = firstOccurrence(reading.date(), reading.time(), zone))
            return found;
    }
    return std::nullopt;
}

QString shortTime(double seconds, const QTimeZone &zone, const QLocale &locale) {
    return locale.toString(local(seconds, zone).time(), QLocale::ShortFormat);
}

QString abbreviatedDatePattern(const QLocale &locale) {
    QList<Piece> pieces = split(locale.dateFormat(QLocale::LongFormat));
    dropFields(pieces, isWeekday);
    for (Piece &p : pieces)
        if (p.field == QLatin1Char('M') && p.count == 4)
            p.count = 3;
    const QString out = join(pieces).trimmed();
    return out.isEmpty() ? QStringLiteral("MMM d, yyyy") : out;
}

namespace {

// The locale's long date with a full weekday and an abbreviated month, its
// year kept or dropped; `fallback` when the locale gives nothing usable.
QString longDayPattern(const QLocale &locale, bool withYear, const QString &fallback) {
    QList<Piece> pieces = split(locale.dateFormat(QLocale::LongFormat));
    if (!withYear)
        dropFields(pieces, [](const Piece &p) { return p.field == QLatin1Char('y'); });
    bool weekday = false;
    for (Piece &p : pieces) {
        if (p.field == QLatin1Char('M') && p.count == 4)
            p.count = 3;
        if (isWeekday(p)) {
            p.count = 4;
            weekday = true;
        }
    }
    const QString out = join(pieces).trimmed();
    if (out.isEmpty())
        return fallback;
    return weekday ? out : QStringLiteral("dddd, ") + out;
}

} // namespace

QString dayPattern(const QLocale &locale) {
    return longDayPattern(locale, false, QStringLiteral("dddd, MMM d"));
}

QString dayWithYearPattern(const QLocale &locale) {
    return longDayPattern(locale, true, QStringLiteral("dddd, MMM d, yyyy"));
}

QString abbreviatedDateTime(double seconds, const QTimeZone &zone, const QLocale &locale) {
    const QDateTime at = local(seconds, zone);
    return locale.toString(at.date(), abbreviatedDatePattern(locale)) + QStringLiteral(", ") +
           locale.toString(at.time(), QLocale::ShortFormat);
}

QString dayLabel(QDate date, const QLocale &locale, QDate today) {
    return locale.toString(date, date.year() == today.year() ? dayPattern(locale) : dayWithYearPattern(locale));
}

} // namespace tovrel::PublishTimes
