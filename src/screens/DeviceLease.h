#pragma once

#include "core/Fence.h"
#include "farm/LeaseAPI.h"
#include "screens/HeldLeases.h"
#include "screens/LeaseAffirming.h"
#include "screens/LeaseGrant.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class Sleeper;

// The console's side of the farm's exclusive control lease on one phone:
// takes it, keeps it alive with heartbeats, affirms it before every action
// and reports its loss once. One object serves every claim of its view.
//
// Main thread. Operations interleave only at their waits for the farm, and
// every decision after a wait reads the state of that moment.
class DeviceLease : public QObject, public LeaseAffirming {
    Q_OBJECT
public:
    enum class State { Idle, Held, Lost };

    // Sends nothing. `onLost` is told, once, when a held lease is lost. With
    // `held`, quitting gives the lease back and waits for the farm's answers
    // to its takes and releases.
    DeviceLease(LeaseAPISending *api, QString deviceKey, double beatFraction,
                std::function<void()> onLost = {}, Sleeper *sleeper = nullptr, HeldLeases *held = nullptr,
                QObject *parent = nullptr);
    // Stops the heartbeat and sends nothing: a lease still held runs out on
    // the farm after its time to live.
    ~DeviceLease() override;

    bool isHeld() const { return m_state == State::Held; }
    State state() const { return m_state; }
    std::optional<LeaseGrant> grant() const { return m_grant; }

    // Takes the lease; true when the farm granted it. A grant held until now
    // is forgotten without a release.
    QCoro::Task<bool> acquire();
    // True when the lease is held and the farm accepted a heartbeat just
    // now. A refused heartbeat loses the lease.
    QCoro::Task<bool> affirm() override;
    // Gives a held lease back; the lease is idle before the farm answers.
    QCoro::Task<void> release();

    // The heartbeat period for a time to live: a share of it, never under
    // 5 seconds.
    static std::chrono::milliseconds beatInterval(double ttlSeconds, double beatFraction);

Q_SIGNALS:
    void lost();

private:
    using BeatToken = std::shared_ptr<bool>;

    QString path(const char *tail) const;
    QJsonObject heartbeatBody(const LeaseGrant &grant) const;
    void stopBeat();
    void startBeat(double ttlSeconds);
    QCoro::Task<void> beatLoop(BeatToken token, std::chrono::milliseconds interval);
    void lose();
    HeldLeases::Handle expectAnswer() const;

    LeaseAPISending *m_api;
    const QString m_deviceKey;
    const double m_beatFraction;
    std::function<void()> m_onLost;
    Sleeper *m_sleeper;
    State m_state = State::Idle;
    std::optional<LeaseGrant> m_grant;
    BeatToken m_beat;
    // Each take starts a claim and each release ends it, so a take answered
    // after a later release or take knows it was overtaken.
    Fence m_claims;
    QPointer<HeldLeases> m_held;
    HeldLeases::Handle m_joined;
};

} // namespace tovrel
