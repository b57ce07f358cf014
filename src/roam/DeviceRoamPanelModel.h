#pragma once

#include "core/Fence.h"
#include "farm/DeviceInfo.h"
#include "farm/RoamFormat.h"
#include "farm/RoamOutcome.h"
#include "farm/RoamSearchResult.h"
#include "farm/RoamStatus.h"
#include "platform/Directions.h"
#include "platform/GeoPoint.h"
#include "platform/PlaceSearch.h"
#include "roam/MapRegion.h"
#include "roam/RoamPreset.h"
#include "roam/RoamTravelMode.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tovrel {

class FarmClient;
class RoamJoystickSender;
class Sleeper;

// One outcome line of the roam panel. A request that went through reads
// "✓ …" under the seal; one that failed shows the failure line itself
// ("roam pin: " and the reason), drawn as a failure, as is a search that
// found no place.
struct RoamNote {
    QString text;
    bool failed = false;

    bool operator==(const RoamNote &) const = default;
};

// The per-phone roam panel without its widgets: the chosen place, mode, speed,
// the route's ends and points, the camera, the stick and the outcome note;
// what the status card, the map's badges, the route strip and the control
// deck say; and every action, each sending its request through the farm
// client. Main thread only.
//
// Actions change the panel at once and run their request as a task of their
// own that nothing keeps or cancels: the request goes on even when the panel
// goes away. Each takes what it sends (the phone, the mode, the switches, the
// label) when it is asked for, and writes back (the note, the route) only
// while the panel still shows that phone. The status read and the debounced
// map search are fenced, so an answer that was overtaken, or that comes
// after the panel went, is dropped. A street route waiting for its
// directions gives way only to a newer action on its phone.
class DeviceRoamPanelModel : public QObject {
    Q_OBJECT
public:
    using Coordinate = RoamFormat::CoordinatePair;

    struct Ports {
        std::shared_ptr<PlaceSearch> places;    // none: catalogue hits only
        std::shared_ptr<Directions> directions; // none: the fallback curve
        Sleeper *sleeper = nullptr;             // none: real time
        RoamJoystickSender *joystick = nullptr; // none: the farm's own sender
    };

    enum class Tone { ash, amber, phosphor };

    struct ProgressBadge {
        QString percent;   // "5%"
        QString remaining; // "Rem 480m"
        QString eta;       // "ETA 5m 20s"
        bool operator==(const ProgressBadge &) const = default;
    };

    static constexpr std::chrono::milliseconds searchDelay{250};
    static constexpr int maxResults = 6;
    static constexpr double placeSpan = 0.012;
    static constexpr double walkSpan = 0.018;
    static constexpr double targetOffsetLat = 0.0032;
    static constexpr double targetOffsetLon = 0.0038;
    static constexpr double loopStep = 0.0014;
    static constexpr double loopTurn = 1.1;
    static constexpr double minSpeedKmh = 1;
    static constexpr double maxSpeedKmh = 110;

    DeviceRoamPanelModel(QString deviceKey, FarmClient &farm, Ports ports, QObject *parent = nullptr);
    ~DeviceRoamPanelModel() override;

    FarmClient &farm() const { return m_farm; }
    const QString &deviceKey() const { return m_deviceKey; }
    // Another phone: its status is read in.
    void setDeviceKey(const QString &key);
    // The panel came on screen: reads the phone's roam status, and takes it
    // in unless it went stale meanwhile (another phone shown, the panel gone,
    // or a request for the phone sent or answered while the read was out,
    // whose place it would take back). The read, for whoever waits on it.
    QCoro::Task<void> appeared();
    // It left: a status read still out is dropped.
    void disappeared();

