/*
 * Owns the application's long-lived objects and settles when each is made and in which order they
 * go. The constructor makes the platform services; the farm client, the publishing client, the
 * scenes and the like come from getters that build on the first call and return the same object
 * afterwards. context() bundles them for a main window, and openMainWindow() builds one from that
 * bundle. run() shows the tray and the first window, then enters the event loop.
 */
#include "app/KestrelgroveApp.h"

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/MenuBarExtra.h"
#include "app/NavCommands.h"
#include "app/PhoneWindowWiring.h"
#include "app/RoamWiring.h"
#include "app/PublishWiring.h"
#include "app/QuitCoordinator.h"
#include "app/QuitWithoutTray.h"
#include "app/Scenes.h"
#include "app/WindowKeys.h"
#include "core/Clock.h"
#include "design/Motion.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farm/FarmToken.h"
#include "farm/Notifier.h"
#include "platform/DBusNotificationCenter.h"
#include "platform/Desktop.h"
#include "platform/DesktopAnimations.h"
#include "platform/KeychainSecretStore.h"
#include "platform/Transfers.h"
#include "platform/Preferences.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "publishing/TovrelAccount.h"
#include "screens/HeldLeases.h"
#include "settings/UpdateDriver.h"
#include "settings/Updater.h"
#include "setup/SetupWizardView.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace tovrel {

Q_LOGGING_CATEGORY(lcApp, "io.quorvane.kestrelgrove.app")

KestrelgroveApp::KestrelgroveApp()
    : m_preferences(std::make_unique<Preferences>(Preferences::defaultPath())),
      m_secrets(std::make_unique<KeychainSecretStore>()),
      m_notificationCenter(std::make_unique<DBusNotificationCenter>()),
      m_notifier(std::make_unique<Notifier>(*m_notificationCenter, *m_preferences)),
      m_farmToken(std::make_unique<FarmToken>(*m_secrets, *m_preferences)),
      m_desktop(std::make_unique<LiveDesktop>()),
      m_webAuth(std::make_unique<DesktopWebAuthSession>(*m_desktop)), m_heldLeases(std::make_unique<HeldLeases>()),
      m_quitCoordinator(new QuitCoordinator(*m_heldLeases, Sleeper::system(), &QCoreApplication::quit, this)),
      m_quitWithoutTray(new QuitWithoutTray(&QSystemTrayIcon::isSystemTrayAvailable, &QCoreApplication::quit, this)),
      m_windowKeys(new WindowKeys([this] { return commands().quit(); }, this)) {
    // Every quit, whatever asked for it, gives the control leases back first.
    QCoreApplication::instance()->installEventFilter(m_quitCoordinator);
    // Before any window: every view asks for these faces by name.
    Theme::registerBundledFonts();
    // The desktop's "Reduce Animation" stills the pulsing dots.
    Motion::shared().follow(new PortalDesktopAnimations(QDBusConnection::sessionBus(), this));
}

// Windows, tray and scenes were built on the farm client and other members, so they are taken down
// here, while those members still stand. Left to member destruction, the order would hang on how
// the header declares them.
KestrelgroveApp::~KestrelgroveApp() {
    for (const auto &w : std::as_const(m_mainWindows))
        delete w;
    m_tray.reset();
    m_scenes.reset();
}

