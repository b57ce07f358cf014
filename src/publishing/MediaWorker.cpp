#include "publishing/MediaWorker.h"

#include <QThreadPool>

namespace tovrel::MediaWorker {

QThreadPool &pool() {
    static QThreadPool *threads = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setObjectName(QStringLiteral("media files"));
        return p;
    }();
    return *threads;
}

} // namespace tovrel::MediaWorker
