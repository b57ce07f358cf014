/*
 * Reads the system's clocks and parks coroutines for a while. A sleep waits at a Gate that its
 * frame holds, and a timer, release() or the owner's destruction opens it, whichever comes first.
 * Timers need a running event loop, but an owner on the same thread resumes the sleeper from
 * inside its own destructor. Nothing returned tells these endings apart, so the caller must check
 * before using the owner again.
 */
#include "Clock.h"

#include "Gate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <ctime>
#include <memory>

namespace tovrel {

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

qint64 SystemClock::monotonicMs() const {
    timespec ts{};
#ifdef CLOCK_BOOTTIME
    clock_gettime(CLOCK_BOOTTIME, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double SystemClock::epochSeconds() const {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

Sleeper &Sleeper::system() {
    static TimerSleeper sleeper;
    return sleeper;
}

namespace {
// The owner's end opens the gate at once.
void openWhenGone(const QObject *owner, const std::shared_ptr<Gate> &gate) {
    // Without an owner, only the timer or release() ends the wait. The gate is the connection's
    // context, so an owner that outlives the sleep has no slot left to call.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, gate.get(), [g = gate.get()] { g->open(); });
}
} // namespace

QCoro::Task<void> TimerSleeper::sleep(std::chrono::milliseconds d) {
    return sleep(d, nullptr);
}

QCoro::Task<void> TimerSleeper::sleep(std::chrono::milliseconds d, const QObject *owner) {
    // Held by the frame: the gate lives until the sleeper has resumed.
    auto gate = std::make_shared<Gate>();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, gate.get(), [g = gate.get()] { g->open(); });
    openWhenGone(owner, gate);
    timer.start(d);
    co_await *gate;
}

QCoro::Task<void> BootTimeSleeper::sleep(std::chrono::milliseconds d) {
    return sleep(d, nullptr);
}

QCoro::Task<void> BootTimeSleeper::sleep(std::chrono::milliseconds d, const QObject *owner) {
    const Clock &clock = m_clock;
    const QPointer<const QObject> watched(owner);
    const qint64 deadline = clock.monotonicMs() + d.count();
    for (;;) {
        // QPointer is cleared before destroyed() is emitted, so a slice cut short by the owner's
        // end stops here. `owner` may dangle by then and is only compared with null.
        if (owner && !watched)
            co_return;
        const qint64 left = deadline - clock.monotonicMs();
        if (left <= 0)
            co_return;
        auto gate = std::make_shared<Gate>();
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, gate.get(), [g = gate.get()] { g->open(); });
        openWhenGone(watched.data(), gate);
        // A 150 s sleep waits 60, 60 and 30 s. If the clock jumps an hour during the first slice,
        // `left` is negative at the next look and the sleep ends.
        timer.start(std::chrono::milliseconds(std::min<qint64>(left, 60'000)));
        co_await *gate;
    }
}

QCoro::Task<void> ManualSleeper::sleep(std::chrono::milliseconds d, const QObject *owner) {
    requested.push_back(d);
    if (m_clock)
        m_clock->advance(d.count());
    auto gate = std::make_shared<Gate>();
    openWhenGone(owner, gate);
    if (hold)
        m_parked.push_back(gate);
    else
        QTimer::singleShot(0, gate.get(), [g = gate.get()] { g->open(); });
    co_await *gate;
}

void ManualSleeper::release() {
    // Taking the list first leaves m_parked empty: a sleeper that sleeps again while `hold` is set
    // parks there and waits for the next release().
    auto parked = std::move(m_parked);
    m_parked.clear();
    // On the next turn of the event loop, as a timer would end a sleep.
    for (const auto &weak : parked) {
        if (auto gate = weak.lock())
            QTimer::singleShot(0, gate.get(), [g = static_cast<Gate *>(gate.get())] { g->open(); });
    }
}

int ManualSleeper::parked() const {
    return int(std::count_if(m_parked.begin(), m_parked.end(), [](const auto &weak) { return !weak.expired(); }));
}

} // namespace tovrel

