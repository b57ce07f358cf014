#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tovrel {

class Desktop;
class FarmClient;
class PortalSetupSection;
class PublishClient;

// The "Settings" page. For now it holds the portal's owner setup and the
// machine link's two status lines; the rest of the page comes with its own
// subsystem.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Without a publishing client (a shell built without one) there is no
    // owner setup to offer.
    explicit SettingsView(PublishClient *publish = nullptr, Desktop *desktop = nullptr, QWidget *parent = nullptr,
                          FarmClient *farm = nullptr);

    PortalSetupSection *portalSetup() const { return m_portal; }
    QString linkStatus() const;
    QString tunnelStatus() const;
    QPushButton *setupButton() const { return m_setup; }

private:
    void showStatus();

    PortalSetupSection *m_portal = nullptr;
    QLabel *m_link = nullptr;
    QLabel *m_tunnel = nullptr;
    QPushButton *m_setup = nullptr;
};

} // namespace tovrel
