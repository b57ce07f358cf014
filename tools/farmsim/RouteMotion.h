#pragma once

#include <QList>

namespace farmsim {

struct LatLon {
    double lat = 0;
    double lon = 0;
};

// A phone travelling along a polyline at a steady speed. Time only moves it
// through advance(), so the fleet's tick and the tests decide how fast the
// world turns.
class RouteMotion {
public:
    RouteMotion(QList<LatLon> waypoints, double speedKmh);

    void advance(double seconds);
    void setPaused(bool paused) { m_paused = paused; }
    bool paused() const { return m_paused; }
    // Turns round where the phone stands: the way back is the way it came.
    void reverse();

    LatLon position() const;
    double headingDeg() const;
    double progress() const;
    double remainingM() const;
    qint64 etaS() const;
    bool arrived() const { return m_travelledM >= m_totalM; }
    double speedKmh() const { return m_speedKmh; }
    double totalM() const { return m_totalM; }

    static double distanceM(LatLon a, LatLon b);
    static double bearingDeg(LatLon a, LatLon b);
    // The point `metres` away from `from` in direction `headingDeg`.
    static LatLon offset(LatLon from, double headingDeg, double metres);

private:
    int segmentAt(double travelled, double *into) const;

    QList<LatLon> m_points;
    QList<double> m_segments;
    double m_speedKmh;
    double m_totalM = 0;
    double m_travelledM = 0;
    bool m_paused = false;
};

} // namespace farmsim
