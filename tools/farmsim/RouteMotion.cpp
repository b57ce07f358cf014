/*
 * Moves a point along a chain of waypoints by keeping a single number, the metres travelled. The
 * constructor measures the segments once, advance() and reverse() change the distance, and
 * position and heading are worked out from it through segmentAt().
 */
#include "RouteMotion.h"

#include <algorithm>
#include <cmath>

namespace farmsim {

namespace {
constexpr double kEarthRadiusM = 6371000.0;
double rad(double d) { return d * M_PI / 180.0; }
double deg(double r) { return r * 180.0 / M_PI; }
}

RouteMotion::RouteMotion(QList<LatLon> waypoints, double speedKmh)
    : m_points(std::move(waypoints)), m_speedKmh(std::max(0.0, speedKmh)) {
    // Segment i joins points i and i + 1, so there is one segment fewer than points; reverse()
    // must turn both lists to keep this.
    for (int i = 1; i < m_points.size(); ++i) {
        const double d = distanceM(m_points[i - 1], m_points[i]);
        m_segments.append(d);
        m_totalM += d;
    }
}

void RouteMotion::advance(double seconds) {
    if (m_paused || seconds <= 0)
        return;
    // 36 km/h is 10 m/s, so 2 seconds add 20 m. The cap makes the distance equal the total at the
    // end, as arrived() expects.
    m_travelledM = std::min(m_totalM, m_travelledM + m_speedKmh / 3.6 * seconds);
}

void RouteMotion::reverse() {
    std::reverse(m_points.begin(), m_points.end());
    std::reverse(m_segments.begin(), m_segments.end());
    // After 300 m of 1,000 the phone is 700 m along the reversed route, at the same place.
    m_travelledM = m_totalM - m_travelledM;
}

// With segments of 100 and 50 m, 120 m gives segment 1 and 20 m into it. Exactly 100 m is still
// the end of segment 0. Returns -1 without segments.
int RouteMotion::segmentAt(double travelled, double *into) const {
    double left = travelled;
    for (int i = 0; i < m_segments.size(); ++i) {
        if (left <= m_segments[i] || i == m_segments.size() - 1) {
            *into = std::min(left, m_segments[i]);
            return i;
        }
        left -= m_segments[i];
    }
    *into = 0;
    return -1;
}

LatLon RouteMotion::position() const {
    if (m_points.isEmpty())
        return {};
    double into = 0;
    const int i = segmentAt(m_travelledM, &into);
    if (i < 0)
        return m_points.first();
    const LatLon a = m_points[i];
    const LatLon b = m_points[i + 1];
    // Two equal waypoints make a segment of length 0, which must not be divided by.
    const double f = m_segments[i] > 0 ? into / m_segments[i] : 1.0;
    return {a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f};
}

double RouteMotion::headingDeg() const {
    double into = 0;
    const int i = segmentAt(m_travelledM, &into);
    if (i < 0)
        return 0;
    return bearingDeg(m_points[i], m_points[i + 1]);
}

double RouteMotion::progress() const {
    return m_totalM > 0 ? m_travelledM / m_totalM : 1.0;
}

double RouteMotion::remainingM() const { return std::max(0.0, m_totalM - m_travelledM); }

qint64 RouteMotion::etaS() const {
    if (m_speedKmh <= 0)
        return 0;
    // The small subtraction keeps rounding noise just above 10 seconds from becoming 11.
    return qint64(std::ceil(remainingM() / (m_speedKmh / 3.6) - 1e-9));
}

double RouteMotion::distanceM(LatLon a, LatLon b) {
    const double dLat = rad(b.lat - a.lat);
    const double dLon = rad(b.lon - a.lon);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(rad(a.lat)) * std::cos(rad(b.lat)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding could push the root just past 1, where asin() gives no number.
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(h)));
}

double RouteMotion::bearingDeg(LatLon a, LatLon b) {
    const double y = std::sin(rad(b.lon - a.lon)) * std::cos(rad(b.lat));
    const double x = std::cos(rad(a.lat)) * std::sin(rad(b.lat))
        - std::sin(rad(a.lat)) * std::cos(rad(b.lat)) * std::cos(rad(b.lon - a.lon));
    // atan2() gives -180 to 180 degrees; this turns -90 into 270.
    return std::fmod(deg(std::atan2(y, x)) + 360.0, 360.0);
}

// Treats the ground as flat around the start, which suits short distances. The floor on the cosine
// keeps the division finite near the poles.
LatLon RouteMotion::offset(LatLon from, double headingDeg, double metres) {
    const double north = metres * std::cos(rad(headingDeg));
    const double east = metres * std::sin(rad(headingDeg));
    const double lat = from.lat + deg(north / kEarthRadiusM);
    const double lon = from.lon + deg(east / (kEarthRadiusM * std::max(0.01, std::cos(rad(from.lat)))));
    return {lat, lon};
}

} // namespace farmsim
