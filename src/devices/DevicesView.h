#pragma once

#include <QWidget>

namespace tovrel {

class PortalSetupCallout;

// The "Devices" page. For now it names itself under the owner-setup callout;
// the fleet itself comes with its own subsystem.
class DevicesView : public QWidget {
    Q_OBJECT
public:
    explicit DevicesView(QWidget *parent = nullptr);

    // The callout, while the farm's portal has no owner; null otherwise.
    PortalSetupCallout *callout() const { return m_calloutBox->isHidden() ? nullptr : m_callout; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The fleet page's owner-setup check, made each time the page is shown.
    void checkOwnerSetup();

    QWidget *m_calloutBox = nullptr;
    PortalSetupCallout *m_callout = nullptr;
};

} // namespace tovrel
