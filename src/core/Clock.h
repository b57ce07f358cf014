#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoroTask>
#include <QCoroTimer>
#include <QCoroSignal>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tovrel {

// Time sources. Logic takes a Clock so that tests move time by hand; the
// monotonic reading keeps counting while the machine sleeps where the
// platform allows (CLOCK_BOOTTIME on Linux).
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic instant in milliseconds, for intervals and expiry.
    virtual qint64 monotonicMs() const = 0;
    // Wall time, seconds since 1970.
    virtual double epochSeconds() const = 0;

    static Clock &system();
};

class SystemClock final : public Clock {
public:
    qint64 monotonicMs() const override;
    double epochSeconds() const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 monotonicMs = 1'000'000, double epoch = 1'750'000'000.0)
        : m_mono(monotonicMs), m_epoch(epoch) {}
    qint64 monotonicMs() const override { return m_mono; }
    double epochSeconds() const override { return m_epoch; }
    void advance(qint64 ms) { m_mono += ms; m_epoch += double(ms) / 1000.0; }
    void setEpoch(double e) { m_epoch = e; }

private:
    qint64 m_mono;
    double m_epoch;
};

// CPU time the calling thread has used, in nanoseconds: what a piece of work
// cost, whatever else ran on the machine meanwhile.
qint64 threadCpuNs();

// Waits. Every sleep of a loop goes through one of these, so no test waits
// real seconds.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds d) = 0;
    // As sleep(d), but over as soon as `owner` is destroyed: a loop that
    // sleeps on its owner's behalf ends with it instead of staying parked,
    // its frame and timer never freed, when nothing wakes it any more (the
    // application quitting, a test ending).
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds d, const QObject *owner) = 0;

    static Sleeper &system();
};

class TimerSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(std::chrono::milliseconds d) override;
    QCoro::Task<void> sleep(std::chrono::milliseconds d, const QObject *owner) override;
};

// Sleeps by a clock that keeps counting while the machine is suspended
// (the system clock's monotonic reading): waits in slices of at most a
// minute and looks at the clock after each, so a sleep of hours ends on time
// after a suspend instead of hours late.
class BootTimeSleeper final : public Sleeper {
public:
    explicit BootTimeSleeper(const Clock &clock = Clock::system()) : m_clock(clock) {}
    QCoro::Task<void> sleep(std::chrono::milliseconds d) override;
    QCoro::Task<void> sleep(std::chrono::milliseconds d, const QObject *owner) override;

private:
    const Clock &m_clock;
};

// Test double: records each requested duration, advances an optional
// ManualClock by it, and resumes on the next turn of the event loop (so loops
// still yield and tests stay deterministic). Set `hold` to park sleepers until
// release() is called; a parked sleeper whose owner is destroyed resumes then.
class ManualSleeper final : public Sleeper {
public:
    explicit ManualSleeper(ManualClock *clock = nullptr) : m_clock(clock) {}
    QCoro::Task<void> sleep(std::chrono::milliseconds d) override { return sleep(d, nullptr); }
    QCoro::Task<void> sleep(std::chrono::milliseconds d, const QObject *owner) override;

    std::vector<std::chrono::milliseconds> requested;
    bool hold = false;
    // Resumes every parked sleeper.
    void release();
    int parked() const;

private:
    ManualClock *m_clock;
    // The gates of the parked sleepers; one whose sleeper ended is expired.
    std::vector<std::weak_ptr<QObject>> m_parked;
};

} // namespace tovrel
