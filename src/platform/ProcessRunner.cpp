#include "ProcessRunner.h"

#include "WorkerPools.h"

#include "core/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrel {

namespace {

QMutex &registryLock() {
    static QMutex lock;
    return lock;
}

QSet<qint64> &registry() {
    static QSet<qint64> pids;
    return pids;
}

bool &closing() {
    static bool closed = false; // read and written under registryLock()
    return closed;
}

// Hooked once, from whichever thread starts the first child: the connection
// itself is thread-safe and the slot runs on the main thread at quit.
void killAtQuit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, &ProcessRunner::closeDown,
                             Qt::DirectConnection);
    });
    WorkerPools::finishAtExit();
}

} // namespace

bool ProcessRunner::isExecutable(const QString &path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    return !path.isEmpty() && ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.constData(), X_OK) == 0;
}

ProcessRunner &ProcessRunner::live() {
    static QProcessRunner runner;
    return runner;
}

void ProcessRunner::killRunning() {
    QMutexLocker locker(&registryLock());
    for (const qint64 pid : std::as_const(registry()))
        ::kill(pid_t(pid), SIGKILL);
}

void ProcessRunner::closeDown() {
    {
        QMutexLocker locker(&registryLock());
        closing() = true;
    }
    killRunning();
}

void ProcessRunner::reopen() {
    QMutexLocker locker(&registryLock());
    closing() = false;
}

ProcessRunner::Tracked::Tracked(QProcess &process) : m_pid(process.processId()) {
    killAtQuit();
    if (m_pid <= 0)
        return;
    QMutexLocker locker(&registryLock());
    registry().insert(m_pid);
    if (closing())
        ::kill(pid_t(m_pid), SIGKILL);
}

ProcessRunner::Tracked::~Tracked() {
    if (m_pid <= 0)
        return;
    QMutexLocker locker(&registryLock());
    registry().remove(m_pid);
}

namespace {

// Starts the request's program in `process`; why it could not, if so.
std::optional<Error> start(QProcess &process, const ProcessRunner::Request &request) {
    if (!QDir::isAbsolutePath(request.program))
        return Error(QStringLiteral("%1 is not an absolute program path, so it was not started.").arg(request.program),
                     QStringLiteral("Process"));
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setProcessEnvironment(request.environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!request.passedDescriptors.isEmpty()) {
        // Cleared in the child alone, between fork and exec: no other child,
        // started meanwhile from another thread, gets them.
        const QList<int> passed = request.passedDescriptors;
        process.setChildProcessModifier([passed] {
            for (const int fd : passed)
                ::fcntl(fd, F_SETFD, 0);
        });
    }
    if (request.inheritInput)
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
    else
        process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return Error(process.errorString(), QStringLiteral("Process"));
    return std::nullopt;
}

constexpr qint64 streamChunk = 4096;
constexpr int streamWaitMs = 10; // how often the deadline is looked at while the child is quiet

} // namespace

Result<ProcessRunner::Finished> QProcessRunner::run(const Request &request) {
    QProcess process;
    if (std::optional<Error> failed = start(process, request))
        return *failed;
    {
        Tracked tracked(process);
        process.waitForFinished(-1);
    }
    Finished finished;
    finished.crashed = process.exitStatus() == QProcess::CrashExit;
    finished.status = process.exitCode();
    finished.output = process.readAll();
    return finished;
}

Result<ProcessRunner::Streamed> QProcessRunner::stream(const Request &request, qint64 deadlineMs, const Clock &clock,
                                                       const std::function<void(const QByteArray &chunk)> &onOutput) {
    QProcess process;
    if (std::optional<Error> failed = start(process, request))
        return *failed;
    Tracked tracked(process);
    const qint64 deadline = clock.monotonicMs() + deadlineMs;
    Streamed streamed;
    for (;;) {
        if (clock.monotonicMs() >= deadline) {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(-1);
            }
            streamed.timedOut = true;
            return streamed;
        }
        if (process.bytesAvailable() == 0 && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(0); // take in what the pipe holds now, without waiting
        // Read in bounded slices, so a chatty child costs what the caller
        // keeps of it and no more.
        const bool exited = process.state() == QProcess::NotRunning;
        const QByteArray chunk = process.read(streamChunk);
        if (!chunk.isEmpty())
            onOutput(chunk);
        else if (exited)
            break;
        else
            process.waitForReadyRead(streamWaitMs);
    }
    streamed.crashed = process.exitStatus() == QProcess::CrashExit;
    streamed.status = process.exitCode();
    return streamed;
}

} // namespace tovrel
