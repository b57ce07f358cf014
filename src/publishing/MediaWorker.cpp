/*
 * Makes the media thread pool on first use and returns that same pool on every later call.
 */
#include "publishing/MediaWorker.h"

#include "platform/WorkerPools.h"

#include <QThreadPool>

namespace tovrel::MediaWorker {

QThreadPool &pool() {
    static QThreadPool &threads = WorkerPools::make(QStringLiteral("media files"), 2);
    return threads;
}

} // namespace tovrel::MediaWorker
