#include "screens/DeviceLease.h"

#include "core/Clock.h"
#include "farm/FarmClient.h"

#include <QJsonValue>
#include <QPointer>

#include <cmath>

namespace tovrel {

namespace {

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The grant in a take reply, or none when the reply is not one.
std::optional<LeaseGrant> grantFrom(const LeaseAPIResult &result) {
    if (!isSuccess(result.status))
        return std::nullopt;
    const QJsonValue id = result.json.value(QLatin1String("lease_id"));
    const QJsonValue epoch = result.json.value(QLatin1String("epoch"));
    if (!id.isString() || !epoch.isDouble())
        return std::nullopt;
    // The epoch is echoed in every heartbeat; a fractional or out-of-range
    // one could not be sent back as given.
    const double e = epoch.toDouble();
    if (!std::isfinite(e) || e != std::trunc(e) || std::fabs(e) > 9007199254740992.0)
        return std::nullopt;
    return LeaseGrant{id.toString(), qint64(e)};
}

} // namespace

DeviceLease::DeviceLease(LeaseAPISending *api, QString deviceKey, double beatFraction,
                         std::function<void()> onLost, Sleeper *sleeper, HeldLeases *held, QObject *parent)
    : QObject(parent), m_api(api), m_deviceKey(std::move(deviceKey)), m_beatFraction(beatFraction),
      m_onLost(std::move(onLost)), m_sleeper(sleeper ? sleeper : &Sleeper::system()), m_held(held) {
    // The handle leaves with this lease, so the call never outlives it.
    if (held)
        m_joined = held->join([this] { release(); });
}

DeviceLease::~DeviceLease() { stopBeat(); }

std::chrono::milliseconds DeviceLease::beatInterval(double ttlSeconds, double beatFraction) {
    double seconds = ttlSeconds * beatFraction;
    if (!(seconds >= 5.0)) // also a missing or absurd share
        seconds = 5.0;
    // Beyond a day the period no longer matters; keep the count in range.
    seconds = std::min(seconds, 86400.0);
    return std::chrono::milliseconds(qint64(std::llround(seconds * 1000.0)));
}

QString DeviceLease::path(const char *tail) const {
    // The key is one path segment whatever it holds.
    return QStringLiteral("devices/") + FarmClient::segment(m_deviceKey) + QLatin1String(tail);
}

QJsonObject DeviceLease::heartbeatBody(const LeaseGrant &grant) const {
    return QJsonObject{{QStringLiteral("lease_id"), grant.leaseId},
                       {QStringLiteral("epoch"), QJsonValue(grant.epoch)}};
}

void DeviceLease::stopBeat() {
    if (m_beat) {
        *m_beat = true;
        m_beat.reset();
    }
}

QCoro::Task<bool> DeviceLease::acquire() {
    stopBeat();
    m_state = State::Idle;
    m_grant.reset();
    const Fence::Ticket claim = m_claims.start();
    LeaseAPISending *api = m_api;
    const QString takePath = path("/lease");
    const QString releasePath = path("/lease/release");
    const LeaseJSON empty;
    // Quitting waits for this answer, and for the grant's return should the
    // lease have been released meanwhile.
    const HeldLeases::Handle due = expectAnswer();
    const LeaseAPIResult result = co_await api->postLease(takePath, empty);
    const std::optional<LeaseGrant> grant = grantFrom(result);
    if (!grant)
        co_return false;
    // The ticket alone decides, and nothing of this object is touched before
    // it has: the object may be gone.
    if (claim.isLate()) {
        // Released, taken anew or gone while the farm answered: this grant
        // has no holder, so hand it straight back rather than leave it to run
        // out.
        const LeaseJSON body{{QStringLiteral("lease_id"), grant->leaseId}};
        co_await api->postRelease(releasePath, body);
        co_return false;
    }
    const QJsonValue ttl = result.json.value(QLatin1String("ttl"));
    m_state = State::Held;
    m_grant = grant;
    startBeat(ttl.isDouble() ? ttl.toDouble() : 60.0);
    co_return true;
}

QCoro::Task<bool> DeviceLease::affirm() {
    if (m_state != State::Held || !m_grant)
        co_return false;
    const LeaseGrant grant = *m_grant;
    QPointer<DeviceLease> self(this);
    const QString beatPath = path("/lease/heartbeat");
    const LeaseAPIResult result = co_await m_api->postLease(beatPath, heartbeatBody(grant));
    if (!self)
        co_return false;
    if (isSuccess(result.status))
        co_return m_state == State::Held && m_grant == grant;
    // A refusal speaks only for the grant it was sent for.
    if (m_grant == grant)
        lose();
    co_return false;
}

QCoro::Task<void> DeviceLease::release() {
    stopBeat();
    m_claims.cancel();
    if (m_state == State::Held && m_grant) {
        const LeaseGrant grant = *m_grant;
        m_state = State::Idle;
        m_grant.reset();
        const QString releasePath = path("/lease/release");
        const QJsonObject body{{QStringLiteral("lease_id"), grant.leaseId}};
        const HeldLeases::Handle due = expectAnswer();
        co_await m_api->postRelease(releasePath, body);
        co_return;
    }
    m_state = State::Idle;
    m_grant.reset();
}

HeldLeases::Handle DeviceLease::expectAnswer() const {
    return m_held ? m_held->expect() : nullptr;
}

void DeviceLease::lose() {
    if (m_state != State::Held)
        return;
    m_state = State::Lost;
    m_grant.reset();
    stopBeat();
    if (m_onLost)
        m_onLost();
    Q_EMIT lost();
}

void DeviceLease::startBeat(double ttlSeconds) {
    stopBeat();
    m_beat = std::make_shared<bool>(false);
    beatLoop(m_beat, beatInterval(ttlSeconds, m_beatFraction));
}

QCoro::Task<void> DeviceLease::beatLoop(BeatToken token, std::chrono::milliseconds interval) {
    QPointer<DeviceLease> self(this);
    Sleeper *sleeper = m_sleeper;
    LeaseAPISending *api = m_api;
    while (!*token) {
        co_await sleeper->sleep(interval, this);
        if (*token || !self || m_state != State::Held || !m_grant)
            co_return;
        const LeaseGrant grant = *m_grant;
        const QString beatPath = path("/lease/heartbeat");
        const LeaseAPIResult result = co_await api->postLease(beatPath, heartbeatBody(grant));
        if (*token || !self)
            co_return;
        if (!isSuccess(result.status)) {
            if (m_grant == grant)
                lose();
            co_return;
        }
    }
}

} // namespace tovrel