    // ---- state ----
    const QString &roamQuery() const { return m_roamQuery; }
    const RoamPreset &selectedPreset() const { return m_selectedPreset; }
    RoamTravelMode selectedMode() const { return m_selectedMode; }
    const std::optional<QString> &customPlaceLabel() const { return m_customPlaceLabel; }
    const QList<RoamSearchResult> &roamSearchResults() const { return m_results; }
    double speedKmh() const { return m_speedKmh; }
    bool jitterEnabled() const { return m_jitterEnabled; }
    bool homeLockEnabled() const { return m_homeLockEnabled; }
    const QString &gcj02Mode() const { return m_gcj02Mode; }
    GeoPoint startPoint() const { return m_start; }
    GeoPoint targetPoint() const { return m_target; }
    const QList<Coordinate> &routeCoords() const { return m_routeCoords; }
    const MapRegion &cameraRegion() const { return m_camera; }
    double stickHeadingDeg() const { return m_stickHeadingDeg; }
    double stickSpeedKmh() const { return m_stickSpeedKmh; }
    const std::optional<RoamNote> &statusNote() const { return m_statusNote; }

    // ---- derived ----
    std::optional<DeviceInfo> currentDevice() const;
    std::optional<RoamStatus> roam() const;
    // The custom label when not empty, else the phone's roam label when not
    // empty, else the preset's title.
    QString activeLabel() const;
    // The active label as the card and the badge show it: one line, cut.
    QString shownLabel() const;
    // Simulated: a roam state that is active and not "off".
    bool isLive() const;
    // A route runs: live and neither "off" nor "pin"; paused or not.
    bool isRouteRunning() const;
    // The reported position, each coordinate falling back on the start's.
    GeoPoint shownPosition() const;
    QString phoneName() const;

    // The status card.
    Tone cardTone() const;
    bool cardPulses() const;
    QString cardTitle() const;
    QString cardSubtitle() const;
    bool showsRestore() const { return isLive(); }

    // The search bar.
    QString resultsHeader() const;
    // Drawn selected only while no custom label is set.
    bool isChipSelected(const RoamPreset &preset) const;

    // The map's badges.
    QString badgeText() const;
    Tone badgeTone() const;
    bool badgePulses() const;
    QString badgePosition() const;
    QString badgeSpeed() const;
    QString badgeHeading() const;
    std::optional<ProgressBadge> progressBadge() const;
    // The stick's top speed follows the panel's: never below 6 km/h.
    double stickTopSpeed() const;

    // The route strip.
    QString stripHint() const;
    bool showsSnapRoute() const;
    bool showsAddWaypoint() const;
    QString addWaypointText() const;

    // The control deck.
    QString startLabel() const;
    QString startIcon() const;
    bool showsPauseAndReverse() const;
    // What the Pause/Resume button acts on: the phone's reported state.
    bool deckPaused() const;
    QString speedText() const;

    // ---- actions ----
    // The search field's text changed: catalogue hits at once, the map
    // search 250 ms after the last change.
    void setRoamQuery(const QString &text);
    void clearSearch();
    void dismissResults();
    // The merged catalogue and map hits for a query. `ticket`: the change of
    // the query it belongs to; an answer that arrives after a newer change
    // is dropped.
    QCoro::Task<void> updateLiveSearch(QString query, std::optional<Fence::Ticket> ticket = std::nullopt);
    // Return or "Search": typed coordinates pin there, a name teleports to
    // its first hit.
    QCoro::Task<void> performCoordinateOrPlaceLookup();
    QCoro::Task<void> selectSearchResultPin(RoamSearchResult hit);
    QCoro::Task<void> selectSearchResultWalk(RoamSearchResult hit);
    QCoro::Task<void> selectPreset(RoamPreset preset);
    QCoro::Task<void> pinHome();

