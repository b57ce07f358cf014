#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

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
// FIFO at `fifo`, a writer opens and closes the FIFO until it lets go (a
// reader may open it more than once), so that a test fails instead of
// hanging. Whether `work` returned without that help.
inline bool returnsAtOnce(const QString &fifo, const std::function<void()> &work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool atOnce = QTest::qWaitFor([&] { return done.load(); });
    while (!done) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        QTest::qWait(10);
    }
    worker.join();
    return atOnce;
}

} // namespace tovrel::test
