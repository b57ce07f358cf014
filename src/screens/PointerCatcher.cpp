/*
 * Turns mouse, wheel and trackpad events on a see-through widget into taps, swipes, scrolls and
 * pinches for four handlers, each of which may be empty. A left press opens a drag, moves collect
 * spaced samples and the farthest distance from the press, and the release decides between tap and
 * swipe. Tap and swipe points are fractions of the widget from 0 to 1, while the tap test is made
 * in widget units. Scrolls and pinches build up in accumulators of their own.
 */
#include "screens/PointerCatcher.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <cmath>

namespace tovrel {

namespace {

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// A new drag sample must lie this far (in layer units) from the last one.
constexpr double kSampleSpacing = 0.015;
// Samples this close to the start or end add nothing to the path.
constexpr double kWaypointMargin = 0.01;

} // namespace

PointerCatcher::PointerCatcher(TapHandler onTap, SwipeHandler onSwipe, ScrollHandler onScroll,
                               PinchHandler onPinch, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_onSwipe(std::move(onSwipe)), m_onScroll(std::move(onScroll)),
      m_onPinch(std::move(onPinch)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_dragSamples.reserve(kMaxSamples);
}

PointerCatcher::SwipeHandler PointerCatcher::endpointsOnly(std::function<void(QPointF, QPointF)> onSwipe) {
    // An empty handler has to stay empty: wrapped in the lambda it would pass the checks for a
    // handler and then throw when called.
    if (!onSwipe)
        return {};
    return [onSwipe = std::move(onSwipe)](double x0, double y0, double x1, double y1, int, QList<QPointF>) {
        onSwipe(QPointF(x0, y0), QPointF(x1, y1));
    };
}

void PointerCatcher::setHandlers(TapHandler onTap, SwipeHandler onSwipe, ScrollHandler onScroll,
                                 PinchHandler onPinch) {
    // Taking swipes away in mid-drag forgets the press, so its release reports nothing, not even a
    // tap. Tested before the move below empties the parameter.
    if (!onSwipe)
        clearDragState();
    m_onTap = std::move(onTap);
    m_onSwipe = std::move(onSwipe);
    m_onScroll = std::move(onScroll);
    m_onPinch = std::move(onPinch);
}

std::optional<QPointF> PointerCatcher::norm(QPointF p) const {
    const double w = width();
    const double h = height();
    // Without an area there are no fractions to give, and the division would be by zero.
    if (!(w > 0) || !(h > 0))
        return std::nullopt;
    // A drag can run past the edge while the button is held; at a width of 400, an x of 450 is
    // reported as 1.0.
    return QPointF(std::clamp(p.x() / w, 0.0, 1.0), std::clamp(p.y() / h, 0.0, 1.0));
}

void PointerCatcher::clearDragState() {
    m_downPoint.reset();
    m_downTimestamp = 0;
    m_dragSamples.clear(); // keeps its storage in Qt 6
    m_maxDragExcursion = 0;
}

void PointerCatcher::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        // Leaves other buttons to the parent widget.
        event->ignore();
        return;
    }
    m_downPoint = event->position();
    m_downTimestamp = event->timestamp();
    m_dragSamples.clear();
    m_maxDragExcursion = 0;
}

