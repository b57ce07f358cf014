#pragma once

#include "core/Result.h"

#include <functional>

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

namespace tovrel {
class Clock;
}

namespace tovrel {

// Runs one program to its end and hands back its exit status and its merged
// output. Blocks the calling thread without a time limit, so callers run it on
// a worker. Only absolute program paths are started: nothing is looked up on
// a search path.
class ProcessRunner {
public:
    struct Request {
        QString program;                       // absolute path
        QStringList arguments;
        QProcessEnvironment environment;       // passed as given
        bool inheritInput = false;             // else standard input is the null device
        // Open close-on-exec descriptors that this program alone gets, under
        // the same numbers. Each must be 3 or more: 0 to 2 are the program's
        // standard streams.
        QList<int> passedDescriptors;
    };

    struct Finished {
        int status = 0;       // exit status; the signal number when `crashed`
        bool crashed = false; // ended by a signal
        QByteArray output;    // standard output and standard error, in arrival order
        bool ok() const { return !crashed && status == 0; }
    };

    virtual ~ProcessRunner() = default;

    // The program's outcome, or the system's description of why it could not start.
    virtual Result<Finished> run(const Request &request) = 0;

    struct Streamed {
        bool timedOut = false; // killed at the deadline; status and crashed say nothing then
        int status = 0;
        bool crashed = false;
        bool ok() const { return !timedOut && !crashed && status == 0; }
    };
    // As run(), but the merged output goes to `onOutput` as it arrives instead
    // of being kept, and a child still running `deadlineMs` after its start
    // (on `clock`'s monotonic reading) is killed: for short reads of a program
    // that may be chatty or hang.
    virtual Result<Streamed> stream(const Request &request, qint64 deadlineMs, const Clock &clock,
                                    const std::function<void(const QByteArray &chunk)> &onOutput) = 0;

    // Whether the path names a regular file this user may execute (links followed).
    static bool isExecutable(const QString &path);

    // The one live runner (QProcess); safe to use from any thread.
    static ProcessRunner &live();

    // Kills every child that a live run or tracked process still waits on, so
    // that the waiting workers return. The application calls it as it quits:
    // quitting never waits for a hung child.
    static void killRunning();

    // As killRunning(), and every child started from now on is killed at
    // once (a run refuses to start) until reopen(): for the application's end,
    // when workers must return instead of starting new children.
    static void closeDown();
    static void reopen();

    // Registers a started process for killRunning() for as long as it lives;
    // for code that reads a child incrementally instead of through run().
    class Tracked {
    public:
        explicit Tracked(QProcess &process);
        ~Tracked();
        Tracked(const Tracked &) = delete;
        Tracked &operator=(const Tracked &) = delete;

    private:
        qint64 m_pid;
    };
};

class QProcessRunner final : public ProcessRunner {
public:
    Result<Finished> run(const Request &request) override;
    Result<Streamed> stream(const Request &request, qint64 deadlineMs, const Clock &clock,
                            const std::function<void(const QByteArray &chunk)> &onOutput) override;
};

} // namespace tovrel
