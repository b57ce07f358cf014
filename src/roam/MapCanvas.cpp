#include "roam/MapCanvas.h"

#include "design/TextLabel.h"
#include "design/Theme.h"
#include "farm/RoamFormat.h"
#include "roam/MapTileLayer.h"
#include "roam/WebMercator.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tovrel {

namespace {

constexpr int pulsePeriodMs = 1600;
constexpr qreal pulseGrowth = 1.2; // the ring ends at 2.2 × the dot
constexpr qreal pulseOpacity = 0.55;
// A ring grows fastest at the start of its cycle, where the ease-out curve is
// 1.72 times as steep as a straight one. Growing by at most 0.4 pt a frame,
// as the design's live dot does at its 10 frames a second, a ring looks as
// smooth as at 60: so the larger the ring, the more frames it gets.
constexpr qreal pulseSteepest = 1.72;
constexpr qreal pulseStepPoints = 0.4;
constexpr int slowestPulseFrameMs = 100;
constexpr int maxPulseRects = 16;
constexpr double wheelZoomPerNotch = 0.5;
constexpr int maxTileZoom = 19;
constexpr int maxTitles = 2048;
// What a marker's title shows at the most: characters, then points.
constexpr int titleCharacters = 48;
constexpr qreal widestTitle = 200;
constexpr qreal titleHalo = 2;
constexpr qreal maxPulseDiameter = 256;

const QColor mapGround(22, 22, 25);
const QColor gridMinor(34, 34, 39);
const QColor gridMajor(46, 46, 52);

int cornerIndex(Qt::Corner corner) {
    switch (corner) {
    case Qt::TopLeftCorner: return 0;
    case Qt::TopRightCorner: return 1;
    case Qt::BottomLeftCorner: return 2;
    case Qt::BottomRightCorner: return 3;
    }
    return 0;
}

// A tile index from a position that may lie anywhere: clamped first, so no
// far-off double is ever turned into an integer.
int tileIndex(double v, int count) {
    if (!(v >= 0))
        return 0;
    if (v >= count - 1)
        return count - 1;
    return int(v);
}

QPointF clampUnit(QPointF p) {
    return QPointF(std::clamp(p.x(), 0.0, 1.0), std::clamp(p.y(), 0.0, 1.0));
}

// The part of the segment a–b inside `r` (Liang–Barsky), if any.
bool clipSegment(QPointF a, QPointF b, const QRectF &r, QPointF *from, QPointF *to) {
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    *from = QPointF(a.x() + t0 * dx, a.y() + t0 * dy);
    *to = QPointF(a.x() + t1 * dx, a.y() + t1 * dy);
    return true;
}

// The runs of a line that fall inside `r`: the raster engine is never handed
// points far outside what it draws.
QList<QPolygonF> clipLine(const QPolygonF &line, const QRectF &r) {
    QList<QPolygonF> runs;
    QPolygonF run;
    for (qsizetype i = 1; i < line.size(); ++i) {
        QPointF from, to;
        if (!clipSegment(line[i - 1], line[i], r, &from, &to)) {
            if (run.size() > 1)
                runs.append(run);
            run.clear();
            continue;
        }
        if (run.isEmpty() || run.last() != from) {
            if (run.size() > 1)
                runs.append(run);
            run.clear();
            run.append(from);
        }
        run.append(to);
        if (to != line[i]) { // left the rectangle
            runs.append(run);
            run.clear();
        }
    }
    if (run.size() > 1)
        runs.append(run);
    return runs;
}

// Degrees between graticule lines: the finest step that leaves at least
// `minPoints` between lines.
double graticuleStep(double degreesPerPoint, double minPoints) {
    static const std::array<double, 20> steps{0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1,
                                              0.2,    0.5,    1,      2,     5,     10,    15,   30,   45,   90};
    for (double s : steps) {
        if (s / degreesPerPoint >= minPoints)
            return s;
    }
    return steps.back();
}

// Rectangles claimed on the map (floated widgets, markers' bodies, labels
// placed), each with the marker it belongs to, found through a grid of cells
// so that a crowd costs each label only its neighbours.
class Claims {
public:
    static constexpr qsizetype nobody = -1;

    void add(const QRectF &r, qsizetype owner) {
        const int index = int(m_rects.size());
        m_rects.append({r, owner});
        forCells(r, [&](qint64 cell) {
            m_cells[cell].append(index);
            return true;
        });
    }
    // Nothing claimed lies under `r` but what belongs to `self`.
    bool isFree(const QRectF &r, qsizetype self) const {
        return forCells(r, [&](qint64 cell) {
            const auto it = m_cells.constFind(cell);
            if (it == m_cells.constEnd())
                return true;
            return std::none_of(it->cbegin(), it->cend(), [&](int i) {
                return m_rects[i].second != self && m_rects[i].first.intersects(r);
            });
        });
    }

private:
    static constexpr qreal cell = 64;
    // Calls `f` for each cell `r` touches while it returns true; whether all did.
    template <typename F>
    static bool forCells(const QRectF &r, F &&f) {
        // Far-off rectangles (a marker off the view) fold into the edge cells.
        auto index = [](qreal v) { return int(std::clamp(std::floor(v / cell), -64.0, 64.0)); };
        for (int x = index(r.left()); x <= index(r.right()); ++x) {
            for (int y = index(r.top()); y <= index(r.bottom()); ++y) {
                if (!f((qint64(x) << 32) ^ qint64(quint32(y))))
                    return false;
            }
        }
        return true;
    }

