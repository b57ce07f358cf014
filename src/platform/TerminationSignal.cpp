/*
 * Turns process signals into a Qt signal by way of a pipe: onSignal() writes a byte, the notifier
 * wakes the event loop, and drain() empties the pipe and emits received(). The pipe ends are
 * globals because the handler is given no object to work on. The pipe exists before any handler
 * goes in, and teardown puts the old handlers back before closing it.
 */
#include "platform/TerminationSignal.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tovrel {

Q_LOGGING_CATEGORY(lcTermination, "io.quorvane.kestrelgrove.termination")

namespace {

// Written only by the handler's owner on the main thread, read by the
// handler: the pipe of the one live TerminationSignal.
volatile sig_atomic_t g_writeEnd = -1;
int g_readEnd = -1;

void onSignal(int) {
    // Only async-signal-safe calls; a full pipe already holds a wake-up.
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignal::TerminationSignal(QObject *parent) : QObject(parent) {
    if (g_readEnd >= 0) {
        qCWarning(lcTermination) << "The termination signals are caught already";
        return;
    }
    int fds[2];
    // Non-blocking, so the handler cannot stall on a full pipe and the loop in drain() ends once
    // the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcTermination) << "No pipe for the termination signals:" << strerror(errno);
        return;
    }
    g_readEnd = fds[0];
    g_writeEnd = fds[1];
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(caught); ++i) {
        // This call only queries. A skipped signal keeps m_taken[i] false, so restore() leaves it
        // alone.
        if (::sigaction(caught[i], nullptr, &m_before[i]) != 0 || m_before[i].sa_handler == SIG_IGN)
            continue;
        if (::sigaction(caught[i], &action, nullptr) != 0) {
            qCWarning(lcTermination) << "Signal" << caught[i] << "cannot be caught:" << strerror(errno);
            restore();
            ::close(fds[0]);
            ::close(fds[1]);
            g_writeEnd = -1;
            g_readEnd = -1;
            return;
        }
        m_taken[i] = true;
    }
    m_notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::drain);
}

TerminationSignal::~TerminationSignal() {
    // Without a notifier the constructor gave up, and the globals may belong to another instance.
    if (!m_notifier)
        return;
    restore();
    delete m_notifier;
    const int writeEnd = g_writeEnd;
    g_writeEnd = -1;
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}

void TerminationSignal::restore() {
    for (std::size_t i = 0; i < std::size(caught); ++i) {
        if (m_taken[i])
            ::sigaction(caught[i], &m_before[i], nullptr);
        m_taken[i] = false;
    }
}

void TerminationSignal::drain() {
    char bytes[64];
    // Signals that pile up merge: 100 waiting bytes are read as 64 and 36, the third read fails,
    // and received() is emitted once.
    while (::read(g_readEnd, bytes, sizeof bytes) > 0) {
    }
    Q_EMIT received();
}

} // namespace tovrel
