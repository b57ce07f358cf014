/*
 * Runs a coroutine loop that reads the farm's waiting calls, stores the outcome and sleeps one
 * period before the next read. Starting takes a ticket from the fence, and stop() or the
 * destructor cancels it to end the loop. An answer is posted first and followed by a read of its
 * own, outside the loop. Both paths end in store(), which signals the views.
 */
#include "agent/ApprovalPoll.h"

#include "core/Clock.h"
#include "farm/FarmClient.h"

#include <QPointer>

namespace tovrel {

ApprovalPoll::ApprovalPoll(FarmClient &farm, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_farm(farm), m_sleeper(sleeper) {}

ApprovalPoll::~ApprovalPoll() { stop(); }

void ApprovalPoll::start() {
    if (m_running)
        return;
    m_running = true;
    poll(m_poll.start());
}

void ApprovalPoll::stop() {
    m_running = false;
    m_poll.cancel();
}

QList<PendingApproval> ApprovalPoll::forDevice(const QString &deviceName) const {
    QList<PendingApproval> mine;
    for (const PendingApproval &p : m_pending) {
        if (p.device == deviceName)
            mine.append(p);
    }
    return mine;
}

QCoro::Task<void> ApprovalPoll::poll(Fence::Ticket ticket) {
    QPointer<FarmClient> farm(&m_farm);
    Sleeper &sleeper = m_sleeper;
    while (farm) {
        QCoro::Task<Result<QList<PendingApproval>>> read = farm->fetchPending();
        Result<QList<PendingApproval>> pending = co_await std::move(read);
        // Checked before any member is used: the object may have gone during the wait, and its
        // destructor cancels the ticket.
        if (ticket.isLate())
            co_return;
        store(std::move(pending));
        QCoro::Task<void> pause = sleeper.sleep(period, this);
        co_await std::move(pause);
        if (ticket.isLate())
            co_return;
    }
}

QCoro::Task<void> ApprovalPoll::answer(QString id, bool approve) {
    QPointer<ApprovalPoll> self(this);
    QPointer<FarmClient> farm(&m_farm);
    // The result is not shown: the row stays until a read no longer lists it.
    QCoro::Task<bool> send = m_farm.resolveApproval(std::move(id), approve);
    co_await std::move(send);
    if (!self || !farm)
        co_return;
    QCoro::Task<Result<QList<PendingApproval>>> read = farm->fetchPending();
    Result<QList<PendingApproval>> pending = co_await std::move(read);
    if (self)
        store(std::move(pending));
}

void ApprovalPoll::store(Result<QList<PendingApproval>> read) {
    QList<PendingApproval> pending = read.valueOr({});
    const std::optional<QString> error = read ? std::nullopt : std::optional<QString>(read.error().message);
    // Compared before the members are overwritten. A second identical failure gives the same empty
    // list and message, so only polled() goes out.
    const bool changed = pending != m_pending || error != m_readError;
    m_pending = std::move(pending);
    m_readError = error;
    if (changed)
        Q_EMIT pendingChanged();
    Q_EMIT polled();
}

} // namespace tovrel
