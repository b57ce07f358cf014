#pragma once

#include <QObject>

#include <QCoroSignal>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tovrel {

namespace detail {
// Carries the completion of one flight to every waiter. A QObject so waiters
// can await its signal; owned by shared_ptr so the SingleFlight may go away
// while callers still wait.
class FlightSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};
} // namespace detail

// Shares one in-flight asynchronous operation between every caller that asks
// while it runs: a QCoro task can be awaited only once, so the first caller
// runs the work and later callers wait for its result. When the flight ends
// the next call starts a new one.
template <typename T>
class SingleFlight {
    struct State {
        detail::FlightSignal signal;
        std::optional<T> value;
    };

public:
    bool inFlight() const { return bool(m_state); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> work) {
        if (auto state = m_state) {
            if (!state->value)
                co_await qCoro(&state->signal, &detail::FlightSignal::done);
            co_return T(*state->value);
        }
        auto state = std::make_shared<State>();
        m_state = state;
        auto alive = m_alive;
        T result = co_await work();
        state->value = result;
        if (*alive && m_state == state)
            m_state.reset();
        Q_EMIT state->signal.done();
        co_return result;
    }

    ~SingleFlight() { *m_alive = false; }

private:
    std::shared_ptr<State> m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

template <>
class SingleFlight<void> {
public:
    bool inFlight() const { return bool(m_state); }

    QCoro::Task<void> run(std::function<QCoro::Task<void>()> work);
    ~SingleFlight() { *m_alive = false; }

private:
    struct State {
        detail::FlightSignal signal;
        bool finished = false;
    };
    std::shared_ptr<State> m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tovrel
