#pragma once

#include <QString>

class QThreadPool;

namespace tovrel::WorkerPools {

// A thread pool for blocking work (child processes, file probes) that is
// finished before the application object goes away: at that point queued work
// is dropped, every child a worker waits on is killed and the running work is
// waited for. Without this a worker could still run while static objects it
// uses are destroyed at process exit. The pool lives until the process ends.
QThreadPool &make(const QString &name, int maxThreads);

// What runs as the application object is destroyed; also usable on its own
// (tests). Qt's global pool is waited for too. Work started afterwards still runs.
void finishAll();

// Makes sure finishAll() runs as the application object is destroyed; for
// code that blocks a worker of Qt's global pool. make() and starting a
// child process call it.
void finishAtExit();

} // namespace tovrel::WorkerPools