    QList<std::pair<QRectF, qsizetype>> m_rects;
    QHash<qint64, QList<int>> m_cells;
};

// Where a marker's chip may stand, best first: over its body (the place the
// chip is drawn for), beside it, under it, then a chip's height further out
// on each side at a time, so tags of phones at one place stack round their
// dot. Only the first may lie outside the view.
constexpr int chipRings = 6;
constexpr qreal chipBeside = 2;

QList<QRectF> chipPlaces(QPointF at, const QRectF &body, QSizeF chip) {
    const qreal w = chip.width(), h = chip.height();
    const QRectF over(at.x() - w / 2, body.top() - h, w, h);
    // Beside the body, no lower than it: the title beneath keeps its room.
    const QRectF right(body.right() + chipBeside, body.bottom() - h, w, h);
    const QRectF left(body.left() - chipBeside - w, body.bottom() - h, w, h);
    const QRectF under(over.left(), body.bottom() + 1, w, h);
    QList<QRectF> places{over, right, left, under};
    for (int k = 1; k < chipRings; ++k) {
        const qreal step = k * h;
        places.append({over.translated(0, -step), under.translated(0, step), right.translated(0, -step),
                       right.translated(0, step), left.translated(0, -step), left.translated(0, step)});
    }
    return places;
}

QFont titleFont() {
    return Theme::sans(10, QFont::DemiBold);
}

// The title's picture: the text on its halo, a point to spare on either side.
QSizeF titleSize(const QString &shown) {
    const QFontMetricsF fm(titleFont());
    return QSizeF(std::ceil(fm.horizontalAdvance(shown) + 2 * titleHalo + 2), std::ceil(fm.height() + 2 * titleHalo));
}

QEasingCurve pulseCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

MapCanvas::MapCanvas(QWidget *parent) : QWidget(parent), m_outside(Theme::bgBase) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
    m_frameTimer.setInterval(frameMs);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &MapCanvas::onFrame);
    // A coarse timer: Qt lines timers of whole tenths of a second up on the
    // same tick, so the rings here and every live dot's wake the application
    // once, not once each.
    m_pulseTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_pulseTimer, &QTimer::timeout, this, [this] {
        // No ring on screen: nothing to paint (an empty region would ask for all of it).
        if (const QRegion rings = pulseRegion(); !rings.isEmpty())
            requestFrame(rings);
    });
    m_pulseClock.start();
}

MapCanvas::~MapCanvas() = default;

// ---- tiles ----

void MapCanvas::setTileSource(std::shared_ptr<TileSource> source, MapTileLayer::Timing timing) {
    delete m_tiles;
    m_tiles = nullptr;
    if (source) {
        m_tiles = new MapTileLayer(std::move(source), timing, this);
        connect(m_tiles, &MapTileLayer::tileSettled, this, [this] {
            ++m_tileVersion;
            requestFrame();
        });
        // The next paint wants the tiles on screen again, failed ones included.
        connect(m_tiles, &MapTileLayer::retryDue, this, [this] { requestFrame(); });
    }
    ++m_tileVersion;
    requestFrame();
}

// ---- camera ----

double MapCanvas::worldSize() const {
    return TileSource::tileSize * std::exp2(m_zoom);
}

QPointF MapCanvas::toView(QPointF unit) const {
    return (unit - m_centre) * worldSize() + viewCentre();
}

void MapCanvas::setRegion(const MapRegion &region) {
    // A place off the world is none: the map stays where it is.
    if (!region.centre.isOnEarth() || !std::isfinite(region.latSpan) || !std::isfinite(region.lonSpan))
        return;
    m_fit = region;
    fitRegion();
}

void MapCanvas::fitRegion() {
    if (!m_fit)
        return;
    const MapRegion &r = *m_fit;
    const QPointF centre = WebMercator::project(r.centre);
    const double lonUnits = std::abs(r.lonSpan) / 360.0;
    const double north = WebMercator::project(GeoPoint{r.centre.lat + std::abs(r.latSpan) / 2, r.centre.lon}).y();
    const double south = WebMercator::project(GeoPoint{r.centre.lat - std::abs(r.latSpan) / 2, r.centre.lon}).y();
    const double latUnits = std::abs(south - north);
    const double w = std::max(1, width()), h = std::max(1, height());
    double world = std::numeric_limits<double>::infinity();
    if (lonUnits > 0)
        world = std::min(world, w / lonUnits);
    if (latUnits > 0)
        world = std::min(world, h / latUnits);
    double zoom = std::isfinite(world) ? std::log2(world / TileSource::tileSize) : maxZoom;
    if (!std::isfinite(zoom))
        zoom = m_zoom;
    moveTo(centre, zoom, false);
}

MapRegion MapCanvas::region() const {
    const double ws = worldSize();
    const double halfW = width() / 2.0 / ws, halfH = height() / 2.0 / ws;
    const double top = std::clamp(m_centre.y() - halfH, 0.0, 1.0);
    const double bottom = std::clamp(m_centre.y() + halfH, 0.0, 1.0);
    const double north = WebMercator::unproject(QPointF(0, top)).lat;
    const double south = WebMercator::unproject(QPointF(0, bottom)).lat;
    return MapRegion{centre(), north - south, std::min(360.0, 2 * halfW * 360.0)};
}

GeoPoint MapCanvas::centre() const {
    return WebMercator::unproject(m_centre);
}

void MapCanvas::setCamera(GeoPoint centre, double zoom) {
    m_fit.reset();
    if (!centre.isOnEarth())
        return;
    moveTo(WebMercator::project(centre), zoom, false);
}

void MapCanvas::panBy(QPointF points) {
    m_fit.reset();
    moveTo(m_centre + points / worldSize(), m_zoom, true);
}

void MapCanvas::moveTo(QPointF centre, double zoom, bool byOperator) {
    if (!std::isfinite(centre.x()) || !std::isfinite(centre.y()) || !std::isfinite(zoom))
        return;
    const QPointF c = clampUnit(centre);
    const double z = std::clamp(zoom, minZoom, maxZoom);
    if (c == m_centre && z == m_zoom)
        return;
    m_centre = c;
    m_zoom = z;
    placesChanged();
    requestFrame();
    if (byOperator)
        Q_EMIT regionChanged(region());
}

// ---- content ----

