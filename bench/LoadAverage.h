#pragma once

#include <QFile>
#include <QString>

// The machine's load average over 1, 5 and 15 minutes, as the kernel gives
// it: printed beside a benchmark's figures, which a busy machine inflates.
inline QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}
