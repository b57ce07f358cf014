#include "Clock.h"

#include <QCoreApplication>
#include <QDateTime>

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

double SystemClock::epochSeconds() const {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

Sleeper &Sleeper::system() {
    static TimerSleeper sleeper;
    return sleeper;
}

QCoro::Task<void> TimerSleeper::sleep(std::chrono::milliseconds d) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(d);
    co_await timer;
}

QCoro::Task<void> BootTimeSleeper::sleep(std::chrono::milliseconds d) {
    const Clock &clock = m_clock;
    const qint64 deadline = clock.monotonicMs() + d.count();
    for (;;) {
        const qint64 left = deadline - clock.monotonicMs();
        if (left <= 0)
            co_return;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(std::min<qint64>(left, 60'000)));
        co_await timer;
    }
}

namespace {
// One-shot object whose signal a parked sleeper awaits.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};
} // namespace

QCoro::Task<void> ManualSleeper::sleep(std::chrono::milliseconds d) {
    requested.push_back(d);
    if (m_clock)
        m_clock->advance(d.count());
    auto gate = std::make_shared<Gate>();
    if (hold) {
        m_parked.push_back([gate] { Q_EMIT gate->opened(); });
    } else {
        QTimer::singleShot(0, gate.get(), [g = gate.get()] { Q_EMIT g->opened(); });
    }
    co_await qCoro(gate.get(), &Gate::opened);
}

void ManualSleeper::release() {
    auto parked = std::move(m_parked);
    m_parked.clear();
    for (auto &f : parked)
        f();
}

} // namespace tovrel

#include "Clock.moc"