void MapCanvas::setPolylines(const QList<MapPolyline> &lines) {
    if (lines == m_lines)
        return;
    m_lines = lines;
    m_projectedLines.clear();
    m_projectedLines.reserve(lines.size());
    for (const MapPolyline &line : lines) {
        ProjectedLine p;
        p.color = line.color;
        p.width = line.width;
        p.unit.reserve(line.points.size());
        for (const GeoPoint &at : line.points) {
            // A point off Earth breaks the line there rather than drawing it anywhere.
            if (at.isOnEarth())
                p.unit.append(WebMercator::project(at));
        }
        if (p.unit.size() < 2)
            continue;
        double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
        for (const QPointF &u : p.unit) {
            x0 = std::min(x0, u.x());
            y0 = std::min(y0, u.y());
            x1 = std::max(x1, u.x());
            y1 = std::max(y1, u.y());
        }
        p.bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1));
        m_projectedLines.append(std::move(p));
    }
    ++m_lineVersion;
    requestFrame();
}

void MapCanvas::setCircles(const QList<MapCircle> &circles) {
    if (circles == m_circles)
        return;
    const QList<MapCircle> before = std::exchange(m_circles, circles);
    if (m_scene.isNull() || m_sceneKey != sceneKey()) {
        requestFrame(); // the next paint draws the whole scene anyway
        return;
    }
    // Only what lies between the old edges and the new changes: the scene is
    // drawn again there alone, so a radius slider's step costs a ring of
    // pixels, not a picture the size of the view.
    const QRegion changed = circleChange(before, m_circles);
    if (changed.isEmpty())
        return;
    drawScene(changed);
    requestFrame(changed.translated(scenePosition(viewTopLeft())));
}

QRegion MapCanvas::circleChange(const QList<MapCircle> &before, const QList<MapCircle> &after) const {
    const QRect scene(QPoint(0, 0), m_scene.deviceIndependentSize().toSize());
    const double ws = worldSize();
    // The ring from `inner` to `outer` points around a circle's centre, in
    // the scene's points, a little wider than the edge it holds.
    auto ring = [&](const MapCircle &c, double inner, double outer) -> QRegion {
        if (!c.centre.isOnEarth())
            return {};
        const QPointF at = WebMercator::project(c.centre) * ws - m_sceneOrigin;
        const double perMetre = ws / WebMercator::metresPerUnit(c.centre.lat);
        // A region's ellipse is traced on whole points: a few points to spare
        // on either side of the edge and its soft rim.
        const double pad = std::max<qreal>(c.strokeWidth, 0) / 2 + 4;
        const double r1 = outer * perMetre + pad;
        const QRectF box(at.x() - r1, at.y() - r1, 2 * r1, 2 * r1);
        if (!box.intersects(scene))
            return {};
        // Far larger than the scene: its edge is no longer worth tracing.
        if (!(r1 < 4.0 * std::max(scene.width(), scene.height())))
            return QRegion(scene);
        QRegion band(box.toAlignedRect(), QRegion::Ellipse);
        const double r0 = inner * perMetre - pad;
        if (r0 > 0) {
            const QRect hole(QPoint(int(std::ceil(at.x() - r0)), int(std::ceil(at.y() - r0))),
                             QPoint(int(std::floor(at.x() + r0)) - 1, int(std::floor(at.y() + r0)) - 1));
            band -= QRegion(hole, QRegion::Ellipse);
        }
        return band & scene;
    };
    auto usable = [](const MapCircle &c) { return c.radiusM > 0 && std::isfinite(c.radiusM); };
    QRegion changed;
    for (qsizetype i = 0; i < std::max(before.size(), after.size()); ++i) {
        const MapCircle *was = i < before.size() ? &before[i] : nullptr;
        const MapCircle *is = i < after.size() ? &after[i] : nullptr;
        if (was && is && *was == *is)
            continue;
        if (was && is && usable(*was) && usable(*is) && was->centre == is->centre && was->fill == is->fill &&
            was->stroke == is->stroke && was->strokeWidth == is->strokeWidth) {
            changed += ring(*is, std::min(was->radiusM, is->radiusM), std::max(was->radiusM, is->radiusM));
            continue;
        }
        for (const MapCircle *c : {was, is}) {
            if (c && usable(*c))
                changed += ring(*c, 0, c->radiusM);
        }
    }
    return changed;
}

void MapCanvas::setMarkers(const QList<MapMarker> &markers) {
    if (markers == m_markers)
        return;
    // Titles are cut here, once: a name of 64 KiB is never measured or stroked.
    QHash<QString, QString> shown;
    for (qsizetype i = 0; i < markers.size() && i < m_markers.size(); ++i)
        shown.insert(m_markers[i].title, m_projectedMarkers[i].title);
    m_markers = markers;
    placesChanged();
    m_drawOrder.clear();
    for (bool raised : {false, true}) {
        for (qsizetype i = 0; i < markers.size(); ++i) {
            if (markers[i].raised == raised)
                m_drawOrder.append(i);
        }
    }
    m_projectedMarkers.clear();
    m_projectedMarkers.reserve(markers.size());
    for (const MapMarker &m : markers) {
        auto known = shown.constFind(m.title);
        const QString title = known != shown.constEnd() ? *known : titleText(m.title);
        m_projectedMarkers.append(ProjectedMarker{m.at.isOnEarth() ? WebMercator::project(m.at) : QPointF(),
                                                  m.at.isOnEarth(), title, titleSize(title)});
    }
    syncPulse();
    requestFrame();
}

std::optional<GeoPoint> MapCanvas::coordinateAt(QPointF point) const {
    const QPointF unit = m_centre + (point - viewCentre()) / worldSize();
    if (!(unit.x() >= 0 && unit.x() <= 1 && unit.y() >= 0 && unit.y() <= 1))
        return std::nullopt;
    return WebMercator::unproject(unit);
}

std::optional<QPointF> MapCanvas::pointFor(GeoPoint at) const {
    if (!at.isOnEarth())
        return std::nullopt;
    return toView(WebMercator::project(at));
}

