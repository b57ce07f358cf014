#pragma once

#include "integration/FarmsimProcess.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "app/MainWindow.h"

namespace tovrel {
class KestrelgroveApp;
} // namespace tovrel

namespace tovrel::test {

// The whole application in the test's own process, as the desktop starts it:
// the real KestrelgroveApp with its five long-lived objects, its scenes and
// the phone windows' real drawers, in a home folder of its own, against the
// farm simulator and the portal simulator, signed in through the browser
// sign-in with a stand-in browser. The secrets go to the Secret Service, so
// the test runs under a session bus with an unlocked keyring
// (tovrel_add_walk_test in tests/support/CMakeLists.txt registers it so).
//
// The environment variables the app reads (HOME, XDG_*, TOVREL_FARM_URL, the
// portal's, backend's and release feed's addresses, the extra CA) are set in
// this process: one WalkedApp per test program.
class WalkedApp {
public:
    struct Options {
        // Both simulators serve hostile values that their readers take
        // (--hostile --readable): every page has content to show them in.
        bool hostile = false;
        int phones = 8;
        // More arguments for each simulator.
        QStringList farmArguments;
        QStringList portalArguments;
    };

    explicit WalkedApp(Options options);
    WalkedApp() : WalkedApp(Options{}) {}
    ~WalkedApp();
    WalkedApp(const WalkedApp &) = delete;
    WalkedApp &operator=(const WalkedApp &) = delete;

    // Starts both simulators, the application and its main window, and signs
    // in as the portal's default user through the browser. Empty when the
    // application shows its pages signed in; else what went wrong.
    QString start();

    KestrelgroveApp &app() const { return *m_app; }
    MainWindow *mainWindow() const;
    FarmsimProcess &farm() { return m_farm; }
    const QString &portalBase() const { return m_portalBase; }
    const QString &caPath() const { return m_caPath; }
    // The home folder the application was given.
    QString home() const { return m_tmp.filePath(QStringLiteral("home")); }

private:
    QString startPortal();
    QString signIn();
    QString path(const QString &name) const { return m_tmp.filePath(name); }
    QStringList opened() const;

    Options m_options;
    QTemporaryDir m_tmp;
    QProcess m_portal;
    FarmsimProcess m_farm;
    QString m_portalBase;
    QString m_caPath;
    QNetworkAccessManager m_net;
    std::unique_ptr<KestrelgroveApp> m_app;
    QPointer<MainWindow> m_window;
};

} // namespace tovrel::test
