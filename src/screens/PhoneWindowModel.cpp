/*
 * Answers a phone window's questions from the lists the farm client holds at the moment of each
 * call, looked up by device key, so no copy of the phone is kept that could go stale. The static
 * functions work purely on the data passed in, and the members feed them the client's devices and
 * jobs. The one value that changes here is the open drawer, announced by a signal.
 */
#include "screens/PhoneWindowModel.h"

#include "farm/FarmClient.h"
#include "farm/PhoneName.h"

namespace tovrel {

PhoneWindowModel::PhoneWindowModel(QString deviceKey, FarmClient &farm, QObject *parent)
    : QObject(parent), m_deviceKey(std::move(deviceKey)), m_farm(farm) {}

std::optional<DeviceInfo> PhoneWindowModel::find(const QList<DeviceInfo> &devices, const QString &key) {
    for (const DeviceInfo &d : devices)
        if (d.key == key)
            return d;
    return std::nullopt;
}

std::optional<DeviceInfo> PhoneWindowModel::device() const { return find(m_farm.devices(), m_deviceKey); }

QString PhoneWindowModel::title() const {
    const std::optional<DeviceInfo> d = device();
    return d ? PhoneName::shown(*d) : m_deviceKey;
}

void PhoneWindowModel::setActiveDrawer(PhoneWindowDrawer drawer) {
    // Choosing the open drawer again emits nothing, so a listener that rebuilds the drawer is not
    // run for no change.
    if (drawer == m_drawer)
        return;
    // Stored before the signal, so that a slot reading activeDrawer() gets the new drawer.
    m_drawer = drawer;
    Q_EMIT activeDrawerChanged();
}

QList<PhoneWindowModel::QuickAction> PhoneWindowModel::quickActions(const DeviceInfo &device) {
    QList<QuickAction> actions;
    if (device.status == QLatin1String("quarantined"))
        actions.append({QStringLiteral("Release Quarantine"), QStringLiteral("release"), true});
    else
        actions.append({QStringLiteral("Quarantine"), QStringLiteral("quarantine"), false});
    // A phone that reports no platform counts as ios and gets the button; just the exact word
    // "android" goes without it.
    if (device.platform.value_or(QStringLiteral("ios")) != QLatin1String("android"))
        actions.append({QStringLiteral("Restart WDA"), QStringLiteral("restart-wda"), false});
    actions.append({QStringLiteral("Reboot Phone"), QStringLiteral("reboot"), false});
    return actions;
}

QList<PhoneWindowModel::Stat> PhoneWindowModel::stats(const DeviceInfo &device) {
    // A number that isPort() accepts gets a colon in front, so 8100 reads ":8100"; anything else
    // is worded by portText().
    const auto port = [](qint64 p) {
        return DeviceInfo::isPort(p) ? QLatin1Char(':') + QString::number(p) : DeviceInfo::portText(p);
    };
    return {{QStringLiteral("model"), device.model},
            {QStringLiteral("wda"), port(device.wdaPort)},
            {QStringLiteral("mjpeg"), port(device.mjpegPort)},
            {QStringLiteral("sessions"), QString::number(device.sessionCount)}};
}

PhoneWindowModel::RecentJobs PhoneWindowModel::recentJobs(const QList<JobInfo> &jobs, const QString &key) {
    RecentJobs recent;
    for (const JobInfo &j : jobs) {
        // A job without a phone belongs to none, and the test for it must come before the
        // dereference.
        if (!j.deviceKey || *j.deviceKey != key)
            continue;
        // Counted before the cap on rows, so twelve jobs of this phone give a count of 12 with 8
        // shown. The loop therefore has to run through the whole list.
        ++recent.count;
        if (recent.shown.size() < shownJobs)
            recent.shown.append(j);
    }
    return recent;
}

PhoneWindowModel::RecentJobs PhoneWindowModel::recentJobs() const {
    RecentJobs recent = recentJobs(m_farm.jobs(), m_deviceKey);
    const std::optional<QString> &failure = m_farm.jobsFailure();
    if (failure && m_farm.connected())
        recent.notice = ListFailure::jobList(*failure, !recent.shown.isEmpty());
    // A failure rules this out even while the farm is disconnected, when no notice is set either:
    // an empty list that could not be fetched says nothing about the phone.
    recent.none = recent.shown.isEmpty() && !failure;
    return recent;
}

QString PhoneWindowModel::recentJobsLabel(qsizetype count) {
    return QStringLiteral("RECENT JOBS (") + QString::number(count) + QLatin1Char(')');
}

void PhoneWindowModel::runQuickAction(const QString &key, const QString &action) {
    // Not awaited: the request runs to its end even if the window closes.
    m_farm.deviceAction(key, action);
}

} // namespace tovrel
