#pragma once

#include "core/Fence.h"
#include "farm/DeviceInfo.h"
#include "farm/RoamOutcome.h"
#include "platform/GeoPoint.h"
#include "platform/TileSource.h"
#include "roam/FleetRoamCluster.h"
#include "roam/MapRegion.h"
#include "roam/RoamPreset.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QListView;
class QPushButton;
class QSlider;

namespace tovrel {

class FarmClient;
class FleetRoamRows;
class LiveDot;
class MapCanvas;
class RoamRefusalLine;

// The fleet's roam page: every phone on one map at its simulated position
// (phones without one on rings around the chosen cluster), the cluster pills
// and the two fleet-wide actions, a legend of the counts, and an inspector of
// one row per phone above the batch scatter card. Everything it shows comes
// from the farm client's fleet; it keeps only the view's own choices, which
// start afresh with each new map. A request the farm refuses says so where
// it was asked for (under the header's buttons, in the scatter card, in the
// phone's row) with the farm's reason, until that place sends the next one.
class FleetRoamMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr double rowSpan = 0.012;
    static constexpr double chipSpan = 0.02;
    static constexpr double minRadiusM = 100;
    static constexpr double radiusStepM = 50;
    static constexpr int radiusSteps = 48; // up to 2500 m
    static constexpr double walkSpeedKmh = 4.8;

    enum class RowAction { pin, walk, off };
    // Where a fleet-wide action was asked for: the header bar or the scatter card.
    enum class From { header, card };

    // What one inspector row shows; also the marker's words.
    struct Row {
        QString key;
        QString name;       // on one line, cut
        QString summary;    // RoamFormat::badgeSummary
        QString pill;       // "PIN", "WALK", ... or "HARDWARE"
        QString coordinate; // "40.7255, -74.0030"
        GeoPoint at;
        bool live = false;
        bool pulsing = false; // live and not paused
        bool selected = false;
        std::optional<QString> speed; // "4.8 km/h" on the marker's tag
        std::optional<QString> refusal; // the farm's "roam pin: …" for this row's last action

        bool operator==(const Row &) const = default;
    };

    FleetRoamMapView(FarmClient &farm, std::function<void(const QString &deviceKey)> onInspectDevice = {},
                     QWidget *parent = nullptr);
    // The map draws `tiles` (the map service the user set up); none: the graticule.
    FleetRoamMapView(FarmClient &farm, std::shared_ptr<TileSource> tiles,
                     std::function<void(const QString &deviceKey)> onInspectDevice = {}, QWidget *parent = nullptr);
    ~FleetRoamMapView() override;

    // Where a phone is shown: its reported position when it has both
    // coordinates, else its place on the rings around the cluster's centre,
    // turned by its index in the fleet.
    static GeoPoint coordinateForDevice(const DeviceInfo &device, int index, const FleetRoamCluster &cluster);
    static Row row(const DeviceInfo &device, int index, const FleetRoamCluster &cluster,
                   const std::optional<QString> &selectedKey);
    static bool isLive(const DeviceInfo &device);
    static double radiusForStep(int step) { return minRadiusM + radiusStepM * step; }

    // ---- the view's own state ----
    const FleetRoamCluster &activeCluster() const { return m_cluster; }
    const RoamPreset &scatterPreset() const { return m_preset; }
    double scatterRadiusM() const { return m_radiusM; }
    const std::optional<QString> &selectedPhoneKey() const { return m_selected; }
    MapRegion fleetCamera() const { return m_camera; }

    int roamingCount() const;
    int realGpsCount() const;

    // ---- what the operator does ----
    void chooseCluster(const FleetRoamCluster &cluster);
    void chooseScatterPreset(const RoamPreset &preset);
    void setScatterRadiusM(double metres);
    void clickMarker(int index);
    void clickRow(int index);
    void rowAction(int index, RowAction action);
    // The same for a row as it was shown: a click acts on the phone its row
    // showed when pressed, whatever the fleet became before the release.
    void clickRow(const Row &row);
    void rowAction(const Row &row, RowAction action);
    void scatter(From from = From::card);
    void snapAllHome(From from = From::card);

