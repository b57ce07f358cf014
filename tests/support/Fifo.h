#pragma once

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

// A FIFO at `path`, its folder made when missing.
inline bool makeFifo(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs `work` on a thread of its own and waits for it. Should it wait on the
// FIFO at `fifo`, the other end is opened and closed until it lets go: a
// writer for a reader that waits, a reader (whatever was written is dropped)
// for a writer that waits, as often as it opens the FIFO again. A test then
// fails instead of hanging. Whether `work` returned without that help.
inline bool returnsAtOnce(const QString &fifo, const std::function<void()> &work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool atOnce = QTest::qWaitFor([&] { return done.load(); });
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
