#pragma once

#include "app/AppContext.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace tovrel {

class DBusNotificationCenter;
class Desktop;
class DesktopWebAuthSession;
class FarmToken;
class HeldLeases;
class KeychainSecretStore;
class MainWindow;
class MenuBarExtra;
class QuitCoordinator;
class QuitWithoutTray;
class Scenes;
class WindowKeys;

// The application: owns the five long-lived objects (each made once, on
// first use, in the order farm, app state, publishing client, updater,
// update bridge), the platform services under them, the windows and the tray,
// and holds back every quit until the control leases are given back. Each
// outside peer is read through transfers of its own (Transfers::of), which
// outlive the application object.
class KestrelgroveApp : public QObject {
    Q_OBJECT
public:
    KestrelgroveApp();
    ~KestrelgroveApp() override;

    FarmClient &farm();
    AppState &appState();
    PublishClient &publish();
    Updater &updater();
    UpdateDriver &updateDriver();

    // Reads the five objects in order, so the first main window creates them.
    AppContext context();

    // The View commands, made once: their keys work in every window.
    NavCommands::Actions &commands();

    MainWindow *openMainWindow();
    // Brings a main window to the front (restoring it when minimised), or
    // opens one when none is left: what a second start of the app asks for.
    void showMainWindow();
    Scenes &scenes();

    // Shows the tray and the first main window, then runs the event loop.
    int run();

    // The browser's sign-in callback, given to this start on its command line.
    void deliverURL(const QString &url);
    // The same, handed over by a second start while this one runs: the
    // browser is in front then, and the sign-in card promised the operator
    // to come straight back here, so the main window comes forward too.
    void openHandedOverURL(const QString &url);

    // The farm daemon's base: TOVREL_FARM_URL when it names an http address
    // on this machine (for the simulator), else the daemon's own address.
    static QUrl farmBase();

private:
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<KeychainSecretStore> m_secrets;
    std::unique_ptr<DBusNotificationCenter> m_notificationCenter;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<FarmToken> m_farmToken;
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<DesktopWebAuthSession> m_webAuth;
    // Outlives every window, whose leases it knows.
    std::unique_ptr<HeldLeases> m_heldLeases;

    std::unique_ptr<FarmClient> m_farm;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<PublishClient> m_publish;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<UpdateDriver> m_updateDriver;

    NavCommands::Actions *m_commands = nullptr;
    std::unique_ptr<Scenes> m_scenes;
    std::unique_ptr<MenuBarExtra> m_tray;
    QuitCoordinator *m_quitCoordinator;
    QuitWithoutTray *m_quitWithoutTray;
    WindowKeys *m_windowKeys;
    QList<QPointer<MainWindow>> m_mainWindows;
};

} // namespace tovrel
