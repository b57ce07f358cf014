#pragma once

#include "core/SingleFlight.h"

#include <QCoroSignal>
#include <QCoroTask>

#include <functional>
#include <memory>

namespace tovrel {

// A queue of asynchronous jobs that run strictly one after another, in the
// order they were enqueued, each starting when the one before it ended. Every
// job that reads, refreshes, installs or removes the stored session runs here,
// so a refresh never races another refresh, a sign-in or a sign-out. Jobs
// report failures as values, so a link never breaks the chain.
class AuthChain {
    struct Link {
        detail::FlightSignal signal;
        bool done = false;
    };

public:
    // Returns at once with the job's task; awaiting it is optional (a task
    // that is dropped still runs to its end).
    template <typename T>
    QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> job) {
        std::shared_ptr<Link> previous = m_tail;
        auto link = std::make_shared<Link>();
        m_tail = link;
        auto pending = m_pendingCount;
        ++*pending;
        while (previous && !previous->done)
            co_await qCoro(&previous->signal, &detail::FlightSignal::done);
        previous.reset();
        T value = co_await job();
        link->done = true;
        --*pending;
        Q_EMIT link->signal.done();
        co_return value;
    }

    // Jobs enqueued and not yet finished.
    int pending() const { return *m_pendingCount; }

private:
    std::shared_ptr<Link> m_tail;
    std::shared_ptr<int> m_pendingCount = std::make_shared<int>(0);
};

} // namespace tovrel
