#include "ProcessRunner.h"

#include "WorkerPools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <mutex>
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

Result<ProcessRunner::Finished> QProcessRunner::run(const Request &request) {
    if (!QDir::isAbsolutePath(request.program))
        return Error(QStringLiteral("%1 is not an absolute program path, so it was not started.").arg(request.program),
                     QStringLiteral("Process"));
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setProcessEnvironment(request.environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (request.inheritInput)
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
    else
        process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return Error(process.errorString(), QStringLiteral("Process"));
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

} // namespace tovrel
