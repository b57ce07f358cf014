#pragma once

#include "core/SingleFlight.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tovrel {

// Concurrent callers share one fetch: while one runs, later callers wait for
// its outcome instead of starting another. reset() lets the next caller start
// a fresh fetch; callers already waiting still get the old one's outcome.
template <typename T>
class SessionGate {
public:
    QCoro::Task<T> resolve(std::function<QCoro::Task<T>()> fetch) {
        // Keep the flight this call joined alive across a reset.
        std::shared_ptr<SingleFlight<T>> flight = m_flight;
        // A named task: GCC 12 mishandles temporaries in co_await expressions.
        QCoro::Task<T> shared = flight->run(std::move(fetch));
        co_return co_await shared;
    }

    void reset() {
        m_flight = std::make_shared<SingleFlight<T>>();
        ++m_epoch;
    }

    bool inFlight() const { return m_flight->inFlight(); }
    int epoch() const { return m_epoch; }

private:
    std::shared_ptr<SingleFlight<T>> m_flight = std::make_shared<SingleFlight<T>>();
    int m_epoch = 0;
};

} // namespace tovrel
