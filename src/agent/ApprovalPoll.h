#pragma once

#include "core/Fence.h"
#include "core/Result.h"
#include "farm/PendingApproval.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tovrel {

class FarmClient;
class Sleeper;

// The agent's tool calls that wait for the operator, for the whole fleet:
// read every second from the end of the last read, and answered one by one.
// A failed read empties the list (the farm client reports "pending: ...")
// and keeps why, so that the views say the calls could not be read rather
// than that none wait. Views pick their phone's calls by its display name.
class ApprovalPoll : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds period{1000};

    ApprovalPoll(FarmClient &farm, Sleeper &sleeper, QObject *parent = nullptr);
    ~ApprovalPoll() override;

    void start();
    void stop();
    bool running() const { return m_running; }

    // Every phone's calls as last read, in the daemon's order.
    const QList<PendingApproval> &pending() const { return m_pending; }
    // The calls whose device is exactly `deviceName`, in order.
    QList<PendingApproval> forDevice(const QString &deviceName) const;
    // Why the last read got no list; none after a read that did.
    const std::optional<QString> &readError() const { return m_readError; }

    // Posts the answer for one call, then reads the list again. A second
    // answer for the same call is sent as well: what it means is the
    // daemon's business.
    QCoro::Task<void> answer(QString id, bool approve);

Q_SIGNALS:
    // The list or the read error changed.
    void pendingChanged();
    // A read was stored, changed or not.
    void polled();

private:
    QCoro::Task<void> poll(Fence::Ticket ticket);
    void store(Result<QList<PendingApproval>> read);

    FarmClient &m_farm;
    Sleeper &m_sleeper;
    QList<PendingApproval> m_pending;
    std::optional<QString> m_readError;
    bool m_running = false;
    Fence m_poll;
};

} // namespace tovrel
