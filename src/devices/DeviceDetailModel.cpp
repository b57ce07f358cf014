/*
 * Answers what the detail sheet shows about one phone and carries out what the operator asks of
 * it. Only the key is kept: each getter searches the farm's current fleet, so a phone that leaves
 * simply yields the "gone" answers. Risky actions go through ask(), then confirm() or cancel();
 * confirm() hands over to run(), which raises the working flag around the farm call. After each
 * await the coroutines check that the model still exists before they touch it.
 */
#include "devices/DeviceDetailModel.h"

#include "core/ShownText.h"
#include "design/Icons.h"
#include "farm/FarmClient.h"
#include "farm/PhoneName.h"
#include "farm/RoamFormat.h"

#include <QPointer>

#include <algorithm>

namespace tovrel {

namespace DeviceDetailTabs {

// DeviceDetailView makes its buttons from this list and uses a tab's position in it as the page
// index, so a change of order here must be matched where the pages are added.
QList<DeviceDetailTab> all() {
    return {DeviceDetailTab::agentContext, DeviceDetailTab::roamGps, DeviceDetailTab::recentJobs};
}

QString title(DeviceDetailTab tab) {
    switch (tab) {
    case DeviceDetailTab::agentContext:
        return QStringLiteral("Agent & Context");
    case DeviceDetailTab::roamGps:
        return QStringLiteral("Roam GPS");
    case DeviceDetailTab::recentJobs:
        return QStringLiteral("Recent Jobs");
    }
    return {};
}

QString symbol(DeviceDetailTab tab) {
    switch (tab) {
    case DeviceDetailTab::agentContext:
        return QStringLiteral(SYM("sparkles"));
    case DeviceDetailTab::roamGps:
        return QStringLiteral(SYM("location.north.line.fill"));
    case DeviceDetailTab::recentJobs:
        return QStringLiteral(SYM("clock.arrow.circlepath"));
    }
    return {};
}

// Matches against the shown titles, so rewording a title also changes which raw strings are
// accepted.
std::optional<DeviceDetailTab> fromRaw(const QString &raw) {
    for (DeviceDetailTab t : all())
        if (title(t) == raw)
            return t;
    return std::nullopt;
}

} // namespace DeviceDetailTabs

DeviceDetailModel::DeviceDetailModel(FarmClient &farm, QString deviceKey, QObject *parent)
    : QObject(parent), m_farm(farm), m_key(std::move(deviceKey)) {
    // The three farm signals end in one changed(): a listener reads everything again, whichever
    // part moved.
    connect(&m_farm, &FarmClient::devicesChanged, this, &DeviceDetailModel::changed);
    connect(&m_farm, &FarmClient::jobsChanged, this, &DeviceDetailModel::changed);
    connect(&m_farm, &FarmClient::jobsFailureChanged, this, &DeviceDetailModel::changed);
}

// Returns a copy, which stays valid when the farm's list changes later.
std::optional<DeviceInfo> DeviceDetailModel::device() const {
    for (const DeviceInfo &d : m_farm.devices())
        if (d.key == m_key)
            return d;
    return std::nullopt;
}

QString DeviceDetailModel::displayName() const {
    const auto d = device();
    return d ? PhoneName::shown(*d) : m_key;
}

QString DeviceDetailModel::modelLine() const {
    const auto d = device();
    return d ? d->model : QString();
}

std::optional<QString> DeviceDetailModel::portsLine() const {
    const auto d = device();
    if (!d)
        return std::nullopt;
    const QString sep = QStringLiteral("  ·  ");
    // An empty udid becomes a dash, so the line keeps its three parts.
    return QStringLiteral("udid ") + (d->udid.isEmpty() ? QStringLiteral("—") : ShownText::inSentence(d->udid)) + sep +
           QStringLiteral("wda ") + DeviceInfo::portText(d->wdaPort) + sep + QStringLiteral("mjpeg ") +
           DeviceInfo::portText(d->mjpegPort);
}

bool DeviceDetailModel::isQuarantined() const {
    const auto d = device();
    return d && d->status == QLatin1String("quarantined");
}

QList<JobInfo> DeviceDetailModel::recentJobs() const { return recentJobs(m_farm.jobs(), m_key); }

std::optional<ListFailure> DeviceDetailModel::jobsNotice() const {
    // The sheet has no farm banner: an unreachable farm is said here too.
    const std::optional<QString> &failure = m_farm.jobsFailure();
    if (!failure)
        return std::nullopt;
    // The second argument tells whether jobs still stand beside the notice. It counts this phone's
    // jobs only: a farm list holding just other phones' jobs gives false.
    return ListFailure::jobList(*failure, !recentJobs().isEmpty());
}

QList<JobInfo> DeviceDetailModel::recentJobs(const QList<JobInfo> &jobs, const QString &key) {
    QList<JobInfo> mine;
    for (const JobInfo &j : jobs)
        if (j.deviceKey == key)
            mine.append(j);
    // Sorting has to come before the cut, or the newest jobs could be dropped: of ids 1 to 15 in
    // rising order, 15 down to 4 remain. Jobs with equal ids keep the farm's order.
    std::stable_sort(mine.begin(), mine.end(), [](const JobInfo &a, const JobInfo &b) { return a.id > b.id; });
    if (mine.size() > recentJobLimit)
        mine.resize(recentJobLimit);
    return mine;
}

QString DeviceDetailModel::jobAccessibleLabel(const JobInfo &job) {
    QString label = QStringLiteral("Job ") + QString::number(job.id) + QStringLiteral(", ") + job.suite +
                    QStringLiteral(", ") + job.status;
    if (job.attempts >= 2)
        label += QStringLiteral(", ") + QString::number(job.attempts) + QStringLiteral(" attempts");
    return label;
}

std::optional<QString> DeviceDetailModel::attemptsMark(const JobInfo &job) {
    // 0 and 1 attempts give no mark; 3 gives "×3".
    if (job.attempts < 2)
        return std::nullopt;
    return QStringLiteral("×") + QString::number(job.attempts);
}

DeviceDetailModel::RoamBadge DeviceDetailModel::roamBadge() const {
    const auto d = device();
    RoamBadge badge;
    if (!d)
        return badge;
    badge.active = d->roam && d->roam->active && d->roam->mode != QLatin1String("off");
    // Reading `paused` is allowed here because `active` is true only when roam is set.
    badge.pulsing = badge.active && !d->roam->paused;
    badge.text = RoamFormat::badgeSummary(d->roam);
    return badge;
}

void DeviceDetailModel::setTab(DeviceDetailTab tab) {
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT changed();
}

// Stores the question and announces it; nothing reaches the farm yet. An id other than these three
// is ignored, without a signal, which is why quarantine and release go straight to run().
void DeviceDetailModel::ask(const QString &id) {
    const QString n = ShownText::inSentence(displayName());
    if (id == QLatin1String("reboot"))
        m_confirming = ConfirmAction{id, QStringLiteral("Reboot device?"),
                                     QStringLiteral("Interrupts any running session on ") + n + QLatin1Char('.')};
    else if (id == QLatin1String("restart-wda"))
        m_confirming =
            ConfirmAction{id, QStringLiteral("Restart WDA?"),
                          QStringLiteral("Drops the current WebDriverAgent session on ") + n + QLatin1Char('.')};
    else if (id == QLatin1String("delete"))
        m_confirming = ConfirmAction{
            id, QStringLiteral("Remove ") + n + QLatin1Char('?'),
            QStringLiteral("Stops its WDA + forwards and removes it from the fleet (devices.json). The phone itself "
                           "is untouched; re-add it later with + Add device.")};
    else
        return;
    Q_EMIT confirmingChanged();
}

void DeviceDetailModel::cancel() {
    // Makes a second cancel harmless, and also one that arrives after confirm() has taken the
    // action.
    if (!m_confirming)
        return;
    m_confirming.reset();
    Q_EMIT confirmingChanged();
}

QCoro::Task<void> DeviceDetailModel::confirm() {
    if (!m_confirming)
        co_return;
    // The id is copied out first because the reset destroys it. Resetting before the run means a
    // second confirm() finds nothing and cannot send the action twice.
    const QString id = m_confirming->id;
    m_confirming.reset();
    Q_EMIT confirmingChanged();
    co_await run(id);
}

void DeviceDetailModel::setWorking(bool working) {
    if (working == m_working)
        return;
    m_working = working;
    Q_EMIT changed();
}

// The action is taken by value and the key copied, since a coroutine can outlive both its caller's
// string and this model.
QCoro::Task<void> DeviceDetailModel::run(QString action) {
    setWorking(true);
    QPointer<DeviceDetailModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    const QString key = m_key;
    if (action == QLatin1String("delete")) {
        co_await farm->deleteDevice(key);
        if (!self)
            co_return;
        // Closes whether or not the farm took it; a failure is the farm client's to report.
        Q_EMIT self->dismissRequested();
        // Checked again: a listener may have destroyed the model while handling
        // dismissRequested().
        if (self)
            self->setWorking(false);
        co_return;
    }
    co_await farm->deviceAction(key, action);
    if (self)
        self->setWorking(false);
}

QCoro::Task<void> DeviceDetailModel::enableDevmode() {
    setWorking(true);
    QPointer<DeviceDetailModel> self(this);
    QPointer<FarmClient> farm(&m_farm);
    const QString key = m_key;
    const std::optional<QString> result = co_await farm->enableDevmode(key);
    // The farm is needed after the wait too, for its last error.
    if (!self || !farm)
        co_return;
    // The farm's sentence if it gave one, else its last error, else the fixed text; so the message
    // is set in each case and the alert has something to show.
    self->m_devmodeMessage = result ? *result
                                    : farm->lastError().value_or(QStringLiteral("Developer Mode enable failed."));
    self->setWorking(false);
    Q_EMIT self->devmodeMessageChanged();
}

void DeviceDetailModel::clearDevmodeMessage() {
    if (!m_devmodeMessage)
        return;
    m_devmodeMessage.reset();
    Q_EMIT devmodeMessageChanged();
}

} // namespace tovrel
