#pragma once

#include "core/Clock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

// CPU time the calling thread has used, in seconds: the benchmarks divide it
// by wall time to say how busy the main thread was.
inline double threadCpuSeconds() { return double(tovrel::threadCpuNs()) / 1e9; }

// CPU time every thread of this process has used, user and system, in
// seconds, to the microsecond.
inline double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// "3 + 1" for stream worker threads carrying three streams and one.
inline QString streamsPerThreadText(const QList<int> &carried) {
    QStringList parts;
    for (const int n : carried) {
        if (n > 0)
            parts.append(QString::number(n));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(" + "));
}