void PointerCatcher::mouseMoveEvent(QMouseEvent *event) {
    if (!m_downPoint || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF p = event->position();
    // Measured on each move, before a sample can be turned away, so a drag that loops back to its
    // start still counts as a swipe.
    m_maxDragExcursion = std::max(m_maxDragExcursion, distance(*m_downPoint, p));
    const std::optional<QPointF> n = norm(p);
    // Once the list is full, later positions are dropped; the release point still ends the swipe.
    if (!n || m_dragSamples.size() >= kMaxSamples)
        return;
    // The first sample is measured against the press, which is not in the list itself. On a
    // 400-wide widget the spacing comes to 6 units across.
    if (m_dragSamples.isEmpty()) {
        const std::optional<QPointF> start = norm(*m_downPoint);
        if (!start || distance(*n, *start) < kSampleSpacing)
            return;
    } else if (distance(*n, m_dragSamples.last()) < kSampleSpacing) {
        return;
    }
    m_dragSamples.append(*n);
}

void PointerCatcher::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_downPoint)
        return;
    const QPointF down = *m_downPoint;
    const QPointF up = event->position();
    const double dist = distance(down, up);
    const double excursion = m_maxDragExcursion;
    const QList<QPointF> samples = m_dragSamples;
    const qint64 ms = qint64(event->timestamp()) - qint64(m_downTimestamp);
    // Cleared after the copies are taken and before a handler runs, so every way out below leaves
    // no drag behind.
    clearDragState();

    const std::optional<QPointF> s = norm(down);
    const std::optional<QPointF> e = norm(up);
    if (!s || !e)
        return;
    if (std::max(dist, excursion) < kTapSlop) {
        // Reported where the press began, however long it was held.
        if (m_onTap)
            m_onTap(*s);
        return;
    }
    QList<QPointF> waypoints;
    // The two ends are handed over separately, so samples lying almost on them are left out.
    for (const QPointF &p : samples) {
        if (distance(p, *s) >= kWaypointMargin && distance(p, *e) >= kWaypointMargin)
            waypoints.append(p);
    }
    if (waypoints.size() > kMaxWaypoints) {
        // Thin evenly along the drag.
        const qsizetype count = waypoints.size();
        QList<QPointF> thinned;
        thinned.reserve(kMaxWaypoints);
        // More points than the limit means a step of at least one, so no index repeats. The first
        // pick lies past index 0 and the last stays below count.
        for (int i = 1; i <= kMaxWaypoints; ++i)
            thinned.append(waypoints[std::clamp<qsizetype>(count * i / (kMaxWaypoints + 1), 0, count - 1)]);
        waypoints = std::move(thinned);
    }
    // Timestamps that stand still or run backwards give 250 ms; otherwise 40 becomes 100 and 4000
    // becomes 2500.
    const int duration = ms <= 0 ? 250 : int(std::clamp<qint64>(ms, 100, 2500));
    if (m_onSwipe)
        m_onSwipe(s->x(), s->y(), e->x(), e->y(), duration, waypoints);
}

void PointerCatcher::wheelEvent(QWheelEvent *event) {
    // The inertial scrolling after the fingers leave the trackpad is not
    // the operator's hand.
    if (event->phase() == Qt::ScrollMomentum)
        return;
    if (event->phase() == Qt::ScrollBegin)
        m_scrollAccum = 0;
    // Trackpads report points; a wheel notch (120 eighths of a degree)
    // counts as one step.
    const double dy = !event->pixelDelta().isNull() ? double(event->pixelDelta().y())
                                                    : double(event->angleDelta().y()) / 120.0 * kScrollStep;
    // Small movements add up until they make a step: two half notches of 60 count as one full
    // notch.
    m_scrollAccum += dy;
    // The handler gets the whole sum with its sign, not a number of steps, and nothing is carried
    // over.
    if (std::fabs(m_scrollAccum) >= kScrollStep) {
        if (m_onScroll)
            m_onScroll(m_scrollAccum);
        m_scrollAccum = 0;
    }
    // A remainder smaller than a step must not leak into the next scroll.
    if (event->phase() == Qt::ScrollEnd)
        m_scrollAccum = 0;
}

bool PointerCatcher::event(QEvent *event) {
    if (event->type() != QEvent::NativeGesture)
        return QWidget::event(event);
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
        // Each zoom event carries a change, not a total: three of 0.1 are reported as a scale of
        // 1.3. Sums of 0.05 or less either way are dropped, and the scale does not go below 0.2.
        m_pinchAccum += gesture->value();
    } else if (gesture->gestureType() == Qt::EndNativeGesture) {
        // One report per pinch, at its end.
        if (std::fabs(m_pinchAccum) > 0.05 && m_onPinch)
            m_onPinch(std::max(1.0 + m_pinchAccum, 0.2));
        m_pinchAccum = 0;
    }
    // Applies to other native gestures too, so none of them travels on to the parent.
    event->accept();
    return true;
}

void PointerCatcher::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // The release may not arrive once the widget is hidden, and an old press must not pair with a
    // later one.
    clearDragState();
}

} // namespace tovrel
