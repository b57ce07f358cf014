#pragma once

#include "app/AppSection.h"
#include "app/StartupPorts.h"
#include "farm/Alert.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel {

class AppState;
class FarmClient;
class Preferences;

// The logic of the main window without its widgets: which of the three
// contents the window shows, the start-up sequence, the machine link on each
// sign-in, the sidebar badges and the foot's account line.
class ContentModel : public QObject {
    Q_OBJECT
public:
    enum class Gate { App, Restoring, SignIn };

    // The publishing session as the window sees it.
    struct Session {
        enum Kind { SignedOut, Working, SignedIn };
        Kind kind = SignedOut;
        QString email;
        bool restoreSettled = false;
    };

    struct Badge {
        int count = 0;
        QColor color;
    };

    static inline const QString clearedBeforeKey = QStringLiteral("alertsClearedBefore");
    static inline const QString publishAPIBaseKey = QStringLiteral("publishAPIBase");

    // `initial` is the session when the window comes up: only later changes
    // to signed in start the machine link.
    ContentModel(FarmClient &farm, AppState &state, Preferences &preferences, BackendSettings backend,
                 StartupPorts ports, Session initial, QObject *parent = nullptr);

    Gate gate() const;
    const Session &session() const { return m_session; }
    void setSession(Session session);

    void setPublishAlerts(QList<Alert> alerts);
    // Drawn only with a count of 1 or more.
    std::optional<Badge> badge(AppSection section) const;
    // The signed-in e-mail for the sidebar's foot; empty for none.
    QString footEmail() const;

    // Runs once per main window; every step tolerates a second window doing
    // the same. Only the restore suspends.
    QCoro::Task<void> runStartup();

    AppState &appState() const { return m_state; }
    FarmClient &farm() const { return m_farm; }

Q_SIGNALS:
    void gateChanged();
    void badgesChanged();
    void sessionChanged();

private:
    FarmClient &m_farm;
    AppState &m_state;
    Preferences &m_prefs;
    BackendSettings m_backend;
    StartupPorts m_ports;
    Session m_session;
    QList<Alert> m_publishAlerts;
};

} // namespace tovrel
