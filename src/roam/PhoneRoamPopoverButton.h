#pragma once

#include "core/Fence.h"
#include "farm/DeviceInfo.h"
#include "farm/RoamOutcome.h"
#include "farm/RoamSearchResult.h"
#include "platform/GeoPoint.h"
#include "platform/TileSource.h"
#include "roam/MapRegion.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tovrel {

class ElidingLabel;
class FarmClient;
class LiveDot;
class MapCanvas;
class PhoneRoamPopover;
class RoamChip;
class RoamRefusalLine;
struct RoamPreset;
class RoamThumbstickPad;

// The GPS button of a phone window's header: it reads whether the phone is on
// its real position or a simulated one, and opens the quick roam popover of
// that phone. The window makes it once and hands it each new poll of the
// phone, so an open popover stays open while the phone moves, and what the
// operator typed, found, panned and steered there lasts as long as the
// button: closing and reopening the popover keeps it. A request the farm
// refuses says so in the popover, with the farm's reason, until the next one
// is sent.
class PhoneRoamPopoverButton : public QAbstractButton {
    Q_OBJECT
public:
    // Where the mini map starts, and the fallback of a phone without a position.
    static constexpr double homeLat = 40.7233;
    static constexpr double homeLon = -74.003;
    static constexpr double initialSpan = 0.015;
    static constexpr double placeSpan = 0.014;
    static constexpr double stickTopSpeedKmh = 12;

    PhoneRoamPopoverButton(const DeviceInfo &device, FarmClient &farm, QWidget *parent = nullptr);
    // The mini map draws `tiles` (the map service the user set up); none: the graticule.
    PhoneRoamPopoverButton(const DeviceInfo &device, FarmClient &farm, std::shared_ptr<TileSource> tiles,
                           QWidget *parent = nullptr);
    ~PhoneRoamPopoverButton() override;

    void setDevice(const DeviceInfo &device);
    const DeviceInfo &device() const { return m_device; }

    // ---- what the phone shows ----
    // Simulated: a roam state that is active and not "off".
    bool isLive() const;
    // Paused, live or not.
    bool isPaused() const;
    // The phone's reported position, each coordinate falling back on its own.
    GeoPoint shownPosition() const;
    QString summary() const; // "Real GPS", "Pin · SoHo · NYC", ...
    QString pillText() const; // "REAL GPS", "WALK", ...
    QString pauseVerb() const; // "pause" or "resume"

    // ---- the view's own values ----
    bool isPopoverVisible() const;
    void setPopoverVisible(bool visible);
    const QString &miniQuery() const { return m_miniQuery; }
    void setMiniQuery(const QString &query);
    const QList<RoamSearchResult> &miniSearchResults() const { return m_miniSearchResults; }
    const MapRegion &miniCamera() const { return m_miniCamera; }
    void setMiniCamera(const MapRegion &camera);
    double miniHeading() const { return m_miniHeading; }
    double miniSpeed() const { return m_miniSpeed; }
    void setMiniHeading(double headingDeg) { m_miniHeading = headingDeg; }
    void setMiniSpeed(double speedKmh) { m_miniSpeed = speedKmh; }
    // The failure line of the last request the farm refused ("roam pin: …"),
    // until another request is sent.
    const std::optional<QString> &refusal() const { return m_refusal; }
    const std::shared_ptr<TileSource> &tiles() const { return m_tiles; }

    // ---- actions; each sends at most one request and waits for nothing ----
    void submitQuery(); // Return: the first hit, if any
    void clearQuery();
    void teleportPopoverResult(const RoamSearchResult &hit);
    void pinPreset(const RoamPreset &preset);
    void pinAt(GeoPoint at);
    void walkRoute();
    void pauseOrResume();
    void restoreGps();
    void steer(double headingDeg, double speedKmh);

    // The popover, made on first opening; none before.
    PhoneRoamPopover *popover() const { return m_popover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whether the summary is cut at the button's width now.
    bool isSummaryCut() const;

Q_SIGNALS:
    // The phone, the query, the hits or the camera changed.
    void changed();
    void miniCameraMoved(const tovrel::MapRegion &camera);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sendPin(double lat, double lon, const QString &label);
    // Waits for a request the popover sent and keeps its refusal, if any.
    QCoro::Task<void> report(QCoro::Task<RoamOutcome> request);
    void setRefusal(const std::optional<QString> &line);
    void refresh();
    void refreshToolTip();

    DeviceInfo m_device;
    FarmClient &m_farm;
    std::shared_ptr<TileSource> m_tiles;
    std::optional<QString> m_refusal;
    // Late once a newer request is made, or the button is gone.
    Fence m_replies;
    QString m_miniQuery;
    QList<RoamSearchResult> m_miniSearchResults;
    MapRegion m_miniCamera;
    double m_miniHeading = 45;
    double m_miniSpeed = 4.8;
    LiveDot *m_dot = nullptr;
    QPointer<PhoneRoamPopover> m_popover;
};

// The popover's content in a frame of its own: a popup under the button (above
// it when the screen has no room below), closed by a click outside or Esc.
// What does not fit the fixed frame scrolls inside it.
class PhoneRoamPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int frameWidth = 315;
    static constexpr int frameHeight = 430;

    explicit PhoneRoamPopover(PhoneRoamPopoverButton &button);

    // Places the frame by the button on its screen.
    void placeBy(const QWidget *anchor);

    // The parts, for the tests.
    QString titleText() const;
    QString coordsText() const;
    QString pillText() const;
    RoamRefusalLine *refusalLine() const { return m_refusal; }
    QLineEdit *searchField() const { return m_field; }
    RoamChip *clearButton() const { return m_clear; }
    QList<QAbstractButton *> hitRows() const { return m_hitRows; }
    QAbstractButton *presetChip(const QString &id) const;
    MapCanvas *map() const { return m_map; }
    RoamThumbstickPad *pad() const { return m_pad; }
    QPushButton *walkButton() const { return m_walk; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *restoreButton() const { return m_restore; }
    QScrollArea *scrollArea() const { return m_scroll; }

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void refreshHits();

    PhoneRoamPopoverButton &m_button;
    QScrollArea *m_scroll = nullptr;
    ElidingLabel *m_title = nullptr;
    QLabel *m_coords = nullptr;
    RoamChip *m_pill = nullptr;
    RoamRefusalLine *m_refusal = nullptr;
    QLineEdit *m_field = nullptr;
    RoamChip *m_clear = nullptr;
    QWidget *m_hits = nullptr;
    QVBoxLayout *m_hitLayout = nullptr;
    QList<QAbstractButton *> m_hitRows;
    QList<RoamSearchResult> m_shownHits;
    QList<RoamChip *> m_chips;
    MapCanvas *m_map = nullptr;
    RoamThumbstickPad *m_pad = nullptr;
    QPushButton *m_walk = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_restore = nullptr;
};

} // namespace tovrel
