#pragma once

#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// FIFOs in a file's place. Nobody writes to them: an ordinary open for
// reading waits there for ever, on whichever thread makes it.
namespace tovrel::test {

// Whether thread `tid` of this process waits in the kernel for the other end
// of a FIFO to be opened (an open for reading that has no writer, or for
// writing that has no reader): Linux names that wait in the thread's wchan.
// What the thread does, not how long it took, so a loaded machine does not
// change the answer. False where the kernel does not say.
inline bool waitsForOtherEnd(pid_t tid) {
    QFile wchan(QStringLiteral("/proc/self/task/") + QString::number(tid) + QStringLiteral("/wchan"));
    if (!wchan.open(QIODevice::ReadOnly))
        return false;
    const QByteArray where = wchan.read(64).trimmed();
    return where == "wait_for_partner" || where == "fifo_open";
}

// A FIFO at `path`, its folder made when missing.
inline bool makeFifo(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs `work` on a thread of its own and waits for it. Should it wait on the
// FIFO at `fifo` (seen waiting for the other end, or, where the kernel does
// not say, not done after twenty seconds: a loaded machine takes longer, but
// not that long), the other end is opened and closed until it lets go: a
// writer for a reader that waits, a reader (whatever was written is dropped)
// for a writer that waits, as often as it opens the FIFO again. A test then
// fails instead of hanging. Whether `work` returned without that help.
inline bool returnsAtOnce(const QString &fifo, const std::function<void()> &work) {
    std::atomic<bool> done{false};
    std::atomic<pid_t> tid{0};
    std::thread worker([&] {
        tid = ::gettid();
        work();
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done || (tid && waitsForOtherEnd(tid)); }, kPatienceMs);
    const bool atOnce = done;
    if (!atOnce) {
        // A writer let go that writes once the reader closed must not end
        // the test: its write fails instead.
        const auto previous = ::signal(SIGPIPE, SIG_IGN);
        const QByteArray path = QFile::encodeName(fifo);
        while (!done) {
            if (const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
                ::close(writer);
            if (const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); reader >= 0) {
                QTest::qWait(5);
                char sink[4096];
                while (::read(reader, sink, sizeof sink) > 0) {
                }
                ::close(reader);
            }
            QTest::qWait(5);
        }
        ::signal(SIGPIPE, previous);
    }
    worker.join();
    return atOnce;
}

} // namespace tovrel::test
