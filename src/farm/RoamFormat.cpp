#include "RoamFormat.h"

#include "core/ShownText.h"
#include "platform/GeoPoint.h"

#include <QChar>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

namespace tovrel::RoamFormat {

namespace {

const QString dot = QStringLiteral(" \u00B7 ");
// What a text shows for a value that is not a number at all (the farm's
// JSON cannot carry one, but arithmetic on huge values can make one).
const QString noValue = QStringLiteral("\u2014");

// Beyond these no phone goes: a value past them is not a reading.
constexpr double fastestKmh = 100000;
constexpr double farthestM = 1e9;
bool onEarth(double lat, double lon) { return GeoPoint{lat, lon}.isOnEarth(); }

// A double rounded half away from zero, as text. Beyond the 64-bit range
// every double is already whole and is written out as it is; converting it
// to an integer there would be undefined.
QString wholeText(double x) {
    if (std::fabs(x) < 9223372036854775808.0)
        return QString::number(std::llround(x));
    return QString::number(x, 'f', 0);
}

double normalised(double headingDeg) {
    return std::fmod(std::fmod(headingDeg, 360.0) + 360.0, 360.0);
}

QString pairText(double lat, double lon) {
    if (!onEarth(lat, lon))
        return noValue;
    return QString::asprintf("%.4f, %.4f", lat, lon);
}

// Blanks and tabs, but not line breaks: a number with a line break inside its
// piece is not a number.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString &s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isBlank(s.at(from)))
        ++from;
    while (to > from && isBlank(s.at(to - 1)))
        --to;
    return s.mid(from, to - from);
}

// The whole piece as the C library reads a number, whatever locale the
// process runs in.
std::optional<double> number(const QString &piece) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = piece.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace

QString coordinateText(double lat, double lon) {
    return pairText(lat, lon);
}

QString speedText(double kmh) {
    if (!(std::fabs(kmh) <= fastestKmh))
        return noValue + QStringLiteral(" km/h");
    return QString::asprintf("%.1f km/h", kmh);
}

QString oneLine(const QString &text, int characters) {
    // Each run of line breaks, and the blanks around it, is one space: a
    // label of 10,000 line breaks is one line, and what follows them still
    // shows. Only as much is read as can show: no character the cut keeps
    // takes more than two code units for each of its code points. Blanks
    // before the first word are not read at all, and where the reading
    // stops the blanks read last stay, so that the cut still ends in "…"
    // rather than pass for the whole text.
    const qsizetype most = (qsizetype(std::max(characters, 1)) + 1) * 2 * ShownText::kClusterCodePoints;
    QString line;
    line.reserve(std::min(text.size(), most + 1));
    bool inBreak = false;
    qsizetype i = 0;
    for (; i < text.size() && line.size() <= most; ++i) {
        const QChar c = text.at(i);
        if (ShownText::breaksLine(c.unicode())) {
            if (!inBreak) {
                while (!line.isEmpty() && line.back().isSpace())
                    line.chop(1);
                if (!line.isEmpty())
                    line.append(QLatin1Char(' '));
            }
            inBreak = true;
            continue;
        }
        if ((inBreak || line.isEmpty()) && c.isSpace())
            continue;
        inBreak = false;
        line.append(c);
    }
    return ShownText::capped(i < text.size() ? line : line.trimmed(), characters, 1);
}

QString badgeSummary(const std::optional<RoamStatus> &status) {
    if (!status || !status->active || status->mode == QLatin1String("off"))
        return QStringLiteral("Real GPS");
    QString place = oneLine(status->label, placeCharacters);
    if (place.isEmpty()) {
        // A position off the world is no position.
        if (status->lat && status->lon && onEarth(*status->lat, *status->lon))
            place = pairText(*status->lat, *status->lon);
        else
            place = QStringLiteral("Simulated");
    }

    if (status->paused)
        return QStringLiteral("Paused") + dot + place;
    const QString &mode = status->mode;
    if (mode == QLatin1String("pin"))
        return QStringLiteral("Pin") + dot + place;
    static const QStringList moving{QStringLiteral("walk"), QStringLiteral("cycle"), QStringLiteral("drive"),
                                    QStringLiteral("draw"), QStringLiteral("gpx")};
    if (moving.contains(mode))
        return speedText(status->speedKmh) + dot + place;
    if (mode == QLatin1String("joystick"))
        return QStringLiteral("Joystick ") + speedText(status->speedKmh);
    return place;
}

QString coordsCompass(double lat, double lon) {
    if (!onEarth(lat, lon))
        return noValue;
    return QString::asprintf("%.4f", std::fabs(lat)) + QStringLiteral("\u00B0 ") +
           (lat >= 0 ? QStringLiteral("N") : QStringLiteral("S")) + QStringLiteral(", ") +
           QString::asprintf("%.4f", std::fabs(lon)) + QStringLiteral("\u00B0 ") +
           (lon >= 0 ? QStringLiteral("E") : QStringLiteral("W"));
}

QString compassDirection(double headingDeg) {
    if (!std::isfinite(headingDeg))
        return noValue;
    static const QString words[8] = {QStringLiteral("N"), QStringLiteral("NE"), QStringLiteral("E"),
                                     QStringLiteral("SE"), QStringLiteral("S"), QStringLiteral("SW"),
                                     QStringLiteral("W"), QStringLiteral("NW")};
    const auto index = qint64(std::floor((normalised(headingDeg) + 22.5) / 45.0)) % 8;
    return words[index];
}

QString headingText(double headingDeg) {
    if (!std::isfinite(headingDeg))
        return noValue;
    const qint64 whole = std::llround(normalised(headingDeg)) % 360;
    return QString::asprintf("%03d", int(whole)) + QStringLiteral("\u00B0 ") + compassDirection(headingDeg);
}

QString distanceText(double metres) {
    if (!(metres <= farthestM))
        return noValue;
    if (metres >= 1000)
        return QString::asprintf("%.1fkm", metres / 1000.0);
    return QString::number(std::llround(std::max(metres, 0.0))) + QStringLiteral("m");
}

QString etaText(qint64 seconds) {
    if (seconds < 60)
        return QString::number(std::max<qint64>(seconds, 0)) + QStringLiteral("s");
    return QString::number(seconds / 60) + QStringLiteral("m ") + QString::number(seconds % 60) + QStringLiteral("s");
}

QString percentText(double fraction) {
    const double percent = fraction * 100.0;
    if (std::isnan(percent))
        return noValue;
    // Clamped before rounding: a huge fraction would not fit the integer.
    return QString::number(std::llround(std::clamp(percent, 0.0, 100.0))) + QStringLiteral("%");
}

QString metersText(double metres) {
    if (!std::isfinite(metres))
        return noValue;
    return wholeText(metres) + QStringLiteral("m");
}

std::optional<CoordinatePair> parseCoordinatePair(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QStringList pieces;
    QString current;
    auto take = [&] {
        const QString piece = trimBlanks(current);
        if (!piece.isEmpty())
            pieces.append(piece);
        current.clear();
    };
    for (const QChar c : trimmed) {
        if (c == QLatin1Char(',') || c == QLatin1Char(' ') || c == QLatin1Char(';'))
            take();
        else
            current.append(c);
    }
    take();
    if (pieces.size() != 2)
        return std::nullopt;
    const std::optional<double> lat = number(pieces.at(0));
    const std::optional<double> lon = number(pieces.at(1));
    // Written so that NaN fails as well.
    if (!lat || !lon || !(*lat >= -90 && *lat <= 90) || !(*lon >= -180 && *lon <= 180))
        return std::nullopt;
    return CoordinatePair{*lat, *lon};
}

QList<RoamSearchResult> filterCatalogResults(const QString &query, const QList<RoamSearchResult> &items) {
    static constexpr qsizetype limit = 6;
    const QString trimmed = query.trimmed();
    QList<RoamSearchResult> out;
    if (trimmed.isEmpty())
        return out;
    QSet<QString> ids;
    if (const auto pair = parseCoordinatePair(trimmed)) {
        const QString text = pairText(pair->lat, pair->lon);
        out.append(RoamSearchResult{QStringLiteral("coords-") + text,
                                    QStringLiteral("Direct Coordinates (") + text + QStringLiteral(")"),
                                    coordsCompass(pair->lat, pair->lon), pair->lat, pair->lon});
        ids.insert(out.back().id);
    }
    const QString needle = trimmed.toLower();
    for (const RoamSearchResult &item : items) {
        if (out.size() >= limit)
            break;
        if (ids.contains(item.id))
            continue;
        if (item.title.toLower().contains(needle) || item.subtitle.toLower().contains(needle)) {
            out.append(item);
            ids.insert(item.id);
        }
    }
    return out;
}

} // namespace tovrel::RoamFormat
