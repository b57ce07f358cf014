#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <type_traits>
#include <utility>

class QThreadPool;

// Reading a reply from outside (parsing its text and reading its records)
// away from the main thread. A reply at its size bound, megabytes of JSON or
// XML, holds the thread that reads it for a tenth of a second or more, at
// every poll: on the main thread no window paints or answers input
// meanwhile. Only the reading moves: the work gets all it needs by value,
// touches no QObject, no page's state and no static it could change, and
// its result is applied by the awaiting coroutine on its own thread, with
// the checks that coroutine makes after any wait.
namespace tovrel::offthread {

// Below this many bytes a reply is read where it arrived, at once: it takes
// a fraction of a millisecond, less than a trip to a worker and back, and
// the awaiting coroutine goes on without waiting for the event loop.
inline constexpr qsizetype smallReply = 32 * 1024;

// The workers that read replies; finished with the others at exit.
QThreadPool &readers();

// `work()`'s result: worked out by a reader when `bytes` (the size of the
// reply it reads) reaches smallReply, else here and now.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work &>> read(qsizetype bytes, Work work) {
    if (bytes < smallReply)
        co_return work();
    QFuture<std::invoke_result_t<Work &>> reading = QtConcurrent::run(&readers(), std::move(work));
    co_return co_await reading;
}

} // namespace tovrel::offthread
