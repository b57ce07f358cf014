#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>

// Waiting in the benchmarks: the event loop turns meanwhile, so what is
// measured runs as it would in the application.
inline void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Turns the event loop until `done` or `ms` are up, looking every 20 ms.
// (QTest::qWaitFor sleeps between its looks: time the main thread sleeps is
// time a measure of it would count.)
inline bool waitUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        runFor(20);
    return done();
}

// The longest gap between two beats of a 5 ms timer on the main thread
// while `step` runs, posted to the event loop, until `done` holds (when
// given, for `watchMs` at most), and for `afterMs` after that: the time the
// event loop could not turn, during which the window neither paints nor
// answers input.
inline qint64 longestStall(const std::function<void()> &step, int afterMs,
                           const std::function<bool()> &done = {}, int watchMs = 0) {
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(5);
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    since.start();
    beat.start();
    runFor(50);
    longest = 0;
    QTimer::singleShot(0, step);
    if (done)
        waitUntil(done, watchMs);
    runFor(afterMs);
    return longest;
}

// The machine's load averages over 1, 5 and 15 minutes, as a run prints
// them beside its figures.
inline QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}