QUrl KestrelgroveApp::farmBase() {
    const QString raw = qEnvironmentVariable("TOVREL_FARM_URL");
    // A variable that is unset and one set to nothing both give the default.
    if (raw.isEmpty())
        return FarmClient::defaultBase();
    // StrictMode leaves a malformed address invalid instead of repairing it, so it fails the test
    // below.
    QUrl url(raw, QUrl::StrictMode);
    const QString host = url.host();
    // Only a daemon on this machine: the token goes with every request.
    if (!url.isValid() || url.scheme() != QLatin1String("http") ||
        (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment()) {
        qCWarning(lcApp) << "TOVREL_FARM_URL is not an http address on this machine; using the farm daemon's own";
        return FarmClient::defaultBase();
    }
    // QUrl resolves a relative path from the last slash: "devices" on /api gives /devices, on
    // /api/ it gives /api/devices.
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

// The ports are borrowed pointers, so the token cache, the notifier and the network must outlive
// the client. The environment is read on the first call only; changing the variable later has no
// effect.
FarmClient &KestrelgroveApp::farm() {
    if (!m_farm) {
        FarmClient::Ports ports;
        ports.tokens = &m_farmToken->cache();
        ports.notifier = m_notifier.get();
        ports.network = &Transfers::of(Peer::farm);
        m_farm = std::make_unique<FarmClient>(farmBase(), ports);
    }
    return *m_farm;
}

AppState &KestrelgroveApp::appState() {
    if (!m_appState)
        m_appState = std::make_unique<AppState>();
    return *m_appState;
}

// Shares m_webAuth with deliverURL(), so an address handed to the application reaches the web
// sign-in session this client uses.
PublishClient &KestrelgroveApp::publish() {
    if (!m_publish)
        m_publish = std::make_unique<PublishClient>(
            PublishClient::Networks{Transfers::of(Peer::backend), Transfers::of(Peer::publishing)}, *m_secrets,
            *m_webAuth);
    return *m_publish;
}

Updater &KestrelgroveApp::updater() {
    // Always the built-in feed: a stored override takes effect only when the
    // operator applies it on the settings page.
    if (!m_updater)
        m_updater = std::make_unique<Updater>(Updater::defaultAppcastURL(), std::nullopt, std::nullopt, std::nullopt,
                                              Updater::Fetch{}, nullptr, &Transfers::of(Peer::updates));
    return *m_updater;
}

UpdateDriver &KestrelgroveApp::updateDriver() {
    if (!m_updateDriver)
        m_updateDriver = std::make_unique<UpdateDriver>();
    return *m_updateDriver;
}

Scenes &KestrelgroveApp::scenes() {
    if (!m_scenes) {
        m_scenes = std::make_unique<Scenes>(farm());
        // m_scenes is already set at this point, and the wall action asks for scenes() only when
        // it runs, so the two getters do not call each other in a circle.
        m_scenes->setCommands(&commands());
        // Connected before the scenes are handed out, so windows they open are tracked from the
        // first; main windows are tracked in openMainWindow().
        connect(m_scenes.get(), &Scenes::windowOpened, m_quitWithoutTray, &QuitWithoutTray::track);
        PhoneWindowViews views = PhoneWindowWiring::make(farm(), *m_preferences, Transfers::of(Peer::maps));
        // The same object the quit coordinator was given: leases recorded here by phone windows
        // are the ones a quit gives back.
        views.screen.heldLeases = m_heldLeases.get();
        m_scenes->setPhoneWindowViews(std::move(views));
    }
    return *m_scenes;
}

NavCommands::Actions &KestrelgroveApp::commands() {
    // A child of this object, so Qt deletes it with its parent. Making the commands does not yet
    // build the scenes.
    if (!m_commands)
        m_commands = new NavCommands::Actions(appState(), [this] { scenes().openWall(); }, this);
    return *m_commands;
}

// The getters called here build whatever is still missing, so a first context creates these
// objects and later ones share them. All pointers are borrowed: a holder of the context must not
// outlive this object.
AppContext KestrelgroveApp::context() {
    AppContext c;
    c.farm = &farm();
    c.appState = &appState();
    c.publish = &publish();
    c.updater = &updater();
    c.updateDriver = &updateDriver();
    c.preferences = m_preferences.get();
    c.farmToken = m_farmToken.get();
    c.notifier = m_notifier.get();
    c.desktop = m_desktop.get();
    c.heldLeases = m_heldLeases.get();
    c.backend = BackendSettings{TovrelAccount::backendURL(), TovrelAccount::backendAnonKey()};
    // The lambdas look up scenes() when they are called, so a context can be made without creating
    // the scenes.
    c.openWall = [this] { scenes().openWall(); };
    c.openPhone = [this](const QString &key) { scenes().openPhone(key); };
    c.commands = &commands();
    c.phoneViews = [this] { return scenes().phoneWindowViews(); };
    c.fleetRoamMap = RoamWiring::fleetRoamMap(farm(), *m_preferences, Transfers::of(Peer::maps));
    c.openSetupWizard = [this](QWidget *parent) {
        SetupWizard::open(parent, SetupWizardContext{&farm(), &publish(), m_desktop.get(), {}});
    };
    return c;
}

// Opens a further window on every call; showMainWindow() is the way to reuse one.
MainWindow *KestrelgroveApp::openMainWindow() {
    const AppContext c = context();
    auto *window = new MainWindow(c, PublishWiring::make(c, *m_desktop));
    // The list serves both bringForward() and the destructor.
    m_mainWindows.append(window);
    m_quitWithoutTray->track(window);
    window->show();
    return window;
}

void KestrelgroveApp::showMainWindow() {
    if (!MainWindow::bringForward(m_mainWindows))
        openMainWindow();
}

void KestrelgroveApp::deliverURL(const QString &url) {
    m_webAuth->deliver(url);
}

// Delivered first, so the address is passed on before a window is raised or, if none can be,
// built.
void KestrelgroveApp::openHandedOverURL(const QString &url) {
    deliverURL(url);
    showMainWindow();
}

int KestrelgroveApp::run() {
    // Closing every window leaves the tray, and "Quit Tovrel" ends the app;
    // without a tray, closing the last window does (QuitWithoutTray).
    QApplication::setQuitOnLastWindowClosed(false);
    // Where no dock brings a main window back, the tray does.
    m_tray = std::make_unique<MenuBarExtra>(farm(), [this] { showMainWindow(); });
    m_tray->show();
    MainWindow *window = openMainWindow();
    // Preferences that could not be taken in are said once, over the first
    // window: the operator learns why the settings are the defaults.
    if (const QString problem = m_preferences->readProblem(); !problem.isEmpty()) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Preferences not read"), problem,
                                    QMessageBox::Ok, window);
        // Shows the problem letter for letter; Qt's automatic format would render text that looks
        // like markup.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, where exec() would wait here for the operator and hold up the
        // termination handling set up below. The box deletes itself when closed.
        box->open();
    }
    // A termination signal quits the way the menus do.
    m_quitCoordinator->quitOnTermination();
    // Blocks until the application quits.
    return QApplication::exec();
}

} // namespace tovrel
