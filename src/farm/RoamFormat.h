#pragma once

#include "farm/RoamSearchResult.h"
#include "farm/RoamStatus.h"

#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The short texts every roam display shows, the typed-coordinates parser and
// the place-catalogue filter. Numbers are written as in the C locale, and a
// whole number made from a double rounds halves away from zero. A value that
// is not a finite number shows as "—" wherever a whole number or a direction
// is made from it; huge finite values are clamped or written out whole.
namespace RoamFormat {

struct CoordinatePair {
    double lat = 0;
    double lon = 0;

    bool operator==(const CoordinatePair &) const = default;
};

// "40.7233, -74.0030": the coordinate text of labels and notes. A place
// that is not on Earth (a latitude beyond ±90, a longitude beyond ±180, not
// a number) is unknown: "—", here and in coordsCompass.
QString coordinateText(double lat, double lon);

// Outside words (a place's label, a phone's name, the farm's reason) as a
// one-line place shows them: each run of line breaks (U+2028 and U+2029
// among them) one space, trimmed, and cut after `characters` characters as
// people count them (accented letters and emoji sequences whole) with "…".
// Blanks beside a run of line breaks go with it.
QString oneLine(const QString &text, int characters);
// As many characters as a mode's word, a place's name, a phone's name or a
// reason shows.
inline constexpr int modeCharacters = 24;
inline constexpr int placeCharacters = 80;
inline constexpr int nameCharacters = 64;
inline constexpr int reasonCharacters = 240;

// "Real GPS", "Pin · <place>", "4.8 km/h · <place>", "Joystick 12.0 km/h", ...
// The place is the label on one line and cut, else the position when it is
// on Earth, else "Simulated"; a speed no phone reaches reads "— km/h".
QString badgeSummary(const std::optional<RoamStatus> &status);
// "40.7233° N, 74.0030° W"
QString coordsCompass(double lat, double lon);
// One of "N", "NE", "E", "SE", "S", "SW", "W", "NW"; a boundary goes clockwise.
// "—" for a heading that is not finite.
QString compassDirection(double headingDeg);
// "090° E"
QString headingText(double headingDeg);
// "4.8 km/h"; "— km/h" for a speed no phone reaches.
QString speedText(double kmh);
// "999m", "1.2km"; never below "0m"; "—" past a million kilometres.
QString distanceText(double metres);
// "59s", "2m 5s"; never below "0s".
QString etaText(qint64 seconds);
// "5%", clamped to 0 to 100.
QString percentText(double fraction);
// "480m", "-4m": not clamped; 1e19 gives "10000000000000000000m".
QString metersText(double metres);

// "40.7128, -74.0060", "40.7128 -74.0060" or "40.7128;-74.0060": exactly two
// numbers, latitude within ±90 and longitude within ±180.
std::optional<CoordinatePair> parseCoordinatePair(const QString &text);

// At most six rows: a typed-coordinates row first when the query is a pair,
// then the items whose title or subtitle contains the query, ignoring case,
// the first of equal ids only.
QList<RoamSearchResult> filterCatalogResults(const QString &query, const QList<RoamSearchResult> &items);

} // namespace RoamFormat

} // namespace tovrel
