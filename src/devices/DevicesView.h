#pragma once

#include "devices/DeviceDetailView.h"
#include "devices/EnrollView.h"
#include "farmviews/DisconnectedBanner.h"
#include "farm/DeviceInfo.h"
#include "screens/PhoneWindowViews.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolBar;

namespace tovrel {

class DeviceDetailDialog;
class DeviceRow;
class EmptyDevicesView;
class EnrollDialog;
class FarmClient;
class MJPEGStreamRegistry;
class NeedsHumanBanner;
class PortalSetupCallout;
class UnreadableFleetNotice;

// The fleet page, the application's home: every phone as a live card in a
// "PHONES" and an "IPADS" row, the farm banners above, a toolbar to pop out
// every phone, switch to the fleet roam map and add a device. A click on a
// card opens the phone's window; a right click gives its actions menu, whose
// "Inspect Details Sheet…" opens the detail sheet. Holds no farm data of its
// own: it follows the farm client's fleet, connection and error. A farm that
// answers with a phone list this app cannot read, beside a job list it can,
// is neither unreachable nor empty: the page says the list could not be
// read, over the phones of the last list that could, or in place of the
// empty fleet.
class DevicesView : public QWidget {
    Q_OBJECT
public:
    struct Ports {
        std::function<void(const QString &key)> openPhone;
        // The fleet roam map, made when the operator switches to it; none
        // shows a plain stand-in.
        std::function<QWidget *(std::function<void(const QString &deviceKey)> onInspectDevice, QWidget *parent)>
            fleetRoamMap;
        // The owner-setup callout and whether it shows; either missing
        // leaves its place empty.
        std::function<PortalSetupCallout *(QWidget *parent)> ownerCallout;
        std::function<bool()> ownerSetupNeeded;
        // What the detail sheet embeds: the phone window's views.
        PhoneWindowViews detailViews;
        DisconnectedBanner::Ports banner = DisconnectedBanner::Ports::live();
        EnrollModel::Ports enroll = EnrollModel::Ports::live();
        MJPEGStreamRegistry *registry = nullptr; // none: the shared one

        // The installed farm's owner setup and callout; no roam map.
        static Ports live();
    };

    explicit DevicesView(FarmClient &farm, QWidget *parent = nullptr);
    DevicesView(FarmClient &farm, Ports ports, QWidget *parent = nullptr);
    ~DevicesView() override;

    void popOutAll();
    void setShowRoamMap(bool show);
    bool showsRoamMap() const { return m_showRoamMap; }
    void openEnroll();
    void inspect(const QString &key);

    QToolBar *toolBar() const { return m_toolBar; }
    QAction *popOutAllAction() const { return m_popOutAction; }
    QAction *roamMapAction() const { return m_roamAction; }
    QAction *addDeviceAction() const { return m_addAction; }
    QPushButton *popOutAllButton() const { return m_popOutButton; }
    DeviceRow *phoneRow() const { return m_phones; }
    DeviceRow *ipadRow() const { return m_ipads; }
    QScrollArea *scrollArea() const { return m_scroll; }
    DisconnectedBanner *disconnectedBanner() const { return m_banner; }
    QWidget *bannerBox() const { return m_bannerBox; }
    // Shown while the phones of an older list stand in for one that could
    // not be read.
    UnreadableFleetNotice *unreadableNotice() const { return m_unreadable; }
    QWidget *calloutBox() const { return m_calloutBox; }
    // The owner-setup callout while it shows, else none.
    PortalSetupCallout *callout() const { return m_calloutBox->isHidden() ? nullptr : m_callout; }
    NeedsHumanBanner *needsHumanBanner() const { return m_needsHuman; }
    EmptyDevicesView *emptyView() const { return m_empty; }
    QWidget *roamMap() const { return m_roamMap; }
    QWidget *currentContent() const;
    QWidget *gridContent() const { return m_grid; }
    DeviceDetailDialog *detailSheet() const { return m_detail; }
    EnrollDialog *enrollSheet() const { return m_enroll; }
    // The card's actions menu as a right click shows it.
    QMenu *actionsMenu(const QString &key);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshCallout();
    void openPhone(const QString &key);

    FarmClient &m_farm;
    Ports m_ports;
    MJPEGStreamRegistry &m_registry;
    bool m_showRoamMap = false;
    QList<DeviceInfo> m_blocked;

    QToolBar *m_toolBar;
    QAction *m_popOutAction;
    QAction *m_roamAction;
    QAction *m_addAction;
    QWidget *m_calloutBox;
    PortalSetupCallout *m_callout = nullptr;
    QWidget *m_bannerBox;
    DisconnectedBanner *m_banner;
    QWidget *m_unreadableBox;
    UnreadableFleetNotice *m_unreadable;
    QStackedWidget *m_stack;
    QWidget *m_grid;
    QPushButton *m_popOutButton;
    QScrollArea *m_scroll;
    QWidget *m_needsHumanBox;
    NeedsHumanBanner *m_needsHuman = nullptr;
    DeviceRow *m_phones;
    DeviceRow *m_ipads;
    QWidget *m_emptyBox;
    EmptyDevicesView *m_empty;
    QWidget *m_roamBox;
    QPointer<QWidget> m_roamMap;
    QPointer<DeviceDetailDialog> m_detail;
    QPointer<EnrollDialog> m_enroll;
};

} // namespace tovrel
