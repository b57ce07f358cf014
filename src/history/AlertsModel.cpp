/*
 * Keeps one list of alerts from two sources, the farm client and an optional publishing feed,
 * showing what the stored watermark lets through. Change signals lead to schedule(), which defers
 * to refresh(), where rows and publishing error are read anew. clear() moves the watermark and
 * trims the farm's list, and setOnScreen() starts and stops the publishing poll.
 */
#include "history/AlertsModel.h"

#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "platform/Preferences.h"
#include "publishing/PublishClient.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace tovrel {

AlertsModel::PublishFeed AlertsModel::PublishFeed::live(PublishClient &client) {
    // Each function captures a guarded pointer, so a feed that outlives its client reports no
    // alerts and no error instead of touching a deleted object.
    QPointer<PublishClient> c(&client);
    PublishFeed f;
    f.alerts = [c] { return c ? c->alerts() : QList<Alert>(); };
    f.lastError = [c] { return c ? c->lastError() : std::nullopt; };
    f.startPolling = [c](double seconds) {
        if (c)
            c->startPolling(seconds);
    };
    f.stopPolling = [c] {
        if (c)
            c->stopPolling();
    };
    f.observe = [c](QObject *context, std::function<void()> changed) {
        if (!c)
            return;
        // With the context as receiver, Qt drops the connection when the context is destroyed.
        QObject::connect(c, &PublishClient::alertsChanged, context, changed);
        QObject::connect(c, &PublishClient::lastErrorChanged, context, changed);
    };
    return f;
}

AlertsModel::AlertsModel(FarmClient &farm, PublishFeed publish, Preferences &preferences, const Clock *clock,
                         QObject *parent)
    : KeyedListModel(parent), m_farm(farm), m_publish(std::move(publish)), m_prefs(preferences),
      m_clock(clock ? *clock : Clock::system()) {
    connect(&farm, &FarmClient::alertsChanged, this, &AlertsModel::schedule);
    connect(&preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == clearedBeforeKey)
            schedule();
    });
    if (m_publish.observe)
        m_publish.observe(this, [this] { schedule(); });
    refresh();
}

// Stops the polling if the model is destroyed while its page is still on screen.
AlertsModel::~AlertsModel() { setOnScreen(false); }

double AlertsModel::clearedBefore() const { return m_prefs.doubleOr(clearedBeforeKey, 0); }

QString AlertsModel::countText() const { return QString::number(merged().size()) + QStringLiteral(" alerts"); }

void AlertsModel::schedule() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A direct refresh() in the meantime clears the flag, and the timer then finds nothing left to
    // do.
    QTimer::singleShot(0, this, [this] {
        if (m_scheduled)
            refresh();
    });
}

void AlertsModel::refresh() {
    m_scheduled = false;
    // Calling an empty std::function throws, so each member is tested first.
    const QList<Alert> publish = m_publish.alerts ? m_publish.alerts() : QList<Alert>();
    replaceRows(Alert::merge(m_farm.alerts(), publish, clearedBefore()));
    m_publishError = m_publish.lastError ? m_publish.lastError() : std::nullopt;
    Q_EMIT headerChanged();
}

void AlertsModel::clear() {
    if (merged().isEmpty())
        return;
    // Relies on the newest alert being first. With an old watermark of 100, a newest alert at 250
    // and the time at 200, the result is 200 and that alert stays listed.
    const double watermark = std::min(std::max(clearedBefore(), merged().first().ts), m_clock.epochSeconds());
    m_prefs.setValue(clearedBeforeKey, watermark);
    // Only what the new watermark hides goes: a farm alert stamped after it
    // has not been drawn yet.
    QList<Alert> keep;
    for (const Alert &a : m_farm.alerts())
        if (watermark < a.ts)
            keep.append(a);
    m_farm.setAlerts(keep);
    // Merges once both the watermark and the farm's list are in place, so the cleared rows go at
    // once.
    refresh();
}

void AlertsModel::setOnScreen(bool onScreen) {
    // Ignoring a repeated state keeps starts and stops paired.
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    if (onScreen) {
        if (m_publish.startPolling)
            m_publish.startPolling(pollSeconds);
    } else if (m_publish.stopPolling) {
        m_publish.stopPolling();
    }
}

QString AlertsModel::accessibilityLabel(const Alert &alert) {
    return alert.level + QStringLiteral(" alert: ") + alert.message;
}

bool AlertsModel::sameContent(const Alert &a, const Alert &b) const {
    // NaN never equals itself; without this case an alert with no valid time would count as
    // changed on every comparison.
    const bool sameTime = a.ts == b.ts || (std::isnan(a.ts) && std::isnan(b.ts));
    return sameTime && a.level == b.level && a.source == b.source && a.message == b.message;
}

QVariant AlertsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= merged().size())
        return {};
    const Alert &alert = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return alert.message;
    case Qt::AccessibleTextRole:
        return accessibilityLabel(alert);
    default:
        return {};
    }
}

} // namespace tovrel
