#pragma once

#include "platform/GeoPoint.h"
#include "platform/TileSource.h"
#include "roam/MapOverlay.h"
#include "roam/MapRegion.h"
#include "roam/MapTileLayer.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tovrel {

// The map of the roam views: a Web Mercator map with a camera of a centre and
// a zoom, straight lines, circles in metres and markers titled beneath,
// drawn over map tiles or, without a tile source, over a plain graticule.
// The operator pans by dragging and zooms with the wheel; there is no
// rotation or tilt. A press and release within the drag distance is a click.
//
// Drawing is kept cheap for a whole fleet: lines are drawn off the main
// thread into a layer a pan margin larger than the view and only moved while
// panning; the still scene (ground, tiles, lines, circles) is kept as one
// picture a smaller margin larger than the view while only the pulse rings
// move, and a changed circle is drawn again only in the ring where it
// changed; marker pictures come made by the caller and titles are drawn once
// each. What the map keeps is bounded by the view, whatever its content.
class MapCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 20;
    static constexpr qreal cornerRadius = 14;
    static constexpr qreal overlayInset = 10;
    // Points the still scene reaches past the view on every side: a pan that
    // goes no further only moves it.
    static constexpr int sceneMargin = 128;
    // Points the line layer reaches past the view on every side. It is drawn
    // again ahead of need, once a pan has gone sceneMargin from where it was
    // drawn, so the scene drawn while the new one is on its way still finds
    // every line.
    static constexpr int lineMargin = 3 * sceneMargin;

    explicit MapCanvas(QWidget *parent = nullptr);
    ~MapCanvas() override;

    // None (the default) draws the graticule; tiles that cannot be had show
    // the graticule where they would be until a later try brings them.
    void setTileSource(std::shared_ptr<TileSource> source, MapTileLayer::Timing timing = {});
    MapTileLayer *tileLayer() const { return m_tiles; }

    // ---- camera ----
    // Shows the whole region, as large as it fits, centred. Until the
    // operator moves the map, a new size fits the same region again. A
    // region round a place off the world (or of spans that are no numbers)
    // is ignored.
    void setRegion(const MapRegion &region);
    // What is on screen now.
    MapRegion region() const;
    GeoPoint centre() const;
    double zoom() const { return m_zoom; }
    void setCamera(GeoPoint centre, double zoom);
    // Moves the view by a distance in points, as a drag does, and reports it.
    void panBy(QPointF points);

    // ---- content ----
    // Each replaces what was there; setting the same content again costs nothing.
    void setPolylines(const QList<MapPolyline> &lines);
    void setCircles(const QList<MapCircle> &circles);
    void setMarkers(const QList<MapMarker> &markers);
    const QList<MapPolyline> &polylines() const { return m_lines; }
    const QList<MapCircle> &circles() const { return m_circles; }
    const QList<MapMarker> &markers() const { return m_markers; }

    // The place under a point of the widget; none beyond the edges of the world.
    std::optional<GeoPoint> coordinateAt(QPointF point) const;
    // Where a place is drawn; none for a place that is not on Earth.
    std::optional<QPointF> pointFor(GeoPoint at) const;
    // The topmost clickable marker under a point (its body, or its chip where
    // that is shown); empty when none.
    QString markerAt(QPointF point) const;

    // Where marker i is drawn now, in the widget's points: its body, and its
    // chip and title where they do not give way. None for a marker that is
    // off Earth or far off the view.
    struct MarkerPlace {
        QRectF body;
        std::optional<QRectF> chip;
        std::optional<QRectF> title;
    };
    std::optional<MarkerPlace> markerPlace(qsizetype i) const;

    // A marker's title as it is drawn: on one line and cut to what a marker
    // can show, before anything is measured or stroked.
    static QString titleText(const QString &title);

    // Pulse rings stand still (are not drawn) while motion is reduced.
    void setReduceMotion(bool reduce);
    bool reduceMotion() const { return m_reduceMotion; }
    bool isPulsing() const { return m_pulsing; }

    // A widget floated over a corner of the map, overlayInset from its edges,
    // at its preferred size. The map owns it.
    void setOverlay(Qt::Corner corner, QWidget *widget);
    QWidget *overlay(Qt::Corner corner) const;

    // The colour drawn outside the rounded corners: what the map sits on.
    void setOutsideColor(const QColor &color);

    // Bytes of the pictures the map keeps between frames: the still scene,
    // the line layer and one being drawn off the main thread.
    qsizetype pictureBytes() const;

    QSize sizeHint() const override { return QSize(480, 280); }
    QSize minimumSizeHint() const override { return QSize(160, 120); }

