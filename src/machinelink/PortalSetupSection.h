#pragma once

#include "machinelink/OwnerBootstrap.h"
#include "machinelink/OwnerBootstrapModel.h"
#include "machinelink/PortalSetupLayout.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovrel {

class Desktop;
class PublishClient;
class SmallSpinner;

// The section "Portal (owner setup)": where whoever installed the application
// becomes the owner of the farm's portal. Signed in, it binds the confirmed
// account when the farm's portal uses the application's own backend project,
// or writes a fresh portal configuration when the portal has none; signed
// out, it writes the fresh configuration for a typed e-mail, whose account is
// then created on the portal. Every write is followed by a farm restart.
// The Settings page and the setup wizard each hold one, with its own model.
class PortalSetupSection : public QWidget {
    Q_OBJECT
public:
    // Where the section looks and what it runs; each is asked afresh.
    struct Ports {
        std::function<QString()> root;                            // the support root
        std::function<QMap<QString, QString>()> environment;       // for the gate's gaps
        OwnerBootstrapModel::Restart restart;                      // on a worker
        std::function<OwnerBootstrap::PortalConfig()> builtIn;     // the build's backend identity
        std::function<QString()> portalHost;
        std::function<QUrl()> signUp;                              // the portal's sign-up page
        static Ports live();
    };

    PortalSetupSection(PublishClient &publish, Desktop &desktop, QWidget *parent = nullptr);
    PortalSetupSection(PublishClient &publish, Desktop &desktop, Ports ports, QWidget *parent = nullptr);

    OwnerBootstrapModel &model() { return m_model; }
    bool freshMode() const { return m_freshMode; }
    void setFreshMode(bool fresh);
    // What is on screen now.
    const PortalSetupLayout &layout() const { return m_layout; }
    // Reads the disk (allowlist, gaps) and the sign-in again and redraws.
    void refresh();

    // The three actions; the buttons start them without waiting.
    QCoro::Task<void> bindSignedIn(QString email);
    QCoro::Task<void> runFresh();
    QCoro::Task<void> bindExisting();

    QPushButton *actionButton() const { return m_action; }
    QPushButton *modeButton() const { return m_mode; }
    QPushButton *bindButton() const { return m_bind; }
    QLineEdit *emailField() const { return m_email; }
    QLabel *signUpLink() const { return m_link; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QString signedInEmail() const;
    void act();

    PublishClient &m_publish;
    Desktop &m_desktop;
    Ports m_ports;
    OwnerBootstrapModel m_model;
    bool m_freshMode = false;
    PortalSetupLayout m_layout;
    // The signed-in e-mail as last drawn: the button binds what it showed.
    QString m_drawnEmail;

    QLabel *m_intro = nullptr;
    QWidget *m_ownerRow = nullptr;
    QLabel *m_owner = nullptr;
    QWidget *m_emailRow = nullptr;
    QLineEdit *m_email = nullptr;
    QLabel *m_gaps = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_action = nullptr;
    QLabel *m_link = nullptr;
    QWidget *m_stageRow = nullptr;
    SmallSpinner *m_spinner = nullptr;
    QLabel *m_stage = nullptr;
    QPushButton *m_bind = nullptr;
    QPushButton *m_mode = nullptr;
};

} // namespace tovrel
