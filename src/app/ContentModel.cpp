/*
 * Turns the publishing session, the farm client's state and a stored preference into what the main
 * window shows. setSession() compares the new session with the old, replaces it, then emits and
 * starts the machine link. Badges are not stored: badge() counts afresh on each call, so
 * badgesChanged only tells listeners to ask again. runStartup() calls the start-up ports in a
 * fixed order and ends by awaiting the session restore.
 */
#include "app/ContentModel.h"

#include "app/AppState.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "platform/Preferences.h"

namespace tovrel {

ContentModel::ContentModel(FarmClient &farm, AppState &state, Preferences &preferences, BackendSettings backend,
                           StartupPorts ports, Session initial, QObject *parent)
    : QObject(parent), m_farm(farm), m_state(state), m_prefs(preferences), m_backend(std::move(backend)),
      m_ports(std::move(ports)), m_session(std::move(initial)) {
    connect(&farm, &FarmClient::alertsChanged, this, &ContentModel::badgesChanged);
    connect(&farm, &FarmClient::devicesChanged, this, &ContentModel::badgesChanged);
    // badge() passes this preference to the merge, so its change alone can alter the alerts count.
    connect(&preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == clearedBeforeKey)
            Q_EMIT badgesChanged();
    });
}

// Signed in wins even before the restore has settled. Working counts as not signed in: it gives
// Restoring until the restore settles, then SignIn.
ContentModel::Gate ContentModel::gate() const {
    if (m_session.kind == Session::SignedIn)
        return Gate::App;
    if (!m_session.restoreSettled)
        return Gate::Restoring;
    return Gate::SignIn;
}

void ContentModel::setSession(Session session) {
    const Gate before = gate();
    const bool identityChanged = session.kind != m_session.kind || session.email != m_session.email;
    const bool changed = identityChanged || session.restoreSettled != m_session.restoreSettled;
    m_session = std::move(session);
    if (changed)
        Q_EMIT sessionChanged();
    // gate() reads the new session by now. A switch of account changes the e-mail but not the
    // gate, so only sessionChanged goes out.
    if (gate() != before)
        Q_EMIT gateChanged();
    // Every arrival at signed in links this machine, also a switch from one
    // account to another; the flow itself lets one pass run at a time.
    if (identityChanged && m_session.kind == Session::SignedIn && m_ports.startMachineLink)
        m_ports.startMachineLink();
}

void ContentModel::setPublishAlerts(QList<Alert> alerts) {
    m_publishAlerts = std::move(alerts);
    Q_EMIT badgesChanged();
}

std::optional<ContentModel::Badge> ContentModel::badge(AppSection section) const {
    int count = 0;
    QColor color;
    switch (section) {
    case AppSection::alerts:
        count = int(Alert::merge(m_farm.alerts(), m_publishAlerts, m_prefs.doubleOr(clearedBeforeKey, 0)).size());
        color = Theme::accent;
        break;
    case AppSection::devices:
        count = m_farm.quarantinedCount();
        color = Theme::quarantined;
        break;
    default:
        return std::nullopt;
    }
    if (count < 1)
        return std::nullopt;
    return Badge{count, color};
}

QString ContentModel::footEmail() const {
    return m_session.kind == Session::SignedIn ? m_session.email : QString();
}

QCoro::Task<void> ContentModel::runStartup() {
    // Copies: the window may close while the restore is awaited.
    const StartupPorts ports = m_ports;
    const BackendSettings backend = m_backend;
    ports.requestNotifications();
    ports.startFarmPoll();
    ports.migrateLegacySettings(backend.url);
    ports.configure(backend.url, backend.anonKey);
    ports.configureAPI(m_prefs.stringOr(publishAPIBaseKey));
    // From here on only the copies are needed, not the model's members.
    co_await ports.restoreSession();
}

} // namespace tovrel
