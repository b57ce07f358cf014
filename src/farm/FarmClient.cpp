#include "FarmClient.h"

#include "core/Clock.h"
#include "core/ShownText.h"
#include "farm/DevicesResponse.h"
#include "farm/JobsResponse.h"
#include "farm/Notifier.h"
#include "farm/PhoneName.h"

#include <QUuid>

#include <algorithm>

namespace tovrel {

namespace {

int countStatus(const auto &list, QLatin1String status) {
    return int(std::count_if(list.cbegin(), list.cend(), [&](const auto &item) { return item.status == status; }));
}

// The loop holds the client weakly: a client that is gone polls no more, and
// its end cuts the loop's sleep short, so nothing stays parked.
QCoro::Task<void> pollLoop(QPointer<FarmClient> client, Sleeper *sleeper, std::chrono::milliseconds interval) {
    while (client) {
        co_await client->refresh();
        if (!client)
            break;
        co_await sleeper->sleep(interval, client.data());
    }
}

} // namespace

QUrl FarmClient::defaultBase() {
    return QUrl(QStringLiteral("http://127.0.0.1:8700/"));
}

FarmClient::FarmClient(QUrl base, QObject *parent) : FarmClient(std::move(base), Ports(), parent) {}

FarmClient::FarmClient(QUrl base, Ports ports, QObject *parent)
    : QObject(parent), m_base(std::move(base)), m_ports(ports),
      m_network(ports.network ? *ports.network : Transfers::of(Peer::farm)),
      m_clock(ports.clock ? *ports.clock : Clock::system()),
      m_sleeper(ports.sleeper ? *ports.sleeper : Sleeper::system()) {}

FarmClient::~FarmClient() = default;

int FarmClient::readyCount() const {
    return countStatus(m_devices, QLatin1String("ready"));
}

int FarmClient::busyCount() const {
    return countStatus(m_devices, QLatin1String("busy"));
}

int FarmClient::quarantinedCount() const {
    return countStatus(m_devices, QLatin1String("quarantined"));
}

int FarmClient::queuedCount() const {
    return countStatus(m_jobs, QLatin1String("queued"));
}

void FarmClient::setDevices(QList<DeviceInfo> devices) {
    if (devices == m_devices)
        return;
    m_devices = std::move(devices);
    Q_EMIT devicesChanged();
}

void FarmClient::setJobs(QList<JobInfo> jobs) {
    if (jobs == m_jobs)
        return;
    m_jobs = std::move(jobs);
    Q_EMIT jobsChanged();
}

void FarmClient::setConnected(bool connected) {
    if (connected == m_connected)
        return;
    m_connected = connected;
    Q_EMIT connectedChanged();
}

void FarmClient::setUnreadableDevices(std::optional<QString> reason) {
    if (reason == m_unreadableDevices)
        return;
    m_unreadableDevices = std::move(reason);
    Q_EMIT unreadableDevicesChanged();
}

void FarmClient::setJobsFailure(std::optional<QString> reason) {
    if (reason == m_jobsFailure)
        return;
    m_jobsFailure = std::move(reason);
    Q_EMIT jobsFailureChanged();
}

void FarmClient::setDevicesFailure(std::optional<QString> reason) {
    if (reason == m_devicesFailure)
        return;
    m_devicesFailure = std::move(reason);
    Q_EMIT devicesFailureChanged();
}

void FarmClient::setLastError(std::optional<QString> text) {
    if (text == m_lastError)
        return;
    m_lastError = std::move(text);
    Q_EMIT lastErrorChanged();
}

void FarmClient::startPolling(std::chrono::milliseconds interval) {
    if (m_polling)
        return;
    m_polling = true;
    // Detached on purpose: the loop runs as long as the client exists.
    pollLoop(QPointer<FarmClient>(this), &m_sleeper, interval);
}

QCoro::Task<void> FarmClient::refresh() {
    // Test and set with no suspension between: a second caller never fetches.
    if (m_isRefreshing)
        co_return;
    m_isRefreshing = true;
    QPointer<FarmClient> self(this);

    // Both start at once; each applies its own result as soon as it arrives.
    auto devicesFetch = fetchDevices();
    auto jobsFetch = fetchJobs();
    const std::optional<FetchFailure> devicesFailure = co_await devicesFetch;
    const std::optional<FetchFailure> jobsFailure = co_await jobsFetch;
    if (!self)
        co_return;

    // Connected is having read a list: whatever else answered on the farm's
    // address (another program, a reply cut short, packed or too large)
    // gave the app nothing of the farm, and lastError names what came.
    const bool connected = !(devicesFailure && jobsFailure);
    setConnected(connected);
    // The phone list the farm answered but this app could not read, beside
    // a job list it could: the fleet page says so over the older phones.
    setUnreadableDevices(connected && devicesFailure && devicesFailure->unreadable
                             ? std::optional<QString>(devicesFailure->reason)
                             : std::nullopt);
    setJobsFailure(jobsFailure ? std::optional<QString>(jobsFailure->reason) : std::nullopt);
    setDevicesFailure(devicesFailure ? std::optional<QString>(devicesFailure->reason) : std::nullopt);
    QStringList failures;
    if (devicesFailure)
        failures.append(devicesFailure->text);
    if (jobsFailure)
        failures.append(jobsFailure->text);
    setLastError(failures.isEmpty() ? std::nullopt : std::optional<QString>(failures.join(QStringLiteral(" · "))));
    m_isRefreshing = false;
}

FarmClient::FetchFailure FarmClient::fetchFailure(const QString &path, const Error &error) {
    // Replies that did not parse or held a record the reader refused; a
    // transport failure or an HTTP status has a domain of its own.
    const bool unreadable = error.domain == QLatin1String("JSON");
    return FetchFailure{path + QStringLiteral(": ") + error.message, error.message, unreadable};
}

QCoro::Task<std::optional<FarmClient::FetchFailure>> FarmClient::fetchDevices() {
    static const QString path = QStringLiteral("devices");
    QPointer<FarmClient> self(this);
    Request request = getRequest(path);
    request.maxBytes = replybounds::devices;
    request.deadline = Deadline::poll;
    Result<DevicesResponse> reply = co_await fetch<DevicesResponse>(std::move(request));
    if (!self)
        co_return std::nullopt;
    if (!reply)
        co_return fetchFailure(path, reply.error());
    QList<DeviceInfo> sorted = std::move(reply->devices);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DeviceInfo &a, const DeviceInfo &b) { return a.index < b.index; });
    noteTransitions(sorted);
    setDevices(std::move(sorted));
    co_return std::nullopt;
}