    // ---- the parts, for the tests ----
    MapCanvas *map() const { return m_map; }
    QListView *inspector() const { return m_list; }
    QAbstractButton *clusterPill(const QString &id) const;
    QAbstractButton *presetChip(const QString &id) const;
    QSlider *radiusSlider() const { return m_slider; }
    QPushButton *headerScatterButton() const { return m_headerScatter; }
    QPushButton *headerSnapButton() const { return m_headerSnap; }
    QPushButton *scatterButton() const { return m_cardScatter; }
    QPushButton *snapHomeButton() const { return m_cardSnap; }
    LiveDot *legendDot() const { return m_legendDot; }
    // What each place says of a refused request; empty when nothing.
    QString refusalText(From from) const;
    std::optional<QString> rowRefusal(const QString &deviceKey) const;
    QString legendText() const; // "2 ROAMING · 1 REAL GPS · 40.7233° N, 74.0030° W"
    QString phonesText() const;
    QString radiusText() const;
    // Where a row's pill lies in the inspector's viewport; empty when not shown.
    QRect rowActionRect(int index, RowAction action) const;

Q_SIGNALS:
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildMapArea();
    QWidget *buildInspector();
    QWidget *buildCard();
    void refresh();
    void refreshMarkers(const QList<Row> &rows);
    void moveCamera(const MapRegion &region);
    // A marker's pictures by its words, each drawn once: the dot, the tag
    // over it as its chip, where the dot goes, and the tag's live dot.
    struct Art {
        QImage image;
        QImage chip;
        QPointF anchor;
        QPointF pulseOffset;
    };
    Art markerArt(const Row &row);
    void pulseRows();
    // Waits for a request and keeps its refusal for the place that asked.
    QCoro::Task<void> report(RoamRefusalLine *line, QCoro::Task<RoamOutcome> request);
    QCoro::Task<void> reportRow(QString key, QCoro::Task<RoamOutcome> request);

    FarmClient &m_farm;
    std::function<void(const QString &)> m_onInspect;
    FleetRoamCluster m_cluster;
    RoamPreset m_preset;
    double m_radiusM = 400;
    std::optional<QString> m_selected;
    MapRegion m_camera;

    MapCanvas *m_map = nullptr;
    LiveDot *m_legendDot = nullptr;
    QLabel *m_roaming = nullptr;
    QLabel *m_real = nullptr;
    QLabel *m_centre = nullptr;
    QLabel *m_phones = nullptr;
    QLabel *m_radius = nullptr;
    QListView *m_list = nullptr;
    FleetRoamRows *m_rows = nullptr;
    QSlider *m_slider = nullptr;
    QPushButton *m_headerScatter = nullptr;
    QPushButton *m_headerSnap = nullptr;
    QPushButton *m_cardScatter = nullptr;
    QPushButton *m_cardSnap = nullptr;
    QHash<QString, QAbstractButton *> m_clusterPills;
    QHash<QString, QAbstractButton *> m_chips;
    RoamRefusalLine *m_headerRefusal = nullptr;
    RoamRefusalLine *m_cardRefusal = nullptr;
    QHash<QString, QString> m_rowRefusals; // by phone key
    // Per place a request was made from (a line, a phone's row): a request
    // makes the ones before it from there late, and every one is late once
    // the view is gone.
    std::map<const RoamRefusalLine *, Fence> m_lineReplies;
    std::map<QString, Fence> m_rowReplies;

    QHash<QString, Art> m_art;

    // One clock for every pulsing dot of the inspector.
    QTimer m_rowPulse;
    QElapsedTimer m_pulseClock;
};

} // namespace tovrel
