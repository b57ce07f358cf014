#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace tovrel {

// A transparent layer over a phone's live screen that turns pointer input
// into phone gestures: a click is a tap, a drag a swipe that follows the
// drag's path, wheel or two-finger scrolling a scroll delta, a trackpad
// pinch a zoom scale. Positions are normalised to the layer (0..1, origin
// top left). It sends nothing itself; it calls its handlers on the main
// thread, from inside event handling.
class PointerCatcher : public QWidget {
    Q_OBJECT
public:
    using TapHandler = std::function<void(QPointF)>;
    // Start and end, duration in ms, waypoints.
    using SwipeHandler = std::function<void(double, double, double, double, int, QList<QPointF>)>;
    using ScrollHandler = std::function<void(double)>;
    using PinchHandler = std::function<void(double)>;

    // Gathered scroll delta that makes one report.
    static constexpr double kScrollStep = 48.0;
    // Below this many points of travel a press is a tap.
    static constexpr double kTapSlop = 6.0;
    static constexpr int kMaxSamples = 64;
    static constexpr int kMaxWaypoints = 14;

    PointerCatcher(TapHandler onTap, SwipeHandler onSwipe, ScrollHandler onScroll, PinchHandler onPinch,
                   QWidget *parent = nullptr);

    // For receivers that want only the start and end of a swipe.
    static SwipeHandler endpointsOnly(std::function<void(QPointF, QPointF)> onSwipe);

    // Replaces all four handlers. Without a swipe handler a drag in progress
    // is dropped.
    void setHandlers(TapHandler onTap, SwipeHandler onSwipe, ScrollHandler onScroll, PinchHandler onPinch);

    // `p` in layer points, normalised and limited to 0..1; none while the
    // layer has no area.
    std::optional<QPointF> norm(QPointF p) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void clearDragState();

    TapHandler m_onTap;
    SwipeHandler m_onSwipe;
    ScrollHandler m_onScroll;
    PinchHandler m_onPinch;
    std::optional<QPointF> m_downPoint;
    quint64 m_downTimestamp = 0;
    QList<QPointF> m_dragSamples;
    double m_maxDragExcursion = 0;
    double m_scrollAccum = 0;
    double m_pinchAccum = 0;
};

} // namespace tovrel
