#pragma once

#include "farm/DeviceInfo.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVariantAnimation;
class QHBoxLayout;

namespace tovrel {

class ElidingLabel;
class FleetCapsule;
class FarmClient;
class MJPEGStreamRegistry;
class MJPEGView;
class MonoStat;
class PlatformBadge;
class StatusPill;

// One phone's card on the fleet page: its live screen with a state chip and
// its index, then name and status, model with roam and platform badges, and
// three counters. 314 wide. The edge follows the pointer (eased over 150 ms)
// and turns to the signal colour while an agent drives the phone; the shadow
// is drawn by the row that holds the card (see shadow()).
//
// A card holds its phone's stream only while the row says it is on screen
// (setOnScreen): a card scrolled out of its row is still "visible" to Qt.
class DeviceCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 314;
    static constexpr int previewWidth = 300;
    static constexpr qreal radius = 14;

    DeviceCard(const DeviceInfo &device, FarmClient &farm, MJPEGStreamRegistry &registry, QWidget *parent = nullptr);
    ~DeviceCard() override;

    // Changes only what differs; false (and nothing done) when `device` is
    // the one shown.
    bool setDevice(const DeviceInfo &device);
    const DeviceInfo &device() const { return m_device; }

    void setOnScreen(bool onScreen);
    bool isOnScreen() const { return m_onScreen; }

    bool isHovering() const { return m_hovering; }
    // The edge as drawn now (mid-animation included).
    QColor edgeColor() const;
    bool isGrey() const;

    MJPEGView *streamView() const { return m_stream; }
    StatusPill *pill() const { return m_pill; }
    // Shown only with a chip.
    FleetCapsule *chip() const { return m_chip; }
    QPushButton *releaseButton() const { return m_release; }
    FleetCapsule *roamBadge() const { return m_roam; }
    FleetCapsule *indexBadge() const { return m_index; }
    PlatformBadge *platformBadge() const { return m_platform; }
    QList<MonoStat *> stats() const { return m_stats; }
    QString nameText() const;
    QString modelText() const;

Q_SIGNALS:
    void clicked();
    void menuRequested(const QPoint &globalPos);
    // The preview took another shape: the card is now another height.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    class Preview;
    void apply(const DeviceInfo *before);
    void placeOverlays();
    void setHovering(bool hovering);
    void watchAspect();
    void fitPreview();

    DeviceInfo m_device;
    FarmClient &m_farm;
    bool m_onScreen = false;
    bool m_hovering = false;
    bool m_pressed = false;
    qreal m_hoverProgress = 0;
    QVariantAnimation *m_hoverAnimation;

    Preview *m_preview;
    MJPEGView *m_stream;
    QWidget *m_corners;
    QMetaObject::Connection m_aspectWatch;
    FleetCapsule *m_index;
    QWidget *m_chipBox;
    FleetCapsule *m_chip;
    QPushButton *m_release;
    ElidingLabel *m_name;
    StatusPill *m_pill;
    ElidingLabel *m_model;
    FleetCapsule *m_roam;
    QHBoxLayout *m_modelRow;
    PlatformBadge *m_platform = nullptr;
    QList<MonoStat *> m_stats;
    QHBoxLayout *m_statRow;
};

} // namespace tovrel
