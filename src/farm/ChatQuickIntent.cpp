/*
 * Sorts a chat line into a roam command, a status question or an agent task by plain substring
 * tests. classify() lowers the text and returns at the first rule that matches, so the order of
 * the rules is their priority. The pin, walk and scatter rules then take their coordinates from a
 * built-in place table, where row order decides between several matches.
 */
#include "ChatQuickIntent.h"

#include <initializer_list>

namespace tovrel {

ChatQuickIntent ChatQuickIntent::roamPin(QString placeTitle, double lat, double lon) {
    ChatQuickIntent i = of(Kind::roamPin);
    i.placeTitle = std::move(placeTitle);
    i.lat = lat;
    i.lon = lon;
    return i;
}

ChatQuickIntent ChatQuickIntent::roamWalk(QString placeTitle, double lat, double lon, double destLat, double destLon) {
    ChatQuickIntent i = roamPin(std::move(placeTitle), lat, lon);
    // The intent starts as a pin, so the kind must be replaced here; otherwise the destination
    // would sit in an intent that still counts as a pin.
    i.kind = Kind::roamWalk;
    i.destLat = destLat;
    i.destLon = destLon;
    return i;
}

ChatQuickIntent ChatQuickIntent::roamScatter(QString placeTitle, double lat, double lon, double radiusM) {
    ChatQuickIntent i = roamPin(std::move(placeTitle), lat, lon);
    i.kind = Kind::roamScatter;
    i.radiusM = radiusM;
    return i;
}

const QList<ChatQuickIntent::KnownPlace> &ChatQuickIntent::knownPlaces() {
    // Row order carries meaning. "tribeca nyc" gives SoHo, because the first row already matches
    // on "nyc", and "wynwood miami" gives Brickell. The first row is also the fallback, so moving
    // it changes the default place.
    static const QList<KnownPlace> places{
        {{QStringLiteral("soho"), QStringLiteral("nyc"), QStringLiteral("new york"), QStringLiteral("manhattan")},
         {QStringLiteral("SoHo · NYC"), 40.7233, -74.003, 40.7268, -73.9982}},
        {{QStringLiteral("tribeca")}, {QStringLiteral("Tribeca · NYC"), 40.7163, -74.0086, 40.7209, -74.0048}},
        {{QStringLiteral("williamsburg"), QStringLiteral("brooklyn")},
         {QStringLiteral("Williamsburg · Brooklyn"), 40.7181, -73.9571, 40.7215, -73.9532}},
        {{QStringLiteral("mayfair"), QStringLiteral("london"), QStringLiteral("ldn")},
         {QStringLiteral("Mayfair · LDN"), 51.5107, -0.1473, 51.5142, -0.1412}},
        {{QStringLiteral("shoreditch")}, {QStringLiteral("Shoreditch · LDN"), 51.5245, -0.0789, 51.5278, -0.0745}},
        {{QStringLiteral("brickell"), QStringLiteral("miami"), QStringLiteral("mia")},
         {QStringLiteral("Brickell · MIA"), 25.7617, -80.1918, 25.7669, -80.1885}},
        {{QStringLiteral("wynwood")}, {QStringLiteral("Wynwood · MIA"), 25.8011, -80.1994, 25.8045, -80.1955}},
        {{QStringLiteral("beverly"), QStringLiteral("los angeles"), QStringLiteral("la"), QStringLiteral("hollywood")},
         {QStringLiteral("Beverly Hills · LA"), 34.0736, -118.4004, 34.0692, -118.4055}},
        {{QStringLiteral("shibuya"), QStringLiteral("tokyo"), QStringLiteral("tky")},
         {QStringLiteral("Shibuya · TKY"), 35.6595, 139.7004, 35.6641, 139.7038}},
    };
    return places;
}

ChatQuickIntent::Place ChatQuickIntent::matchPlaceInPrompt(const QString &text) {
    // Keywords are lower case and the comparison is case-sensitive, so text from any caller is
    // lowered here, even though classify() has already done it.
    const QString lower = text.toLower();
    // The position of a name in the text plays no part: "walk from shibuya to london" gives
    // Mayfair, whose row comes before Shibuya's.
    for (const KnownPlace &row : knownPlaces()) {
        for (const QString &keyword : row.keywords) {
            if (lower.contains(keyword))
                return row.place;
        }
    }
    // first() needs a non-empty list, so the table must keep at least one row.
    return knownPlaces().first().place;
}

namespace {

// The comparison is case-sensitive: the words must be lower case and the text already lowered.
bool containsAny(const QString &text, std::initializer_list<const char *> words) {
    for (const char *w : words) {
        if (text.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

} // namespace

ChatQuickIntent ChatQuickIntent::classify(const QString &text) {
    const QString t = text.toLower().trimmed();
    if (t.isEmpty())
        return agentTask();
    // Scatter is tested before everything else, so "scatter, then restore gps" is a scatter.
    if (t.contains(QLatin1String("scatter"))) {
        const Place p = matchPlaceInPrompt(t);
        return roamScatter(p.title, p.lat, p.lon, scatterRadiusM);
    }
    // "restore" alone is not enough: "restore my playlist" falls through to an agent task.
    if (t.contains(QLatin1String("restore")) && containsAny(t, {"gps", "location", "hardware"}))
        return roamRestore();
    // This comes before the walk and pin rules, so "check and pin gps in london" is answered as a
    // status question and moves no phone.
    if (containsAny(t, {"status", "show", "check", "where"}) && containsAny(t, {"gps", "roam", "location"}))
        return fleetStatus();
    // A walk names its route or one of these places; the rest of the place
    // table alone does not make a line a walk.
    if (t.contains(QLatin1String("walk")) &&
        containsAny(t, {"route", "brickell", "soho", "nyc", "miami", "london", "shibuya", "beverly", "tribeca"})) {
        // "walk a route" names no place, so it takes the first row: from 40.7233, -74.003 to
        // 40.7268, -73.9982.
        const Place p = matchPlaceInPrompt(t);
        return roamWalk(p.title, p.lat, p.lon, p.destLat, p.destLon);
    }
    if (containsAny(t, {"teleport", "spoof", "set location", "pin gps", "pin phone"})) {
        // Here too a place outside the table falls back to the first row: "teleport to paris" pins
        // SoHo.
        const Place p = matchPlaceInPrompt(t);
        return roamPin(p.title, p.lat, p.lon);
    }
    return agentTask();
}

} // namespace tovrel
