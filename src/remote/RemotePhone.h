#pragma once

#include "core/Clock.h"
#include "platform/Transfer.h"
#include "remote/RemoteClick.h"
#include "remote/RemoteFailure.h"
#include "screens/HeldLeases.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tovrel {

class RemoteLink;

// The operator's exclusive control of one phone on another Mac: a lease
// taken on a click, kept alive by heartbeats, gestures stamped with the
// lease and a command number, the lease given back, and the request that
// opens the phone's screen stream. Every request goes through the
// connection's RemoteLink.
//
// When the Mac says the lease is lost or fenced, or refuses a gesture with
// 403, the phone retires for good and tells `onLost` once; a new lease needs
// a new RemotePhone. Lives on the main thread, shared: each operation keeps
// the phone alive while it runs; the heartbeat holds it only weakly.
class RemotePhone : public std::enable_shared_from_this<RemotePhone> {
    struct Token {};

public:
    struct Grant {
        QString id; // a secret of the session: never logged or shown
        qint64 epoch = 0;
        bool operator==(const Grant &) const = default;
    };
    // The lease answer.
    struct Lease {
        Grant grant;
        std::optional<double> ttl;
    };
    using LostHandler = std::function<void(RemoteFailure)>;

    // Nothing when the key is not a device key. With `held`, quitting gives
    // the lease back and waits for the Mac's answers to its lease requests.
    static std::shared_ptr<RemotePhone> make(QString key, std::shared_ptr<RemoteLink> link, LostHandler onLost,
                                             Sleeper &sleeper = Sleeper::system(), HeldLeases *held = nullptr);
    RemotePhone(Token, QString key, std::shared_ptr<RemoteLink> link, LostHandler onLost, Sleeper &sleeper);
    ~RemotePhone();

    const QString &key() const { return m_key; }
    const std::shared_ptr<RemoteLink> &link() const { return m_link; }
    const std::optional<Grant> &grant() const { return m_grant; }
    bool claiming() const { return m_claiming; }
    bool retired() const { return m_retired; }
    qint64 sequence() const { return m_sequence; }
    // Between two heartbeats while the lease is held.
    std::chrono::milliseconds heartbeat() const { return m_interval; }

    // True when this call obtained the lease.
    QCoro::Task<bool> claim(RemoteClick click);
    // One heartbeat; true while the lease lives.
    QCoro::Task<bool> beatOnce();
    // Gives the lease back and ends control; the answer is not read.
    QCoro::Task<void> release();
    // Gestures: true when the Mac accepted them. Points are fractions of the
    // screen, origin top left.
    QCoro::Task<bool> tap(double x, double y);
    QCoro::Task<bool> swipe(double x0, double y0, double x1, double y1);
    QCoro::Task<bool> type(QString text);
    QCoro::Task<bool> home();
    // The request that opens the phone's screen stream; none without a
    // lease or a connected link. Sent outside the link: a 401 on the stream
    // starts no re-exchange.
    std::optional<Transfer::Request> streamRequest() const;

    // The lease answer's body; nothing when it carries no usable lease.
    static std::optional<Lease> readLease(const QByteArray &body);
    // Between heartbeats for a lease answer's ttl (seconds).
    static std::chrono::milliseconds heartbeatInterval(std::optional<double> ttl);
    // The reason a refused gesture gives.
    static std::optional<QString> refusalReason(const QByteArray &body);

    static constexpr int kMaxSends = 15;
    static constexpr std::chrono::milliseconds kRepeatDelay{400};
    static constexpr int kSwipeMs = 250;

private:
    QCoro::Task<bool> gesture(QString action, QJsonObject members);
    void retire();
    // Retires the phone and tells the owner, unless it is retired already.
    void lose(RemoteFailure failure);
    QString path(const QString &ending) const;
    HeldLeases::Handle expectAnswer() const;
    static QCoro::Task<void> beat(std::weak_ptr<RemotePhone> phone, std::chrono::milliseconds interval, quint64 run);

    const QString m_key;
    const std::shared_ptr<RemoteLink> m_link;
    const LostHandler m_onLost;
    Sleeper &m_sleeper;
    std::optional<Grant> m_grant;
    bool m_claiming = false;
    bool m_retired = false;
    qint64 m_sequence = 0;
    std::chrono::milliseconds m_interval{20'000};
    // The heartbeat run that may go on; 0 while none may.
    quint64 m_beatRun = 0;
    quint64 m_lastBeatRun = 0;
    QPointer<HeldLeases> m_held;
    HeldLeases::Handle m_joined;
};

} // namespace tovrel
