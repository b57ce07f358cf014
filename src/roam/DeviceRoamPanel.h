#pragma once

#include "platform/MapServices.h"
#include "roam/DeviceRoamPanelModel.h"
#include "roam/RoamTravelMode.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace tovrel {

class ElidingLabel;
class FarmClient;
class LiveDot;
class MapCanvas;
class RoamChip;
class RoamThumbstickPad;

// The full roam panel of one phone: the live GPS card, place search and
// presets, the map with its badges, route strip and stick, and the movement
// deck. Everything it shows comes from its DeviceRoamPanelModel and the farm
// client's fleet; it reads the phone's roam status whenever it comes on screen.
class DeviceRoamPanel : public QWidget {
    Q_OBJECT
public:
    // With the map services the user's preferences set up.
    DeviceRoamPanel(const QString &deviceKey, FarmClient &farm, const MapServices &services,
                    QWidget *parent = nullptr);
    DeviceRoamPanel(const QString &deviceKey, FarmClient &farm, DeviceRoamPanelModel::Ports ports,
                    std::shared_ptr<TileSource> tiles = {}, QWidget *parent = nullptr);
    ~DeviceRoamPanel() override;

    DeviceRoamPanelModel *model() const { return m_model; }
    MapCanvas *map() const { return m_map; }

    // The parts, for the window's tests.
    QLineEdit *searchField() const { return m_field; }
    QAbstractButton *clearSearchButton() const;
    QPushButton *searchButton() const { return m_search; }
    QPushButton *pinHomeButton() const { return m_pinHome; }
    QWidget *resultsBlock() const { return m_results; }
    QList<QAbstractButton *> resultButtons(const QString &id) const; // teleport, walk
    QAbstractButton *presetChip(const QString &id) const;
    QAbstractButton *modePill(RoamTravelMode mode) const;
    QSlider *speedSlider() const { return m_slider; }
    QAbstractButton *jitterChip() const;
    QAbstractButton *homeLockChip() const;
    QPushButton *startButton() const { return m_start; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *reverseButton() const { return m_reverse; }
    QPushButton *deckRestoreButton() const { return m_deckRestore; }
    QPushButton *cardRestoreButton() const { return m_cardRestore; }
    QAbstractButton *snapRouteButton() const;
    QAbstractButton *addWaypointButton() const;
    RoamThumbstickPad *pad() const { return m_pad; }
    QString cardTitleText() const;
    QString noteText() const;
    QWidget *progressBadge() const { return m_progress; }
    QString progressText() const; // "5% · Rem 480m · ETA 5m 20s", empty when hidden

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build(std::shared_ptr<TileSource> tiles);
    QWidget *buildCard();
    QWidget *buildSearch();
    QWidget *buildMap(std::shared_ptr<TileSource> tiles);
    QWidget *buildDeck();
    void refresh();
    void refreshResults();
    void refreshMap();

    DeviceRoamPanelModel *m_model;

    // Card.
    QWidget *m_card = nullptr;
    LiveDot *m_cardDot = nullptr;
    QLabel *m_cardTitle = nullptr;
    QLabel *m_cardSubtitle = nullptr;
    QPushButton *m_cardRestore = nullptr;
    QWidget *m_noteRow = nullptr;
    QLabel *m_noteSeal = nullptr;
    ElidingLabel *m_noteText = nullptr;

    // Search.
    QLineEdit *m_field = nullptr;
    RoamChip *m_clear = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_pinHome = nullptr;
    QWidget *m_results = nullptr;
    QLabel *m_resultsHeader = nullptr;
    QVBoxLayout *m_resultRows = nullptr;
    QList<RoamSearchResult> m_shownResults;
    QHash<QString, QList<QAbstractButton *>> m_resultButtons;
    QHash<QString, RoamChip *> m_chips;

    // Map.
    MapCanvas *m_map = nullptr;
    LiveDot *m_badgeDot = nullptr;
    QLabel *m_badgeText = nullptr;
    ElidingLabel *m_badgeLabel = nullptr;
    QLabel *m_badgePosition = nullptr;
    QLabel *m_badgeSpeed = nullptr;
    QLabel *m_badgeHeading = nullptr;
    QLabel *m_badgeJitter = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_progressPercent = nullptr;
    QLabel *m_progressRemaining = nullptr;
    QLabel *m_progressEta = nullptr;
    RoamChip *m_hint = nullptr;
    RoamChip *m_snap = nullptr;
    RoamChip *m_addWaypoint = nullptr;
    RoamThumbstickPad *m_pad = nullptr;

    // Deck.
    QHash<RoamTravelMode, RoamChip *> m_pills;
    QLabel *m_speedText = nullptr;
    QSlider *m_slider = nullptr;
    RoamChip *m_jitter = nullptr;
    RoamChip *m_homeLock = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_reverse = nullptr;
    QPushButton *m_deckRestore = nullptr;
};

} // namespace tovrel
