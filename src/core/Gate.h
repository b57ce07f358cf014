#pragma once

#include <QObject>

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <utility>

namespace tovrel {

// A one-shot point a coroutine waits at: `co_await gate`, and open() resumes
// it right there. QCoro's signal awaiter resumes through a queued
// connection instead, which never arrives once the event loop has stopped:
// a wait that ends with its object's destruction (the application shutting
// down, a test ending) must resume at once, or its frame is never freed.
class Gate : public QObject {
public:
    bool isOpen() const { return m_open; }

    void open() {
        if (m_open)
            return;
        m_open = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume(); // may end the frame that holds this gate
    }

    auto operator co_await() {
        struct Awaiter {
            Gate *gate;
            bool await_ready() const noexcept { return gate->m_open; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { gate->m_waiter = waiter; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

// Waits until `object` emits `signal` or is destroyed: true for the signal,
// false when the object went away first.
template <typename T, typename Signal>
QCoro::Task<bool> emittedOrGone(T *object, Signal signal) {
    // Held by the frame, so the gate lives until the wait has resumed.
    auto gate = std::make_shared<Gate>();
    auto emitted = std::make_shared<bool>(false);
    QObject::connect(object, signal, gate.get(), [g = gate.get(), emitted] {
        *emitted = true;
        g->open();
    });
    QObject::connect(object, &QObject::destroyed, gate.get(), [g = gate.get()] { g->open(); });
    co_await *gate;
    co_return *emitted;
}

} // namespace tovrel