QCoro::Task<std::optional<FarmClient::FetchFailure>> FarmClient::fetchJobs() {
    static const QString path = QStringLiteral("jobs?limit=") + QString::number(JobsResponse::asked);
    QPointer<FarmClient> self(this);
    Request request = getRequest(path);
    request.maxBytes = replybounds::jobs;
    request.deadline = Deadline::poll;
    Result<JobsResponse> reply = co_await fetch<JobsResponse>(std::move(request));
    if (!self)
        co_return std::nullopt;
    if (!reply)
        co_return fetchFailure(path, reply.error());
    setJobs(std::move(reply->jobs));
    co_return std::nullopt;
}

void FarmClient::noteTransitions(const QList<DeviceInfo> &sorted) {
    // The first fetch only learns the statuses: a phone that was quarantined
    // before the application started is not news.
    if (m_seededStatuses) {
        for (const DeviceInfo &d : sorted) {
            const auto old = m_lastStatus.constFind(d.key);
            if (old == m_lastStatus.cend() || *old == d.status)
                continue;
            if (d.status == QLatin1String("quarantined")) {
                raise(QStringLiteral("error"), d.key,
                      ShownText::inSentence(PhoneName::shown(d)) + QStringLiteral(" quarantined after repeated health failures"));
            } else if (*old == QLatin1String("quarantined") && d.status == QLatin1String("ready")) {
                raise(QStringLiteral("info"), d.key,
                      ShownText::inSentence(PhoneName::shown(d)) + QStringLiteral(" recovered and is back in the pool"));
            }
        }
    }
    QHash<QString, QString> statuses;
    for (const DeviceInfo &d : sorted)
        statuses.insert(d.key, d.status);
    m_lastStatus = std::move(statuses);
    m_seededStatuses = true;
}

void FarmClient::setAlerts(QList<Alert> alerts) {
    m_alerts = std::move(alerts);
    while (m_alerts.size() > alertLimit)
        m_alerts.removeLast();
    Q_EMIT alertsChanged();
}

void FarmClient::raise(const QString &level, const QString &source, const QString &message,
                       const std::optional<QString> &banner) {
    Alert alert;
    alert.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    alert.ts = m_clock.epochSeconds();
    alert.level = level;
    alert.source = source;
    alert.message = message;
    m_alerts.prepend(std::move(alert));
    while (m_alerts.size() > alertLimit)
        m_alerts.removeLast();
    Q_EMIT alertsChanged();

    if (m_ports.notifier) {
        const QString title = banner.value_or(level == QLatin1String("error") ? QStringLiteral("Device quarantined")
                                                                              : QStringLiteral("Device recovered"));
        m_ports.notifier->post(title, message, level);
    }
}

} // namespace tovrel