QString MapCanvas::markerAt(QPointF point) const {
    for (auto it = m_drawOrder.crbegin(); it != m_drawOrder.crend(); ++it) {
        const qsizetype i = *it;
        const MapMarker &m = m_markers[i];
        const std::optional<MarkerPlace> &place = places()[i];
        if (!m.clickable || !place || m.body.isNull())
            continue;
        if (place->body.contains(point) || (place->chip && place->chip->contains(point)))
            return m.id;
    }
    return {};
}

std::optional<MapCanvas::MarkerPlace> MapCanvas::markerPlace(qsizetype i) const {
    if (i < 0 || i >= m_markers.size())
        return std::nullopt;
    return places().at(i);
}

QString MapCanvas::titleText(const QString &title) {
    const QString line = RoamFormat::oneLine(title, titleCharacters);
    return TextLabel::elided(line, titleFont(), widestTitle);
}

const QList<std::optional<MapCanvas::MarkerPlace>> &MapCanvas::places() const {
    if (m_places)
        return *m_places;
    QList<std::optional<MarkerPlace>> places(m_markers.size());
    // Markers just off the view still reach into it.
    const QRectF area = QRectF(rect()).adjusted(-160, -80, 160, 80);
    const QRectF view(rect());
    // What a label must not cover: the widgets floated over the map, every
    // other marker's body (a phone's dot under another's tag is a phone the
    // operator cannot see), and the labels already placed.
    Claims taken;
    for (const auto &w : m_overlays) {
        if (w && !w->isHidden())
            taken.add(QRectF(w->geometry()), Claims::nobody);
    }
    for (const qsizetype i : m_drawOrder) {
        const ProjectedMarker &pm = m_projectedMarkers[i];
        if (!pm.shown)
            continue;
        const QPointF at = toView(pm.unit);
        if (!area.contains(at))
            continue;
        const MapMarker &m = m_markers[i];
        const QSizeF size = m.body.isNull() ? QSizeF() : m.body.deviceIndependentSize();
        const QPointF anchor = m.anchor.value_or(QPointF(size.width() / 2, size.height() / 2));
        MarkerPlace place;
        place.body = QRectF(at - anchor, size);
        places[i] = place;
        if (!size.isEmpty())
            taken.add(place.body, i);
    }
    // The marker drawn last is on top: its labels are placed first, each in
    // the first place that has room, in the same order every time.
    for (auto it = m_drawOrder.crbegin(); it != m_drawOrder.crend(); ++it) {
        const qsizetype i = *it;
        if (!places[i])
            continue;
        MarkerPlace &place = *places[i];
        const QPointF at = toView(m_projectedMarkers[i].unit);
        const MapMarker &m = m_markers[i];
        if (!m.chip.isNull()) {
            const QList<QRectF> candidates = chipPlaces(at, place.body, m.chip.deviceIndependentSize());
            for (qsizetype c = 0; c < candidates.size(); ++c) {
                const QRectF &chip = candidates[c];
                if ((c == 0 || view.contains(chip)) && taken.isFree(chip, i)) {
                    place.chip = chip;
                    taken.add(chip, i);
                    break;
                }
            }
        }
        const ProjectedMarker &pm = m_projectedMarkers[i];
        if (!pm.title.isEmpty()) {
            const QRectF title(QPointF(at.x() - pm.titleSize.width() / 2, place.body.bottom() + 1), pm.titleSize);
            if (taken.isFree(title, i) && !(place.chip && place.chip->intersects(title))) {
                place.title = title;
                taken.add(title, i);
            }
        }
    }
    m_places = std::move(places);
    return *m_places;
}

// ---- motion and overlays ----

void MapCanvas::setReduceMotion(bool reduce) {
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    syncPulse();
    requestFrame();
}

void MapCanvas::syncPulse() {
    m_pulsing = false;
    qreal largest = 0;
    if (!m_reduceMotion && isVisible()) {
        for (const MapMarker &m : m_markers) {
            if (!m.pulse)
                continue;
            m_pulsing = true;
            if (m.pulse->diameter > 0 && m.pulse->diameter <= maxPulseDiameter)
                largest = std::max(largest, m.pulse->diameter);
        }
    }
    if (!m_pulsing) {
        m_pulseTimer.stop();
        return;
    }
    // Points per millisecond the largest ring's edge moves at its fastest.
    const qreal speed = pulseGrowth / 2 * largest * pulseSteepest / pulsePeriodMs;
    const int ms = speed > 0 ? int(pulseStepPoints / speed) : slowestPulseFrameMs;
    m_pulseTimer.setInterval(std::clamp(ms, frameMs, slowestPulseFrameMs));
    if (!m_pulseTimer.isActive())
        m_pulseTimer.start();
}

std::optional<QPointF> MapCanvas::pulseCentre(qsizetype i) const {
    const MapMarker &m = m_markers[i];
    // A ring is a picture of its own: none for a size no dot has.
    if (!m.pulse || !m_projectedMarkers[i].shown || !(m.pulse->diameter > 0) || m.pulse->diameter > maxPulseDiameter)
        return std::nullopt;
    const std::optional<MarkerPlace> &place = places()[i];
    // The chip's dot pulses only while the chip is shown, and moves with it.
    QPointF shift;
    if (m.pulse->onChip) {
        if (!(place && place->chip))
            return std::nullopt;
        const QPointF over(toView(m_projectedMarkers[i].unit).x() - place->chip->width() / 2,
                           place->body.top() - place->chip->height());
        shift = place->chip->topLeft() - over;
    }
    // Rings just off the view still reach into it.
    const QRectF area = QRectF(rect()).adjusted(-160, -80, 160, 80);
    const QPointF at = toView(m_projectedMarkers[i].unit) + m.pulse->offset + shift;
    if (!area.contains(at))
        return std::nullopt;
    return at;
}

