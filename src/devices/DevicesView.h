#pragma once

#include "farmservice/WDASetupView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace tovrel {

class FarmClient;
class PortalSetupCallout;

// The "Devices" page. For now it names itself under the owner-setup callout
// and offers the WebDriverAgent setup sheet ("WDA Setup…") and the "Roam Map"
// toggle, which puts the fleet roam map in the page's place; the fleet itself
// comes with its own subsystem.
class DevicesView : public QWidget {
    Q_OBJECT
public:
    using RoamMapFactory = std::function<QWidget *(QWidget *parent)>;

    // Without a farm client there is no setup button; without a map factory
    // no "Roam Map" toggle.
    explicit DevicesView(FarmClient *farm = nullptr, RoamMapFactory roamMap = {}, QWidget *parent = nullptr);

    QPushButton *wdaSetupButton() const { return m_wdaSetup; }
    QPushButton *roamMapToggle() const { return m_roamToggle; }
    // The roam map while it shows, else none.
    QWidget *roamMap() const { return m_roamMap; }
    void toggleRoamMap();
    WDASetupDialog *wdaSetup() const { return m_sheet; }
    // The callout, while the farm's portal has no owner; null otherwise.
    PortalSetupCallout *callout() const { return m_calloutBox->isHidden() ? nullptr : m_callout; }

    void openWDASetup();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void wordRoamToggle();
    // The fleet page's owner-setup check, made each time the page is shown.
    void checkOwnerSetup();

    FarmClient *m_farm;
    QPushButton *m_wdaSetup = nullptr;
    QPointer<WDASetupDialog> m_sheet;
    QWidget *m_calloutBox = nullptr;
    PortalSetupCallout *m_callout = nullptr;
    RoamMapFactory m_makeRoamMap;
    QPushButton *m_roamToggle = nullptr;
    QWidget *m_grid = nullptr;
    QPointer<QWidget> m_roamMap;
};

} // namespace tovrel
