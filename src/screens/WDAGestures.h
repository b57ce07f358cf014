#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <variant>

namespace tovrel {

// Turns one gesture in normalised screen coordinates (0..1, origin top left)
// into the W3C pointer-actions sequence WebDriverAgent takes: one touch
// pointer "finger1", moves in window points. Pure functions.
namespace WDAGestures {

struct Tap {
    double x = 0, y = 0;
};
struct Swipe {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int ms = 0;
    QList<QPointF> waypoints;
};
struct AppSwitcher {};

using Gesture = std::variant<Tap, Swipe, AppSwitcher>;

// A pointer move of `ms` to window point (x, y), rounded half away from
// zero. None when the point is no usable integer (only an absurd window size
// leads there).
std::optional<QJsonObject> move(int ms, double x, double y);

// Splits `totalMs` over the segments of a path: every segment at least 5 ms,
// the spare time shared by segment length; the sum is max(totalMs, 5 per
// segment).
QList<int> allocateSegmentDurations(const QList<QPointF> &vertices, int totalMs);

// The actions sequence for `gesture` on a window of `size` points; none when
// a coordinate cannot be expressed.
std::optional<QJsonArray> pointerSeq(const Gesture &gesture, QSizeF size);

} // namespace WDAGestures

} // namespace tovrel