QRegion MapCanvas::pulseRegion() const {
    // Only the squares the rings fill at their largest change between frames;
    // the map, tags and titles around them stay as they were painted.
    QList<QRect> squares;
    QRect bounds;
    for (qsizetype i = 0; i < m_markers.size(); ++i) {
        const std::optional<QPointF> centre = pulseCentre(i);
        if (!centre)
            continue;
        const MapMarker &m = m_markers[i];
        const QPointF at = *centre;
        // As ringStamp sizes the largest ring, and a point more for where it lands between pixels.
        const qreal half = std::ceil(m.pulse->diameter * (1 + pulseGrowth) + 2) / 2 + 1;
        const QRect square = QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half).toAlignedRect() & rect();
        if (square.isEmpty())
            continue;
        squares.append(square);
        bounds |= square;
    }
    // The painter clips to many rectangles slower than it paints the pixels
    // they leave out (and a region of many costs its own adding up): past a
    // handful of rings, their bounds are painted whole.
    if (squares.size() > maxPulseRects)
        return bounds;
    QRegion region;
    for (const QRect &square : std::as_const(squares))
        region += square;
    return region;
}

// ---- frames ----
//
// Pans, pulses, tiles and finished line layers all ask for frames, each on a
// clock of its own; painting for each of them would paint far more often than
// any screen shows. So the map paints at most once a frame: a change while
// the clock is idle is painted at once, and changes within the next frame wait
// for its tick, which paints whatever is newest by then.

void MapCanvas::requestFrame(const QRegion &dirty) {
    if (!isVisible())
        return; // showing paints anyway
    const QRegion area = dirty.isEmpty() ? QRegion(rect()) : dirty & rect();
    if (m_frameTimer.isActive()) {
        m_frameDirty = true;
        m_frameRegion += area;
        return;
    }
    update(area);
    m_frameTimer.start();
}

void MapCanvas::onFrame() {
    if (!m_frameDirty) {
        m_frameTimer.stop();
        return;
    }
    m_frameDirty = false;
    update(m_frameRegion);
    m_frameRegion = QRegion();
}

void MapCanvas::setOverlay(Qt::Corner corner, QWidget *widget) {
    QPointer<QWidget> &slot = m_overlays[cornerIndex(corner)];
    if (slot == widget)
        return;
    delete slot;
    slot = widget;
    if (widget) {
        widget->setParent(this);
        // A click on a badge is not a click on the map under it.
        widget->setAttribute(Qt::WA_NoMousePropagation);
        widget->installEventFilter(this);
        widget->show();
    }
    layOutOverlays();
}

QWidget *MapCanvas::overlay(Qt::Corner corner) const {
    return m_overlays[cornerIndex(corner)];
}

void MapCanvas::setOutsideColor(const QColor &color) {
    m_outside = color;
    requestFrame();
}

void MapCanvas::layOutOverlays() {
    placesChanged(); // labels give way to the overlays where they now are
    requestFrame();
    const int inset = int(overlayInset);
    const int gap = 8;
    auto preferred = [](QWidget *w) { return w->sizeHint().expandedTo(w->minimumSizeHint()); };
    // Right-hand overlays keep their size; a left-hand one gets what is left
    // of its row and grows downwards (or upwards) when it wraps. On a map too
    // narrow for both, the left-hand one moves past its partner (below it at
    // the top, above it at the bottom) and takes the whole width rather than
    // being squeezed under what its text needs.
    for (int i = 0; i < 4; ++i) {
        QWidget *w = m_overlays[i];
        if (!w || w->isHidden())
            continue;
        const bool left = i == 0 || i == 2;
        const bool top = i == 0 || i == 1;
        int room = width() - 2 * inset;
        int shift = 0;
        if (left) {
            QWidget *partner = m_overlays[i + 1];
            if (partner && !partner->isHidden()) {
                const QSize beside = preferred(partner);
                if (w->minimumSizeHint().expandedTo(w->minimumSize()).width() <= room - beside.width() - gap)
                    room -= beside.width() + gap;
                else
                    shift = beside.height() + gap;
            }
        }
        QSize s = preferred(w).boundedTo(QSize(std::max(0, room), height()));
        if (w->hasHeightForWidth())
            s.setHeight(w->heightForWidth(s.width()));
        const int x = left ? inset : width() - inset - s.width();
        const int y = top ? inset + shift : height() - inset - s.height() - shift;
        w->setGeometry(QRect(QPoint(x, y), s));
    }
}

bool MapCanvas::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent ||
        event->type() == QEvent::HideToParent) {
        for (const auto &w : m_overlays) {
            if (w == watched) {
                layOutOverlays();
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MapCanvas::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placesChanged();
    fitRegion();
    layOutOverlays();
}

void MapCanvas::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    syncPulse();
}

void MapCanvas::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    syncPulse();
    m_frameTimer.stop();
    m_frameDirty = false;
}

// ---- pointer ----

void MapCanvas::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressPos = m_lastPos = event->position();
}

void MapCanvas::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressed)
        return;
    const QPointF pos = event->position();
    if (!m_dragging && (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (m_dragging) {
        panBy(m_lastPos - pos);
        m_lastPos = pos;
    }
}

void MapCanvas::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    const bool click = !m_dragging;
    m_pressed = m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    if (!click)
        return;
    const QPointF pos = event->position();
    const QString id = markerAt(pos);
    if (!id.isEmpty()) {
        Q_EMIT markerClicked(id);
        return;
    }
    if (std::optional<GeoPoint> at = coordinateAt(pos))
        Q_EMIT clicked(*at);
}

void MapCanvas::wheelEvent(QWheelEvent *event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    m_fit.reset();
    // The place under the pointer stays under it.
    const QPointF offset = event->position() - viewCentre();
    const QPointF under = m_centre + offset / worldSize();
    const double zoom = std::clamp(m_zoom + notches * wheelZoomPerNotch, minZoom, maxZoom);
    const double ws = TileSource::tileSize * std::exp2(zoom);
    moveTo(under - offset / ws, zoom, true);
    event->accept();
}

// ---- drawing ----

