/*
 * Controls one phone of a remote Mac under a lease. claim() obtains the lease and starts beat(),
 * which renews it through beatOnce(); gestures and the stream request carry its id. Control ends
 * by release(), which gives the lease back, or by lose(), which reports the failure to the
 * handler; both go through retire(), after which the object cannot claim again. State may change
 * at each network wait, so the coroutines check m_retired, m_grant or the beat run again
 * afterwards. Objects must be owned by a shared_ptr, as make() arranges, because the operations
 * keep themselves alive through shared_from_this().
 */
#include "remote/RemotePhone.h"

#include "core/Json.h"
#include "publishing/PublishAPI.h"
#include "remote/RemoteLink.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>

namespace tovrel {

namespace {

using Case = RemoteFailure::Case;

// Used when the lease comes without a numeric ttl.
constexpr std::chrono::milliseconds kDefaultInterval{20'000};
// Floor for very short, zero or negative ttls, which would otherwise make the heartbeats follow
// each other without a pause.
constexpr std::chrono::milliseconds kShortestInterval{5'000};
// A day: a ttl beyond any lease's life still gives a sleep that fits.
constexpr double kLongestIntervalMs = 86'400'000.0;

// The lease id travels in a header of the stream request, so it must be
// printable ASCII through and through.
bool isLeaseId(const QString &id) {
    // The pattern is anchored at both ends and needs at least one character, so an empty id fails,
    // as does one with a line break anywhere in it.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("[\\x20-\\x7e]+")));
    return form.match(id).hasMatch();
}

} // namespace

// Returns null for a key that fails the device key check or for a missing link. The sleeper and
// `held` are kept by reference and pointer, so both must outlive the phone.
std::shared_ptr<RemotePhone> RemotePhone::make(QString key, std::shared_ptr<RemoteLink> link, LostHandler onLost,
                                               Sleeper &sleeper, HeldLeases *held) {
    if (!RemoteLink::isDeviceKey(key) || !link)
        return nullptr;
    auto phone = std::make_shared<RemotePhone>(Token{}, std::move(key), std::move(link), std::move(onLost), sleeper);
    if (held) {
        phone->m_held = held;
        // The callback holds a weak pointer, so being joined does not keep the phone alive.
        phone->m_joined = held->join([weak = std::weak_ptr<RemotePhone>(phone)] {
            if (const auto p = weak.lock())
                p->release();
        });
    }
    return phone;
}

RemotePhone::RemotePhone(Token, QString key, std::shared_ptr<RemoteLink> link, LostHandler onLost, Sleeper &sleeper)
    : m_key(std::move(key)), m_link(std::move(link)), m_onLost(std::move(onLost)), m_sleeper(sleeper) {}

RemotePhone::~RemotePhone() = default;

QString RemotePhone::path(const QString &ending) const {
    return QStringLiteral("/api/devices/") + PublishAPI::segment(m_key) + QLatin1Char('/') + ending;
}

// Null when there is no registry. Callers keep the handle in a local, so it lasts until their
// coroutine ends.
HeldLeases::Handle RemotePhone::expectAnswer() const {
    return m_held ? m_held->expect() : nullptr;
}

// The id and epoch are required; a missing or non-numeric ttl still gives a lease.
std::optional<RemotePhone::Lease> RemotePhone::readLease(const QByteArray &body) {
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = parsed->toObject();
    const QJsonValue id = object.value(QLatin1String("lease_id"));
    const QJsonValue epoch = object.value(QLatin1String("epoch"));
    if (!id.isString() || !isLeaseId(id.toString()) || !epoch.isDouble())
        return std::nullopt;
    // Read as an integer: whole part of a finite number that fits 64 bits.
    const double e = std::trunc(epoch.toDouble());
    // Converting a double outside the range of qint64 is undefined, so the bounds stay just inside
    // it. An epoch of 7.9 has become 7 by now.
    if (!std::isfinite(e) || e < -9.2e18 || e > 9.2e18)
        return std::nullopt;
    const QJsonValue ttl = object.value(QLatin1String("ttl"));
    return Lease{Grant{id.toString(), qint64(e)}, ttl.isDouble() ? std::optional(ttl.toDouble()) : std::nullopt};
}

// Beats at a third of the ttl, given in seconds, so that a beat falls well before the lease runs
// out. A ttl of 90 gives 30000 ms; 9 gives 3000, which is raised to 5000; an infinite one is cut
// to a day.
std::chrono::milliseconds RemotePhone::heartbeatInterval(std::optional<double> ttl) {
    if (!ttl || std::isnan(*ttl))
        return kDefaultInterval;
    const double third = *ttl / 3.0 * 1000.0;
    if (!(third > double(kShortestInterval.count())))
        return kShortestInterval;
    return std::chrono::milliseconds(qint64(std::min(third, kLongestIntervalMs)));
}

// Gives none when the body is not an object with a string `error`. None equals no known reason, so
// gesture() then gives up without a repeat.
std::optional<QString> RemotePhone::refusalReason(const QByteArray &body) {
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonValue error = parsed->toObject().value(QLatin1String("error"));
    if (!error.isString())
        return std::nullopt;
    return error.toString();
}

QCoro::Task<bool> RemotePhone::claim(RemoteClick click) {
    auto self = shared_from_this();
    // A click made for another phone must not claim this one.
    if (click.key != m_key)
        co_return false;
    // One claim at a time and one grant per object. A retired phone stays refused, so taking
    // control again needs a new object.
    if (m_retired || m_grant || m_claiming)
        co_return false;
    m_claiming = true;
    // Quitting waits for this answer, and for the lease's return should
    // control have ended meanwhile.
    const HeldLeases::Handle due = expectAnswer();
    QCoro::Task<Result<RemoteAnswer>> asking = m_link->call(QByteArrayLiteral("POST"), path(QStringLiteral("lease")),
                                                            QByteArrayLiteral("{}"));
    const Result<RemoteAnswer> answer = co_await asking;
    m_claiming = false;
    // Nothing is retired here, so the same object may claim again after a refusal or a failed
    // transfer.
    if (!answer || answer->status != 200)
        co_return false;
    const std::optional<Lease> lease = readLease(answer->body);
    if (m_retired) {
        // Control ended while the lease was on its way: nobody will use it,
        // so it goes back at once instead of holding the phone until its
        // time runs out.
        if (lease) {
            QCoro::Task<Result<RemoteAnswer>> giving = m_link->call(
                QByteArrayLiteral("POST"), path(QStringLiteral("release")),
                json::compact(QJsonObject{{QStringLiteral("lease_id"), lease->grant.id}}));
            co_await giving;
        }
        co_return false;
    }
    if (!lease)
        co_return false;
    m_grant = lease->grant;
    m_interval = heartbeatInterval(lease->ttl);
    // Ties the loop to this grant. retire() sets m_beatRun to 0, which no longer matches, and the
    // loop ends at its next check.
    m_beatRun = ++m_lastBeatRun;
    beat(weak_from_this(), m_interval, m_beatRun);
    co_return true;
}

// Holds the phone weakly while it sleeps; a strong pointer here would keep a forgotten phone and
// its heartbeats alive without end. The first beat comes one interval after the grant.
QCoro::Task<void> RemotePhone::beat(std::weak_ptr<RemotePhone> weak, std::chrono::milliseconds interval, quint64 run) {
    Sleeper *sleeper = nullptr;
    {
        const auto phone = weak.lock();
        if (!phone)
            co_return;
        // Fetched once, because the phone may be gone while the sleep runs.
        sleeper = &phone->m_sleeper;
    }
    for (;;) {
        {
            // Locked in a scope of its own so that the strong pointer is dropped before the sleep.
            const auto phone = weak.lock();
            if (!phone || phone->m_beatRun != run)
                co_return;
        }
        QCoro::Task<void> sleeping = sleeper->sleep(interval);
        co_await sleeping;
        const auto phone = weak.lock();
        if (!phone || phone->m_beatRun != run)
            co_return;
        QCoro::Task<bool> beating = phone->beatOnce();
        const bool alive = co_await beating;
        // A release during the beat ends the loop here instead of after another interval.
        if (!alive || phone->m_beatRun != run)
            co_return;
    }
}

QCoro::Task<bool> RemotePhone::beatOnce() {
    auto self = shared_from_this();
    if (m_retired || !m_grant)
        co_return false;
    // Copied because the grant may be cleared during the wait; the answer counts only if the same
    // lease is still held.
    const QString sent = m_grant->id;
    QCoro::Task<Result<RemoteAnswer>> beating = m_link->call(
        QByteArrayLiteral("POST"), path(QStringLiteral("heartbeat")),
        json::compact(QJsonObject{{QStringLiteral("lease_id"), sent}}));
    const Result<RemoteAnswer> answer = co_await beating;
    // One failed heartbeat ends control: there is no second try. An error that is no RemoteFailure
    // is reported as a transport failure.
    if (!answer) {
        lose(RemoteFailure::from(answer.error()).value_or(RemoteFailure(Case::transport)));
        co_return false;
    }
    if (answer->status == 200 && !m_retired && m_grant && m_grant->id == sent)
        co_return true;
    // A phone released during the wait also arrives here, even with a 200, but lose() does nothing
    // once it is retired.
    lose(RemoteFailure(Case::leaseLost));
    co_return false;
}

QCoro::Task<void> RemotePhone::release() {
    auto self = shared_from_this();
    // With a claim still waiting there is no grant yet. Retiring is enough, since claim() sees it
    // and returns the lease itself.
    if (m_retired || !m_grant) {
        retire();
        co_return;
    }
    const QString id = m_grant->id;
    // Done before the wait, so gestures and heartbeats stop at once and a second release() sends
    // nothing. It clears the grant, which is why the id is copied first.
    retire();
    const HeldLeases::Handle due = expectAnswer();
    QCoro::Task<Result<RemoteAnswer>> giving = m_link->call(QByteArrayLiteral("POST"), path(QStringLiteral("release")),
                                                            json::compact(QJsonObject{{QStringLiteral("lease_id"), id}}));
    co_await giving;
}

void RemotePhone::retire() {
    m_retired = true;
    m_grant.reset();
    m_beatRun = 0;
}

// Only the first loss is reported, and none after a release. Retiring comes before the handler, so
// a release() called from it finds no lease to send.
void RemotePhone::lose(RemoteFailure failure) {
    if (m_retired)
        return;
    retire();
    if (m_onLost)
        m_onLost(failure);
}

QCoro::Task<bool> RemotePhone::tap(double x, double y) {
    QCoro::Task<bool> sending = gesture(QStringLiteral("tap"), QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
    co_return co_await sending;
}

QCoro::Task<bool> RemotePhone::swipe(double x0, double y0, double x1, double y1) {
    QCoro::Task<bool> sending = gesture(QStringLiteral("swipe"), QJsonObject{{QStringLiteral("x0"), x0},
                                                                            {QStringLiteral("y0"), y0},
                                                                            {QStringLiteral("x1"), x1},
                                                                            {QStringLiteral("y1"), y1},
                                                                            {QStringLiteral("ms"), kSwipeMs}});
    co_return co_await sending;
}

QCoro::Task<bool> RemotePhone::type(QString text) {
    QCoro::Task<bool> sending = gesture(QStringLiteral("type"), QJsonObject{{QStringLiteral("text"), text}});
    co_return co_await sending;
}

QCoro::Task<bool> RemotePhone::home() {
    QCoro::Task<bool> sending = gesture(QStringLiteral("home"), QJsonObject());
    co_return co_await sending;
}

// Sends one gesture and repeats it only while the Mac says its session is starting. True means the
// Mac answered 200.
QCoro::Task<bool> RemotePhone::gesture(QString action, QJsonObject members) {
    auto self = shared_from_this();
    if (m_retired || !m_grant)
        co_return false;
    // Raised before the first wait, so gestures that overlap get different numbers. A failed
    // gesture uses its number up.
    ++m_sequence;
    members.insert(QStringLiteral("lease_id"), m_grant->id);
    members.insert(QStringLiteral("epoch"), m_grant->epoch);
    members.insert(QStringLiteral("command_id"), QString::number(m_sequence));
    // Every repeat sends these same bytes, command number included, so the
    // Mac can tell a repeat from a new gesture.
    const QByteArray body = json::compact(members);
    const QString leaseId = m_grant->id;
    const QString target = path(action);
    for (int attempt = 0;; ++attempt) {
        // The lease may have been released or lost during the pause between two sends.
        if (m_retired || !m_grant || m_grant->id != leaseId)
            co_return false;
        QCoro::Task<Result<RemoteAnswer>> sending = m_link->call(QByteArrayLiteral("POST"), target, body);
        const Result<RemoteAnswer> answer = co_await sending;
        if (!answer) {
            // Only a refused session ends control here. After other transfer failures the gesture
            // is dropped and the lease kept; the next heartbeat shows whether the Mac can still be
            // reached.
            const std::optional<RemoteFailure> failure = RemoteFailure::from(answer.error());
            if (failure && failure->kind() == Case::unauthorized)
                lose(*failure);
            co_return false;
        }
        if (answer->status == 200)
            co_return true;
        if (answer->status == 403) {
            lose(RemoteFailure(Case::leaseLost));
            co_return false;
        }
        // A status such as 500 fails this gesture alone and leaves the lease in place.
        if (answer->status != 409)
            co_return false;
        const std::optional<QString> reason = refusalReason(answer->body);
        // Both reasons mean the lease no longer counts, so they end control just as a 403 does.
        if (reason == QLatin1String("lease_lost") || reason == QLatin1String("fenced")) {
            lose(RemoteFailure(Case::leaseLost));
            co_return false;
        }
        if (reason != QLatin1String("session_starting"))
            co_return false;
        // The Mac is still starting its control session for the phone.
        QCoro::Task<void> waiting = m_sleeper.sleep(kRepeatDelay);
        co_await waiting;
        // attempt starts at 0: with a limit of 3, the third send is attempt 2 and the last.
        if (attempt + 1 == kMaxSends)
            co_return false;
    }
}

// Builds the request but does not send it. Gives none without a lease or before the link has a
// session.
std::optional<Transfer::Request> RemotePhone::streamRequest() const {
    if (m_retired || !m_grant)
        return std::nullopt;
    if (!m_link->host() || !m_link->farmToken())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Strict mode rejects a malformed host instead of repairing it, and the check below then
    // returns none.
    url.setHost(*m_link->host(), QUrl::StrictMode);
    url.setPath(QStringLiteral("/stream/") + PublishAPI::segment(m_key), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    Transfer::Request request(url);
    // Read from the link at each call, so a request built after a re-exchange carries the new
    // token.
    request.setHeader("Authorization", "Bearer " + m_link->farmToken()->toUtf8());
    request.setHeader("X-Portal-Lease", m_grant->id.toUtf8());
    return request;
}

} // namespace tovrel