    // Plans the street route from A to B (or the four-point curve when there
    // is none), keeps it as the route and sends it with the mode, speed and
    // jitter set when it was asked for. Once started it is sent whatever
    // becomes of the panel (it closes, or shows another phone), the points
    // and the note landing only while the panel shows that phone. A newer
    // route, pin, home or restore of the same phone, from any view, makes a
    // directions answer still out stale: it is dropped and its route never sent.
    QCoro::Task<void> computeStreetRouteAndDispatch(std::optional<QString> customLabel = std::nullopt);
    // A drawn route's next point, 0.0014° on from the last, turning 1.1 rad
    // per point; it becomes B. Sends nothing.
    void appendLoopWaypoint();
    QCoro::Task<void> handleMapClick(GeoPoint at);

    QCoro::Task<void> chooseMode(RoamTravelMode mode);
    QCoro::Task<void> start();
    void setSpeedKmh(double kmh);
    void toggleJitter();
    QCoro::Task<void> toggleHomeLock();
    QCoro::Task<void> pauseOrResume();
    QCoro::Task<void> reverse();
    QCoro::Task<void> restore();

    // The operator moved the map.
    void setCameraFromMap(const MapRegion &region);
    // One change of a stick drag: kept and sent.
    void stickMoved(double headingDeg, double speedKmh);
    // The stick let go: the speed is 0 again, nothing is sent.
    void stickReleased();

    // Copies a phone's reported roam state into the panel.
    void syncFromRoamStatus(const RoamStatus &status);

    // The drawn route's next point: 0.0014° from its last point (from B when
    // it has none), turned 1.1 rad further for every point it has.
    static Coordinate nextLoopWaypoint(const QList<Coordinate> &route, GeoPoint target);
    // The fallback route: A, two points along a gentle curve, B.
    static QList<Coordinate> fallbackCurve(GeoPoint a, GeoPoint b);
    // A map search hit as the results list shows it.
    static RoamSearchResult hitFromPlace(const Place &place, const QString &query);

Q_SIGNALS:
    // Anything the panel shows has changed.
    void changed();
    // An action moved the camera; the map shows this region.
    void cameraMoved(const tovrel::MapRegion &region);

private:
    QCoro::Task<void> readStatus();
    QCoro::Task<void> debouncedSearch(QString query, Fence::Ticket ticket);
    // The catalogue's hits for a query, then the map search's new ones, six
    // at most. Reads nothing of the panel once it has asked.
    static QCoro::Task<QList<RoamSearchResult>> mergedHits(QString query, std::shared_ptr<PlaceSearch> places);
    QCoro::Task<void> dispatch(RoamTravelMode mode);
    QCoro::Task<void> teleportToStart();
    // A pin for this phone with the panel's jitter and gcj02 setting.
    QCoro::Task<RoamOutcome> sendPin(double lat, double lon, QString label);
    GeoPoint homePosition() const;
    void setNote(const RoamOutcome &outcome, const QString &done);
    void setNote(RoamNote note);
    void setResults(QList<RoamSearchResult> results);
    void moveCamera(GeoPoint centre, double span);
    void notify();

    QString m_deviceKey;
    FarmClient &m_farm;
    Ports m_ports;

    QString m_roamQuery;
    RoamPreset m_selectedPreset;
    RoamTravelMode m_selectedMode = RoamTravelMode::pin;
    std::optional<QString> m_customPlaceLabel;
    QList<RoamSearchResult> m_results;
    double m_speedKmh = 4.8;
    bool m_jitterEnabled = true;
    bool m_homeLockEnabled = true;
    QString m_gcj02Mode = QStringLiteral("auto");
    GeoPoint m_start{40.7233, -74.0030};
    GeoPoint m_target{40.7268, -73.9982};
    QList<Coordinate> m_routeCoords;
    MapRegion m_camera{GeoPoint{40.7248, -74.0008}, placeSpan, placeSpan};
    double m_stickHeadingDeg = 38;
    double m_stickSpeedKmh = 0;
    std::optional<RoamNote> m_statusNote;

    // Late once another phone is shown or the panel is gone: the notes of
    // what was asked before are no longer this panel's to write.
    Fence m_phoneFence;
    Fence m_readFence;
    Fence m_searchFence;
};

} // namespace tovrel
