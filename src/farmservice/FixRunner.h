#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tovrel {

// The exact environment a repair's process gets: it replaces the
// application's, it is not merged with it.
using FixEnvironment = QMap<QString, QString>;

// What one finished process gave back.
struct RunResult {
    int status = 0; // the exit status; the signal's number when a signal ended it
    QString output; // standard output and error as written, decoded leniently, trimmed
    bool operator==(const RunResult &) const = default;
};

// How every repair runs and probes programs, so that the repair logic runs
// against a scripted stand-in in tests. The operations block and may be
// called from any thread; callers keep them off the main thread.
struct FixRunner {
    // argv[0] the program's absolute path, the rest its arguments (no shell);
    // none when no process could be started.
    std::function<std::optional<RunResult>(const QStringList &argv, const FixEnvironment &environment)> run;
    // A regular file this user may execute.
    std::function<bool(const QString &path)> isExecutable;
    // As run, and the program alone also gets the open close-on-exec
    // `descriptors` under the same numbers: a checked installer is read from
    // the file that was checked.
    std::function<std::optional<RunResult>(const QStringList &argv, const FixEnvironment &environment,
                                           const QList<int> &descriptors)>
        runPassing = {};

    // The real runner: programs only by absolute path (no search path is ever
    // consulted), the given environment exactly, standard input from the null
    // device, both output streams into one pipe drained before the wait, no
    // time limit.
    static const FixRunner &live();
};

} // namespace tovrel
