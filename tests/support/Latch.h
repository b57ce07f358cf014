#pragma once

#include <QObject>
#include <QTimer>

#include <coroutine>
#include <vector>

namespace tovrel::test {

// Holds an awaited fake operation open until the test releases it:
// `co_await latch.wait()`. Keeps its own list of waiters rather than using
// QCoro's signal awaiter, whose queued connection can outlive a finished
// wait: a second release() would then resume a freed frame.
class Latch : public QObject {
public:
    auto wait() {
        struct Awaiter {
            Latch *latch;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiter) { latch->m_waiters.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

    // Resumes every operation waiting now, on the next turn of the event
    // loop, as an answer from outside would.
    void release() {
        const std::vector<std::coroutine_handle<>> waiters = std::move(m_waiters);
        m_waiters.clear();
        for (std::coroutine_handle<> waiter : waiters)
            QTimer::singleShot(0, this, [waiter] { waiter.resume(); });
    }

private:
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace tovrel::test
