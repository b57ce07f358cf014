#include "WorkerPools.h"

#include "ProcessRunner.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QThreadPool>
#include <QVector>

#include <mutex>

namespace tovrel::WorkerPools {

namespace {

Q_LOGGING_CATEGORY(poolsLog, "io.quorvane.kestrelgrove.workers")

// A worker that still runs after this long is left behind rather than letting
// the quit hang; every child process is already killed by then.
constexpr int finishWaitMs = 10000;

QMutex &poolsLock() {
    static QMutex lock;
    return lock;
}

// Never destroyed: the pools it holds live as long as the process does.
QVector<QThreadPool *> &pools() {
    static auto *list = new QVector<QThreadPool *>;
    return *list;
}

} // namespace

void finishAtExit() {
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine(&finishAll); });
}

QThreadPool &make(const QString &name, int maxThreads) {
    finishAtExit();
    auto *pool = new QThreadPool;
    pool->setObjectName(name);
    pool->setMaxThreadCount(maxThreads);
    QMutexLocker locker(&poolsLock());
    pools().append(pool);
    return *pool;
}

void finishAll() {
    QVector<QThreadPool *> list;
    {
        QMutexLocker locker(&poolsLock());
        list = pools();
    }
    for (QThreadPool *pool : std::as_const(list))
        pool->clear();
    ProcessRunner::closeDown();
    list.append(QThreadPool::globalInstance());
    for (QThreadPool *pool : std::as_const(list)) {
        if (!pool->waitForDone(finishWaitMs))
            qCWarning(poolsLog) << "work in" << pool->objectName() << "still runs at exit";
    }
    ProcessRunner::reopen();
}

} // namespace tovrel::WorkerPools