MapCanvas::SceneKey MapCanvas::sceneKey() const {
    return SceneKey{m_zoom, size(), devicePixelRatioF(), m_lineVersion, m_tileVersion, m_layerSerial};
}

QPointF MapCanvas::viewTopLeft() const {
    return m_centre * worldSize() - viewCentre();
}

QPoint MapCanvas::scenePosition(QPointF topLeft) const {
    return QPoint(int(std::lround(m_sceneOrigin.x() - topLeft.x())), int(std::lround(m_sceneOrigin.y() - topLeft.y())));
}

void MapCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QPointF topLeft = viewTopLeft();
    const QRectF view(topLeft, QSizeF(size()));
    keepLineLayer(view);
    wantTiles(view);
    // A pan only moves the scene it has: drawn again when something in it
    // changed or the view reaches past its margin.
    QPoint at = scenePosition(topLeft);
    const QRect covered(at, m_scene.deviceIndependentSize().toSize());
    if (m_scene.isNull() || m_sceneKey != sceneKey() || !covered.contains(rect())) {
        m_sceneOrigin = QPointF(std::floor(view.left()) - sceneMargin, std::floor(view.top()) - sceneMargin);
        drawScene();
        at = scenePosition(topLeft);
    }
    p.drawImage(at, m_scene);
    drawMarkers(p);
    drawFrame(p);
}

void MapCanvas::drawScene(const QRegion &part) {
    // On whole world points (m_sceneOrigin is whole), so the same place lands
    // on the same pixel whichever scene it was drawn into.
    const QPointF origin = m_sceneOrigin;
    const QSize size = this->size() + QSize(2 * sceneMargin, 2 * sceneMargin);
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    if (m_scene.size() != pixels)
        m_scene = QImage(pixels, QImage::Format_RGB32); // opaque: moved by a plain copy
    m_scene.setDevicePixelRatio(dpr);
    QPainter p(&m_scene);
    if (!part.isEmpty())
        p.setClipRegion(part);
    drawBase(p, origin, QSizeF(size));
    drawCircles(p, origin); // under the lines, as ground they lie on
    drawLineLayer(p, origin);
    p.end();
    if (!part.isEmpty())
        return; // a patch of a scene that stays what it was
    m_sceneLinesWhole = m_projectedLines.isEmpty() ||
                        (m_lineLayer.version == m_lineVersion && m_lineLayer.zoom == m_zoom &&
                         QRectF(m_lineLayer.origin, m_lineLayer.image.deviceIndependentSize())
                             .contains(QRectF(origin, QSizeF(size))));
    m_sceneKey = sceneKey();
}

void MapCanvas::drawBase(QPainter &p, QPointF origin, QSizeF size) {
    const double ws = worldSize();
    const QRectF world = QRectF(0, 0, ws, ws).intersected(QRectF(origin, size)).translated(-origin);
    p.fillRect(QRectF(QPointF(0, 0), size), Theme::ink);
    p.fillRect(world, mapGround);
    drawGraticule(p, world, origin);
    drawTiles(p, origin, size);
}

void MapCanvas::drawGraticule(QPainter &p, const QRectF &world, QPointF origin) {
    if (world.isEmpty())
        return;
    const double ws = worldSize();
    const double step = graticuleStep(360.0 / ws, 72);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(world, Qt::IntersectClip); // within any part of the scene being drawn again
    auto placeAt = [&](QPointF point) -> std::optional<GeoPoint> {
        const QPointF unit = (point + origin) / ws;
        if (!(unit.x() >= 0 && unit.x() <= 1 && unit.y() >= 0 && unit.y() <= 1))
            return std::nullopt;
        return WebMercator::unproject(unit);
    };
    const std::optional<GeoPoint> nw = placeAt(world.topLeft());
    const std::optional<GeoPoint> se = placeAt(world.bottomRight() - QPointF(1e-9, 1e-9));
    if (nw && se) {
        auto pen = [step](double deg) {
            const double major = step * 5;
            const bool isMajor = std::abs(std::remainder(deg, major)) < step * 1e-3;
            return QPen(isMajor ? gridMajor : gridMinor, 1);
        };
        for (double lon = std::floor(nw->lon / step) * step; lon <= se->lon + step; lon += step) {
            const double x = std::round(WebMercator::project(GeoPoint{0, lon}).x() * ws - origin.x()) + 0.5;
            p.setPen(pen(lon));
            p.drawLine(QPointF(x, world.top()), QPointF(x, world.bottom()));
        }
        const double south = std::max(se->lat, -WebMercator::maxLatitude);
        const double north = std::min(nw->lat, WebMercator::maxLatitude);
        for (double lat = std::floor(south / step) * step; lat <= north + step; lat += step) {
            const double y = std::round(WebMercator::project(GeoPoint{lat, 0}).y() * ws - origin.y()) + 0.5;
            p.setPen(pen(lat));
            p.drawLine(QPointF(world.left(), y), QPointF(world.right(), y));
        }
    }
    p.restore();
}

MapCanvas::TileSpan MapCanvas::tileSpan(const QRectF &area) const {
    TileSpan span;
    span.zoom = std::clamp(int(std::lround(m_zoom)), 0, maxTileZoom);
    const int count = 1 << span.zoom;
    span.side = worldSize() / count;
    span.x0 = tileIndex(area.left() / span.side, count);
    span.x1 = tileIndex(area.right() / span.side, count);
    span.y0 = tileIndex(area.top() / span.side, count);
    span.y1 = tileIndex(area.bottom() / span.side, count);
    return span;
}

void MapCanvas::drawTiles(QPainter &p, QPointF origin, QSizeF size) {
    if (!m_tiles)
        return;
    // The margin gets the tiles that are here; only those on screen are asked for.
    const TileSpan span = tileSpan(QRectF(origin, size));
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(span.side - TileSource::tileSize) > 0.01);
    for (int y = span.y0; y <= span.y1; ++y) {
        for (int x = span.x0; x <= span.x1; ++x) {
            const QImage image = m_tiles->image(TileKey{span.zoom, x, y});
            if (image.isNull())
                continue; // the graticule shows through
            p.drawImage(QRectF(QPointF(x * span.side, y * span.side) - origin, QSizeF(span.side, span.side)), image);
        }
    }
    p.restore();
}

