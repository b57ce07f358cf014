#include "OffThread.h"

#include "WorkerPools.h"

#include <QThreadPool>

namespace tovrel::offthread {

QThreadPool &readers() {
    // Two: the fleet poll reads its phones and its jobs side by side, and a
    // page's long list never waits behind more than one other reply.
    static QThreadPool &pool = WorkerPools::make(QStringLiteral("reply reading"), 2);
    return pool;
}

} // namespace tovrel::offthread
