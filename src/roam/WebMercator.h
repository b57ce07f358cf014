#pragma once

#include "platform/GeoPoint.h"

#include <QPointF>

namespace tovrel::WebMercator {

// The square world of web maps ends here north and south.
inline constexpr double maxLatitude = 85.05112877980659;
inline constexpr double earthCircumferenceM = 40075016.68557849;

double clampLatitude(double lat);

// A place as a point of the unit world square: x from 0 at 180° W to 1 at
// 180° E, y from 0 at the northern edge to 1 at the southern one. Latitudes
// beyond the edges are taken at the edge.
QPointF project(GeoPoint at);
GeoPoint unproject(QPointF unit);

// How many metres one unit of the world square spans at a latitude.
double metresPerUnit(double lat);

} // namespace tovrel::WebMercator