void MapCanvas::wantTiles(const QRectF &view) {
    if (!m_tiles)
        return;
    const TileSpan span = tileSpan(view);
    // Every tile on screen: the layer knows which are here, and when a
    // failed one may be asked for again.
    QList<TileKey> wanted;
    for (int y = span.y0; y <= span.y1; ++y) {
        for (int x = span.x0; x <= span.x1; ++x)
            wanted.append(TileKey{span.zoom, x, y});
    }
    // Nearest the middle first.
    const QPointF mid = view.center() / span.side;
    std::sort(wanted.begin(), wanted.end(), [&mid](const TileKey &a, const TileKey &b) {
        return QLineF(QPointF(a.x + 0.5, a.y + 0.5), mid).length() < QLineF(QPointF(b.x + 0.5, b.y + 0.5), mid).length();
    });
    m_tiles->want(wanted);
}

MapCanvas::LineScene MapCanvas::lineScene(const QRectF &view) const {
    LineScene scene;
    scene.lines = m_projectedLines;
    scene.zoom = m_zoom;
    scene.origin = QPointF(std::floor(view.left()) - lineMargin, std::floor(view.top()) - lineMargin);
    scene.size = QSizeF(width() + 2 * lineMargin, height() + 2 * lineMargin);
    scene.dpr = devicePixelRatioF();
    scene.version = m_lineVersion;
    return scene;
}

