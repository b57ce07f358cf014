#pragma once

#include "farmservice/WDASetupView.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tovrel {

class FarmClient;

// The "Devices" page. For now it names itself and offers the WebDriverAgent
// setup sheet ("WDA Setup…"); the fleet itself comes with its own subsystem.
class DevicesView : public QWidget {
    Q_OBJECT
public:
    // Without a farm client there is no setup button.
    explicit DevicesView(FarmClient *farm = nullptr, QWidget *parent = nullptr);

    QPushButton *wdaSetupButton() const { return m_wdaSetup; }
    WDASetupDialog *wdaSetup() const { return m_sheet; }

    void openWDASetup();

private:
    FarmClient *m_farm;
    QPushButton *m_wdaSetup = nullptr;
    QPointer<WDASetupDialog> m_sheet;
};

} // namespace tovrel
