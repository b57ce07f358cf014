#pragma once

#include "core/Clock.h"

#include <QList>
#include <QString>
#include <QStringList>

// CPU time the calling thread has used, in seconds: the benchmarks divide it
// by wall time to say how busy the main thread was.
inline double threadCpuSeconds() { return double(tovrel::threadCpuNs()) / 1e9; }

// "3 + 1" for stream worker threads carrying three streams and one.
inline QString streamsPerThreadText(const QList<int> &carried) {
    QStringList parts;
    for (const int n : carried) {
        if (n > 0)
            parts.append(QString::number(n));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(" + "));
}
