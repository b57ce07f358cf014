#pragma once

#include "settings/SettingsModel.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tovrel {

class DisconnectedBanner;
class LiveDot;
class PortalSetupSection;

// The "Settings" page: one scrolling column of ten sections (account, farm
// connection, farm API token, publishing API, portal owner setup, set up
// this Mac, notifications, farm daemon, updates, about). Everything it shows
// comes from its SettingsModel; it redraws whenever the model changes and
// reads the farm's versions and services each time it comes on screen.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(SettingsModel::Ports ports, QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsModel &model() const { return *m_model; }
    PortalSetupSection *portalSetup() const { return m_portal; }
    // The "Control-plane link" line as shown.
    QString linkStatus() const;
    // The widget of one section, by its title ("Updates", "Farm daemon", …).
    QWidget *section(const QString &title) const;
    // The labelled row's value or a line, by object name (tests, screenshots).
    template <typename T = QWidget> T *part(const QString &name) const { return findChild<T *>(name); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *addSection(QVBoxLayout *column, const QString &title);
    void buildAccount(QWidget *card);
    void buildFarmConnection(QWidget *card);
    void buildToken(QWidget *card);
    void buildPublishing(QWidget *card);
    void buildSetup(QWidget *card);
    void buildNotifications(QWidget *card);
    void buildFarmDaemon(QWidget *card);
    void buildUpdates(QWidget *card);
    void buildAbout(QWidget *card);
    void sync();
    void syncFarmDaemon();
    void syncUpdates();
    void confirmUninstall(const QString &title);
    void showWDASetup();

    SettingsModel *m_model;
    PortalSetupSection *m_portal = nullptr;
    QHash<QString, QWidget *> m_sections;
    QWidget *m_unitRows = nullptr;
    DisconnectedBanner *m_banner = nullptr;
    LiveDot *m_dot = nullptr;
    bool m_syncing = false;
};

} // namespace tovrel
