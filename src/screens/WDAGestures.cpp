/*
 * Builds the pointer actions for a tap, a swipe or the app switcher gesture. pointerSeq() scales
 * the normalised points to the window, collects the steps in a Sequence and wraps them in one
 * touch pointer. A swipe with waypoints has its time split by allocateSegmentDurations(). Moves
 * pass through move(), and one that it refuses makes the whole result none, so no gesture comes
 * out with a step missing.
 */
#include "screens/WDAGestures.h"

#include <QJsonValue>

#include <cmath>

namespace tovrel::WDAGestures {

namespace {

// JSON numbers are doubles: integers beyond 2^53 would not survive.
constexpr double kMaxExact = 9007199254740992.0;

QJsonObject press() {
    return {{QStringLiteral("type"), QStringLiteral("pointerDown")}, {QStringLiteral("button"), 0}};
}
QJsonObject lift() {
    return {{QStringLiteral("type"), QStringLiteral("pointerUp")}, {QStringLiteral("button"), 0}};
}
QJsonObject pause(int ms) {
    return {{QStringLiteral("type"), QStringLiteral("pause")}, {QStringLiteral("duration"), ms}};
}

// Nothing is clamped: 0.5 on a width of 390 gives 195, and 1.5 would give a point outside the
// window.
QPointF scaled(double x, double y, QSizeF size) { return {x * size.width(), y * size.height()}; }

// Collects items; the first move that cannot be expressed spoils the list.
struct Sequence {
    QJsonArray items;
    bool ok = true;
    void add(QJsonObject item) { items.append(item); }
    // Later steps are still collected after a failed move; pointerSeq() looks at the flag once, at
    // the end.
    void moveTo(int ms, QPointF p) {
        if (auto m = move(ms, p.x(), p.y()))
            items.append(*m);
        else
            ok = false;
    }
};

} // namespace

std::optional<QJsonObject> move(int ms, double x, double y) {
    const double rx = std::round(x);
    const double ry = std::round(y);
    // The range check also keeps the casts to qint64 below defined.
    if (!std::isfinite(rx) || !std::isfinite(ry) || std::fabs(rx) > kMaxExact || std::fabs(ry) > kMaxExact)
        return std::nullopt;
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerMove")},
                       {QStringLiteral("duration"), ms},
                       {QStringLiteral("x"), QJsonValue(qint64(rx))},
                       {QStringLiteral("y"), QJsonValue(qint64(ry))}};
}

// With segments of length 30 and 10 and 50 ms, 10 ms are the minimum and 40 are spare. The first
// segment gets 5 + 30, the last 5 + 10, and the sum is 50 again.
QList<int> allocateSegmentDurations(const QList<QPointF> &vertices, int totalMs) {
    if (vertices.size() < 3)
        return {std::max(totalMs, 5)};
    const int segments = int(vertices.size()) - 1;
    const int floor = 5 * segments;
    const int total = std::max(totalMs, floor);
    const int spare = total - floor;
    QList<double> lengths;
    lengths.reserve(segments);
    double sum = 0;
    for (int i = 0; i < segments; ++i) {
        const QPointF d = vertices[i + 1] - vertices[i];
        const double len = std::hypot(d.x(), d.y());
        lengths.append(len);
        sum += len;
    }
    // An even split, used when the path has no length or its length is not finite.
    const int share = spare / segments;
    int remaining = spare;
    QList<int> durations;
    durations.reserve(segments);
    for (int i = 0; i < segments - 1; ++i) {
        double extra = share;
        if (sum > 0 && std::isfinite(sum))
            extra = std::round(lengths[i] / sum * double(spare));
        if (!(extra >= 0))
            extra = 0;
        // Rounding up can hand out too much. Four equal segments with 2 ms spare would each ask
        // for 1; the cap gives 1, 1 and 0. Without it the last segment would end up at 4 ms, below
        // its minimum.
        const int granted = int(std::min(extra, double(remaining)));
        durations.append(5 + granted);
        remaining -= granted;
    }
    // The last segment takes whatever rounding left, which keeps the sum exact.
    durations.append(5 + remaining);
    return durations;
}

std::optional<QJsonArray> pointerSeq(const Gesture &gesture, QSizeF size) {
    Sequence seq;
    if (const auto *tap = std::get_if<Tap>(&gesture)) {
        // A move of no duration puts the finger in place before it presses.
        seq.moveTo(0, scaled(tap->x, tap->y, size));
        seq.add(press());
        seq.add(pause(25));
        seq.add(lift());
    } else if (const auto *swipe = std::get_if<Swipe>(&gesture)) {
        const QPointF p0 = scaled(swipe->x0, swipe->y0, size);
        const QPointF p1 = scaled(swipe->x1, swipe->y1, size);
        if (swipe->waypoints.isEmpty()) {
            seq.moveTo(0, p0);
            seq.add(press());
            seq.moveTo(swipe->ms, p1);
            seq.add(lift());
        } else {
            QList<QPointF> path{p0};
            for (const QPointF &w : swipe->waypoints)
                path.append(scaled(w.x(), w.y(), size));
            path.append(p1);
            const QList<int> durations = allocateSegmentDurations(path, swipe->ms);
            seq.moveTo(0, path.first());
            seq.add(press());
            // There is one duration fewer than there are points, so i + 1 stays within the path.
            for (int i = 0; i < durations.size(); ++i)
                seq.moveTo(durations[i], path[i + 1]);
            seq.add(lift());
        }
    } else {
        // A slow drag up from just above the bottom edge, held before the
        // lift, opens the app switcher rather than going home.
        const double cx = 0.5 * size.width();
        // On a window 800 points high the finger goes from 798 to 640 and on to 480. With both
        // pauses the gesture lasts 2240 ms.
        seq.moveTo(0, {cx, size.height() - 2});
        seq.add(press());
        seq.add(pause(120));
        seq.moveTo(120, {cx, 0.8 * size.height()});
        seq.moveTo(700, {cx, 0.6 * size.height()});
        seq.add(pause(1300));
        seq.add(lift());
    }
    if (!seq.ok)
        return std::nullopt;
    return QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("pointer")},
                                  {QStringLiteral("id"), QStringLiteral("finger1")},
                                  {QStringLiteral("parameters"), QJsonObject{{QStringLiteral("pointerType"), QStringLiteral("touch")}}},
                                  {QStringLiteral("actions"), seq.items}}};
}

} // namespace tovrel::WDAGestures
