#pragma once

#include "farmservice/WDASetupView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace tovrel {

class FarmClient;

// The "Devices" page. For now it names itself and offers the WebDriverAgent
// setup sheet ("WDA Setup…") and the "Roam Map" toggle, which puts the fleet
// roam map in the page's place; the fleet itself comes with its own subsystem.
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

    void openWDASetup();

private:
    void wordRoamToggle();

    FarmClient *m_farm;
    QPushButton *m_wdaSetup = nullptr;
    QPointer<WDASetupDialog> m_sheet;
    RoamMapFactory m_makeRoamMap;
    QPushButton *m_roamToggle = nullptr;
    QWidget *m_grid = nullptr;
    QPointer<QWidget> m_roamMap;
};

} // namespace tovrel
