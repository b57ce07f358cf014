#pragma once

#include "farmservice/WDASetupView.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tovrel {

class FarmClient;
class PortalSetupCallout;

// The "Devices" page. For now it names itself under the owner-setup callout
// and offers the WebDriverAgent setup sheet ("WDA Setup…"); the fleet itself
// comes with its own subsystem.
class DevicesView : public QWidget {
    Q_OBJECT
public:
    // Without a farm client there is no setup button.
    explicit DevicesView(FarmClient *farm = nullptr, QWidget *parent = nullptr);

    QPushButton *wdaSetupButton() const { return m_wdaSetup; }
    WDASetupDialog *wdaSetup() const { return m_sheet; }
    // The callout, while the farm's portal has no owner; null otherwise.
    PortalSetupCallout *callout() const { return m_calloutBox->isHidden() ? nullptr : m_callout; }

    void openWDASetup();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The fleet page's owner-setup check, made each time the page is shown.
    void checkOwnerSetup();

    FarmClient *m_farm;
    QPushButton *m_wdaSetup = nullptr;
    QPointer<WDASetupDialog> m_sheet;
    QWidget *m_calloutBox = nullptr;
    PortalSetupCallout *m_callout = nullptr;
};

} // namespace tovrel
