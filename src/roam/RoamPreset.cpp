/*
 * Holds two fixed tables of places, one of routes with a start and an end, one of search hits with
 * a single point. Both are built on first use and handed out by reference, so callers share one
 * list that lasts until the program ends. The six presets appear among the twelve hits with the
 * same id, title and starting point, so a change to one of them belongs in both tables.
 */
#include "roam/RoamPreset.h"

namespace tovrel {

const QList<RoamPreset> &RoamPreset::catalog() {
    // The values fill the struct in the order its members are declared: id, title, shortTitle,
    // then start and end as latitude before longitude. The four numbers are plain doubles, so a
    // swapped pair still compiles. The ends lie a short way off: for "soho" the route runs 0.0035°
    // north and 0.0048° east, roughly 560 metres in a straight line.
    static const QList<RoamPreset> presets{
        {QStringLiteral("soho"), QStringLiteral("SoHo · NYC"), QStringLiteral("SoHo NYC"), 40.7233, -74.0030, 40.7268,
         -73.9982},
        {QStringLiteral("tribeca"), QStringLiteral("Tribeca · NYC"), QStringLiteral("Tribeca NYC"), 40.7163, -74.0086,
         40.7209, -74.0048},
        {QStringLiteral("mayfair"), QStringLiteral("Mayfair · LDN"), QStringLiteral("Mayfair LDN"), 51.5107, -0.1473,
         51.5142, -0.1412},
        {QStringLiteral("brickell"), QStringLiteral("Brickell · MIA"), QStringLiteral("Brickell MIA"), 25.7617,
         -80.1918, 25.7669, -80.1885},
        {QStringLiteral("beverly"), QStringLiteral("Beverly Hills · LA"), QStringLiteral("Beverly Hills LA"), 34.0736,
         -118.4004, 34.0692, -118.4055},
        {QStringLiteral("shibuya"), QStringLiteral("Shibuya · TKY"), QStringLiteral("Shibuya TKY"), 35.6595, 139.7004,
         35.6641, 139.7038},
    };
    return presets;
}

const QList<RoamSearchResult> &RoamPreset::searchCatalog() {
    // The coordinates stand twice in each hit, once as text for reading and once as numbers, and
    // nothing ties the two together: moving a place means editing both. West longitudes are
    // negative, as in -74.0030 for "soho", while "shibuya" at 139.7004 lies east.
    static const QList<RoamSearchResult> hits{
        {QStringLiteral("soho"), QStringLiteral("SoHo · NYC"),
         QStringLiteral("Lower Manhattan, New York · 40.7233, -74.0030"), 40.7233, -74.0030},
        {QStringLiteral("tribeca"), QStringLiteral("Tribeca · NYC"),
         QStringLiteral("Downtown Manhattan, New York · 40.7163, -74.0086"), 40.7163, -74.0086},
        {QStringLiteral("williamsburg"), QStringLiteral("Williamsburg · Brooklyn"),
         QStringLiteral("Bedford Ave, Brooklyn, NY · 40.7181, -73.9571"), 40.7181, -73.9571},
        {QStringLiteral("midtown"), QStringLiteral("Midtown · NYC"),
         QStringLiteral("Fifth Ave, New York, NY · 40.7549, -73.9840"), 40.7549, -73.9840},
        {QStringLiteral("mayfair"), QStringLiteral("Mayfair · LDN"),
         QStringLiteral("Mount St, London, UK · 51.5107, -0.1473"), 51.5107, -0.1473},
        {QStringLiteral("shoreditch"), QStringLiteral("Shoreditch · LDN"),
         QStringLiteral("High St, London, UK · 51.5245, -0.0789"), 51.5245, -0.0789},
        {QStringLiteral("brickell"), QStringLiteral("Brickell · MIA"),
         QStringLiteral("Brickell Ave, Miami, FL · 25.7617, -80.1918"), 25.7617, -80.1918},
        {QStringLiteral("wynwood"), QStringLiteral("Wynwood · MIA"),
         QStringLiteral("NW 2nd Ave, Miami, FL · 25.8011, -80.1994"), 25.8011, -80.1994},
        {QStringLiteral("southbeach"), QStringLiteral("South Beach · MIA"),
         QStringLiteral("Ocean Dr, Miami Beach, FL · 25.7826, -80.1341"), 25.7826, -80.1341},
        {QStringLiteral("beverly"), QStringLiteral("Beverly Hills · LA"),
         QStringLiteral("Rodeo Dr, Los Angeles, CA · 34.0736, -118.4004"), 34.0736, -118.4004},
        {QStringLiteral("weho"), QStringLiteral("West Hollywood · LA"),
         QStringLiteral("Melrose Ave, Los Angeles, CA · 34.0837, -118.3689"), 34.0837, -118.3689},
        {QStringLiteral("shibuya"), QStringLiteral("Shibuya · TKY"),
         QStringLiteral("Shibuya Crossing, Tokyo, JP · 35.6595, 139.7004"), 35.6595, 139.7004},
    };
    return hits;
}

} // namespace tovrel