Q_SIGNALS:
    void clicked(tovrel::GeoPoint at);
    void markerClicked(const QString &id);
    // Only the operator's pans and zooms; setRegion and setCamera are silent.
    void regionChanged(const tovrel::MapRegion &region);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ProjectedLine {
        QList<QPointF> unit; // on the unit world square
        QRectF bounds;
        QColor color;
        qreal width;
    };
    struct ProjectedMarker {
        QPointF unit;
        bool shown; // on Earth
        QString title; // as drawn: see titleText
        QSizeF titleSize;
    };
    // What the line layer is drawn from: plain values, so a worker thread
    // can draw it while the operator pans or zooms.
    struct LineScene {
        QList<ProjectedLine> lines;
        double zoom = 0;
        QPointF origin; // world points of the layer's top-left corner
        QSizeF size;
        qreal dpr = 1;
        quint64 version = 0;
    };
    // The lines at one zoom, larger than the view by lineMargin.
    struct LineLayer {
        QImage image;
        QPointF origin;
        double zoom = -1;
        quint64 version = 0;
    };
    struct SceneKey {
        double zoom = -1;
        QSize size;
        qreal dpr = 0;
        quint64 lineVersion = 0;
        quint64 tileVersion = 0;
        quint64 layerSerial = 0;
        bool operator==(const SceneKey &) const = default;
    };

    double worldSize() const; // points across the whole world at this zoom
    QPointF viewCentre() const { return QPointF(width() / 2.0, height() / 2.0); }
    QPointF toView(QPointF unit) const;
    void fitRegion();
    void moveTo(QPointF centre, double zoom, bool byOperator);
    void layOutOverlays();
    void syncPulse();
    // Where marker i's pulse ring is drawn, when it is drawn at all.
    std::optional<QPointF> pulseCentre(qsizetype i) const;
    // Where the rings may draw in this frame or the next, in the widget's points.
    QRegion pulseRegion() const;
    // `dirty`: the part of the widget that changed; empty: all of it.
    void requestFrame(const QRegion &dirty = QRegion());
    void onFrame();
    SceneKey sceneKey() const;

    QPointF viewTopLeft() const; // world points of the view's top-left corner
    // Where the scene's corner lands in the view: on a whole point.
    QPoint scenePosition(QPointF topLeft) const;
    struct TileSpan {
        int zoom = 0;
        double side = 0; // points per tile
        int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    };
    TileSpan tileSpan(const QRectF &area) const; // area in world points

    // The scene at m_sceneOrigin; only `part` of it (scene points) when given.
    void drawScene(const QRegion &part = QRegion());
    // Where circles changed, in the scene's points.
    QRegion circleChange(const QList<MapCircle> &before, const QList<MapCircle> &after) const;
    void drawBase(QPainter &p, QPointF origin, QSizeF size);
    void drawGraticule(QPainter &p, const QRectF &world, QPointF origin);
    void drawTiles(QPainter &p, QPointF origin, QSizeF size);
    void wantTiles(const QRectF &view);
    LineScene lineScene(const QRectF &view) const;
    static LineLayer drawLines(const LineScene &scene);
    void keepLineLayer(const QRectF &view);
    void drawLineLayer(QPainter &p, QPointF origin);
    void requestLineLayer(const QRectF &view);
    void drawCircles(QPainter &p, QPointF origin);
    // Every marker's place, the labels of the markers drawn last placed
    // first; kept until the camera, the size, the markers or the overlays change.
    const QList<std::optional<MarkerPlace>> &places() const;
    void placesChanged() { m_places.reset(); }
    void drawMarkers(QPainter &p);
    QImage ringStamp(const QColor &color, qreal radius) const;
    void drawFrame(QPainter &p);
    const QImage &titleImage(const QString &title);

    QPointF m_centre{0.5, 0.5}; // on the unit world square
    double m_zoom = 3;
    std::optional<MapRegion> m_fit;

    QList<MapPolyline> m_lines;
    QList<MapCircle> m_circles;
    QList<MapMarker> m_markers;
    QList<ProjectedLine> m_projectedLines;
    QList<ProjectedMarker> m_projectedMarkers;
    // The markers from the bottom up: in list order, the raised ones last.
    QList<qsizetype> m_drawOrder;
    mutable std::optional<QList<std::optional<MarkerPlace>>> m_places;
    quint64 m_lineVersion = 1;

    MapTileLayer *m_tiles = nullptr;
    quint64 m_tileVersion = 0;

    LineLayer m_lineLayer;
    quint64 m_layerSerial = 0; // a new layer the scene lacks redraws it
    QFutureWatcher<LineLayer> *m_lineJob = nullptr;
    qsizetype m_lineJobBytes = 0;
    // Ground, tiles, lines and circles, larger than the view by sceneMargin
    // on every side, its corner at m_sceneOrigin (whole world points): a pan
    // moves it, and it is drawn again only when it no longer covers the view
    // or something drawn in it changed (circles only where they changed).
    QImage m_scene;
    // The scene holds every line it covers, at this zoom: a layer that lands
    // later has nothing to add to it.
    bool m_sceneLinesWhole = true;
    QPointF m_sceneOrigin;
    SceneKey m_sceneKey;

    QHash<QString, QImage> m_titles;
    qreal m_titlesDpr = 0;

    // The least time between two paints: a frame of a 60 Hz screen, in whole
    // milliseconds as timers count them.
    static constexpr int frameMs = 16;
    // Ticks once a frame while anything moves; see requestFrame.
    QTimer m_frameTimer;
    bool m_frameDirty = false;
    QRegion m_frameRegion; // what the next tick paints, unless it paints all
    bool m_pulsing = false;
    // Ticks while rings pulse, at the rate their largest ring needs (see
    // syncPulse); each tick asks for a frame of the rings' squares alone.
    QTimer m_pulseTimer;
    QElapsedTimer m_pulseClock;
    bool m_reduceMotion = false;

    QPointer<QWidget> m_overlays[4];
    QColor m_outside;
    QImage m_frame; // the rounded edge and what is outside it
    QSize m_frameSize;
    QColor m_frameOutside;

    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
};

} // namespace tovrel