MapCanvas::LineLayer MapCanvas::drawLines(const LineScene &scene) {
    LineLayer layer;
    layer.origin = scene.origin;
    layer.zoom = scene.zoom;
    layer.version = scene.version;
    layer.image = QImage((scene.size * scene.dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.image.setDevicePixelRatio(scene.dpr);
    layer.image.fill(Qt::transparent);

    const double ws = TileSource::tileSize * std::exp2(scene.zoom);
    QPainter p(&layer.image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF layerWorld(scene.origin, scene.size);
    for (const ProjectedLine &line : scene.lines) {
        const double pad = line.width;
        const QRectF bounds(line.bounds.topLeft() * ws, line.bounds.bottomRight() * ws);
        if (!bounds.adjusted(-pad, -pad, pad, pad).intersects(layerWorld))
            continue;
        QPolygonF points;
        points.reserve(line.unit.size());
        for (const QPointF &u : line.unit)
            points.append(u * ws - scene.origin);
        p.setPen(QPen(line.color, line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QRectF clip = QRectF(QPointF(0, 0), scene.size).adjusted(-pad, -pad, pad, pad);
        for (const QPolygonF &run : clipLine(points, clip))
            p.drawPolyline(run);
    }
    p.end();
    return layer;
}

void MapCanvas::keepLineLayer(const QRectF &view) {
    if (m_projectedLines.isEmpty()) {
        m_lineLayer = LineLayer();
        return;
    }
    if (m_lineLayer.image.isNull() || m_lineLayer.version != m_lineVersion ||
        m_lineLayer.image.devicePixelRatio() != devicePixelRatioF()) {
        // New content is drawn at once: the map shows what it was given.
        m_lineLayer = drawLines(lineScene(view));
        ++m_layerSerial;
    } else if (m_lineLayer.zoom != m_zoom) {
        requestLineLayer(view);
    } else {
        // Drawn again ahead of need: once the view has gone sceneMargin from
        // where the layer was drawn for, so the scenes drawn while the new
        // one is on its way still lie inside this one.
        const double lead = lineMargin - sceneMargin;
        const QRectF inner =
            QRectF(m_lineLayer.origin, m_lineLayer.image.deviceIndependentSize()).adjusted(lead, lead, -lead, -lead);
        if (!inner.contains(view))
            requestLineLayer(view);
    }
}

void MapCanvas::drawLineLayer(QPainter &p, QPointF origin) {
    if (m_lineLayer.image.isNull())
        return;
    // Until the new layer is there, the one we have is moved and stretched into place.
    const double scale = std::exp2(m_zoom - m_lineLayer.zoom);
    if (scale == 1.0) {
        p.drawImage(m_lineLayer.origin - origin, m_lineLayer.image);
    } else {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(m_lineLayer.origin * scale - origin, m_lineLayer.image.deviceIndependentSize() * scale),
                    m_lineLayer.image);
        p.restore();
    }
}

void MapCanvas::requestLineLayer(const QRectF &view) {
    // One at a time; a paint after it lands asks again if the view moved on.
    if (m_lineJob)
        return;
    const LineScene scene = lineScene(view);
    const QSize pixels = (scene.size * scene.dpr).toSize();
    m_lineJobBytes = qsizetype(pixels.width()) * pixels.height() * 4;
    m_lineJob = new QFutureWatcher<LineLayer>(this);
    connect(m_lineJob, &QFutureWatcherBase::finished, this, [this] {
        LineLayer layer = m_lineJob->result();
        m_lineJob->deleteLater();
        m_lineJob = nullptr;
        m_lineJobBytes = 0;
        // Drawn from content that has changed since: of no use.
        if (layer.version != m_lineVersion)
            return;
        m_lineLayer = std::move(layer);
        // A scene that already holds every line it covers stays; one drawn
        // short of lines, or stretched from another zoom, is drawn again.
        if (!m_sceneLinesWhole) {
            ++m_layerSerial;
            requestFrame();
        }
    });
    m_lineJob->setFuture(QtConcurrent::run(&MapCanvas::drawLines, scene));
}

qsizetype MapCanvas::pictureBytes() const {
    return m_scene.sizeInBytes() + m_lineLayer.image.sizeInBytes() + m_lineJobBytes;
}

const QImage &MapCanvas::titleImage(const QString &title) {
    // `title` is what titleText() made of the marker's title when the marker
    // was set: one line, cut to what a marker shows.
    const qreal dpr = devicePixelRatioF();
    if (dpr != m_titlesDpr) { // moved to a screen of another density
        m_titles.clear();
        m_titlesDpr = dpr;
    }
    auto it = m_titles.find(title);
    if (it != m_titles.end())
        return *it;
    if (m_titles.size() >= maxTitles)
        m_titles.clear();
    // Bone on an ink halo, as map labels read over any ground. The halo's
    // cost grows with the square of the text: `title` is already cut.
    const QFont font = titleFont();
    const QFontMetricsF fm(font);
    const qreal halo = titleHalo;
    const QSizeF size = titleSize(title);
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addText(QPointF(halo + 1, halo + fm.ascent()), font, title);
    p.setPen(QPen(Theme::faded(Theme::ink, 0.85), 2 * halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.fillPath(path, Theme::bone);
    p.end();
    return *m_titles.insert(title, image);
}

void MapCanvas::drawCircles(QPainter &p, QPointF origin) {
    if (m_circles.isEmpty())
        return;
    const double ws = worldSize();
    const QRectF scene(origin, m_scene.deviceIndependentSize());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const MapCircle &c : m_circles) {
        if (!c.centre.isOnEarth() || !(c.radiusM > 0) || !std::isfinite(c.radiusM))
            continue;
        const QPointF at = WebMercator::project(c.centre) * ws;
        const double r = c.radiusM / WebMercator::metresPerUnit(c.centre.lat) * ws;
        const double edge = r + std::max<qreal>(c.strokeWidth, 0);
        if (r > 1e6 || !QRectF(at.x() - edge, at.y() - edge, 2 * edge, 2 * edge).intersects(scene))
            continue;
        p.setPen(c.strokeWidth > 0 ? QPen(c.stroke, c.strokeWidth) : QPen(Qt::NoPen));
        p.setBrush(c.fill);
        p.drawEllipse(at - origin, r, r);
    }
    p.restore();
}

void MapCanvas::drawMarkers(QPainter &p) {
    if (m_markers.isEmpty())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    if (m_pulsing) {
        static const QEasingCurve curve = pulseCurve();
        const qreal t = curve.valueForProgress(qreal(m_pulseClock.elapsed() % pulsePeriodMs) / pulsePeriodMs);
        const qreal scale = 1.0 + pulseGrowth * t;
        const qreal opacity = pulseOpacity * (1.0 - t);
        // All rings of a frame grow and fade alike: each look is drawn once
        // a frame and stamped, where drawing every ring costs each its own
        // rasterizing.
        QHash<std::pair<QRgb, qreal>, QImage> stamps;
        for (qsizetype i = 0; i < m_markers.size(); ++i) {
            const std::optional<QPointF> centre = pulseCentre(i);
            if (!centre)
                continue;
            const MapMarker &m = m_markers[i];
            const QPointF at = *centre;
            const auto look = std::make_pair(m.pulse->color.rgba(), m.pulse->diameter);
            auto stamp = stamps.constFind(look);
            if (stamp == stamps.constEnd()) {
                QColor c = m.pulse->color;
                c.setAlphaF(c.alphaF() * opacity);
                stamp = stamps.insert(look, ringStamp(c, m.pulse->diameter * scale / 2));
            }
            const QSizeF size = stamp->deviceIndependentSize();
            p.drawImage(at - QPointF(size.width() / 2, size.height() / 2), *stamp);
        }
    }
    for (const qsizetype i : std::as_const(m_drawOrder)) {
        const std::optional<MarkerPlace> &place = places()[i];
        if (!place)
            continue;
        const MapMarker &m = m_markers[i];
        if (!m.body.isNull())
            p.drawImage(place->body.topLeft(), m.body);
        if (place->chip)
            p.drawImage(place->chip->topLeft(), m.chip);
        if (place->title)
            p.drawImage(place->title->topLeft(), titleImage(m_projectedMarkers[i].title));
    }
}

QImage MapCanvas::ringStamp(const QColor &color, qreal radius) const {
    const qreal dpr = devicePixelRatioF();
    const qreal side = std::ceil(2 * radius + 2);
    QImage image((QSizeF(side, side) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(side / 2, side / 2), radius, radius);
    p.end();
    return image;
}

void MapCanvas::drawFrame(QPainter &p) {
    const qreal dpr = devicePixelRatioF();
    if (m_frame.isNull() || m_frameSize != size() || m_frame.devicePixelRatio() != dpr || m_frameOutside != m_outside) {
        // Drawn once a size: stroking the rounded edge costs more than the
        // rest of a frame.
        m_frame = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(dpr);
        m_frame.fill(Qt::transparent);
        QPainter f(&m_frame);
        f.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inside;
        inside.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        f.fillPath(outside.subtracted(inside), m_outside);
        f.setPen(QPen(Theme::line, 1));
        f.setBrush(Qt::NoBrush);
        f.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
        f.end();
        m_frameSize = size();
        m_frameOutside = m_outside;
    }
    // Only the corners and the edges have anything in them.
    const int c = int(std::ceil(cornerRadius)) + 1;
    const int edge = 2;
    const int w = width(), h = height();
    const QRect pieces[] = {
        QRect(0, 0, c, c),           QRect(w - c, 0, c, c),
        QRect(0, h - c, c, c),       QRect(w - c, h - c, c, c),
        QRect(c, 0, w - 2 * c, edge), QRect(c, h - edge, w - 2 * c, edge),
        QRect(0, c, edge, h - 2 * c), QRect(w - edge, c, edge, h - 2 * c),
    };
    for (const QRect &piece : pieces) {
        if (piece.isValid())
            p.drawImage(piece, m_frame, QRectF(QPointF(piece.topLeft()) * dpr, QSizeF(piece.size()) * dpr));
    }
}

} // namespace tovrel
