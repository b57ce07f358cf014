#pragma once

#include "core/Clock.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel::FarmVersion {

// The one place that starts the farm's control script, farmctl.py. It needs
// python3 3.12 or later: every run searches the search path and a few extra
// folders for one, asks each candidate its version, and runs the script under
// the first that is new enough. Every function blocks until its processes
// end (the script itself without a time limit): call them on a worker.

// One run of the script.
struct Outcome {
    QString output; // standard output and error as one text, decoded leniently, trimmed
    bool ok = false; // status is 0
    int status = 0;  // exit status; -1 when no suitable python3 was found and nothing ran
    bool operator==(const Outcome &) const = default;
};

// The classified answer of a version read.
struct ReadResult {
    enum class Kind { value, unknown, error, commandAbsent };
    Kind kind = Kind::unknown;
    QString text; // the version for value; the sentence for unknown and error

    static ReadResult value(QString v) { return {Kind::value, std::move(v)}; }
    static ReadResult unknown(QString why) { return {Kind::unknown, std::move(why)}; }
    static ReadResult error(QString why) { return {Kind::error, std::move(why)}; }
    static ReadResult commandAbsent() { return {Kind::commandAbsent, {}}; }
    bool operator==(const ReadResult &) const = default;
};

// Whether the installed script knows the upgrade command.
struct CommandAvailability {
    enum class Kind { error, available, commandAbsent };
    Kind kind = Kind::error;
    QString text; // the sentence for error

    static CommandAvailability error(QString why) { return {Kind::error, std::move(why)}; }
    static CommandAvailability available() { return {Kind::available, {}}; }
    static CommandAvailability commandAbsent() { return {Kind::commandAbsent, {}}; }
    bool operator==(const CommandAvailability &) const = default;
};

// The classified answer of an upgrade.
struct UpgradeResult {
    enum class Kind { ok, refused, error, commandAbsent };
    Kind kind = Kind::error;
    // ok and refused: the script's whole answer, none when empty; error: the sentence.
    std::optional<QString> text;

    static UpgradeResult ok(std::optional<QString> answer) { return {Kind::ok, std::move(answer)}; }
    static UpgradeResult refused(std::optional<QString> answer) { return {Kind::refused, std::move(answer)}; }
    static UpgradeResult error(QString why) { return {Kind::error, std::move(why)}; }
    static UpgradeResult commandAbsent() { return {Kind::commandAbsent, std::nullopt}; }
    bool operator==(const UpgradeResult &) const = default;
};

// How long a candidate python3 may take to state its version, measured on a
// monotonic clock. Tests hand in a clock of their own.
struct ProbeLimits {
    const Clock *clock = nullptr; // null: the system's monotonic clock
    qint64 deadlineMs = 10000;
};

// Runs farmctl.py with `arguments` under the first python3 >= 3.12 found on
// the environment's PATH (default "/usr/bin:/bin:/usr/sbin:/sbin"), then in
// `extraPythonDirectories`. The child gets `environment` with PATH set to the
// interpreter's folder followed by the searched folders, and this process's
// standard input and working directory. Without a suitable python3 the
// outcome says why, with status -1. None when the interpreter fails to start.
std::optional<Outcome> run(const QString &farmctlPath, const QStringList &arguments,
                           const QProcessEnvironment &environment, const QStringList &extraPythonDirectories,
                           const ProbeLimits &limits = {});

// The calling convention of the readers below and of every caller of run():
// this process's environment, unchanged, and these extra folders in order:
// "<home>/.local/bin", "/opt/homebrew/bin", "/usr/local/bin".
QStringList extraPythonDirectories(const QString &home);

// "version --json", classified.
ReadResult read(const QString &farmctlPath);
ReadResult classify(int status, const QString &output, const QString &command);
// The non-empty "version", else the non-empty "farm_version", of a JSON object.
std::optional<QString> parseJSON(const QByteArray &bytes);

// "upgrade --help": whether the installed script has the command.
CommandAvailability upgradeAvailability(const QString &farmctlPath);
// "upgrade --json", classified.
UpgradeResult upgrade(const QString &farmctlPath);
UpgradeResult upgradeClassify(int status, const QString &output, const QString &command);

// The version of the farm the registered daemon runs, read without starting
// anything: FARM_DIR from the daemon's service file (a launchd property list
// when the path ends in ".plist", else a systemd unit's Environment=), then
// that folder's VERSION file.
ReadResult daemonVersion(const QString &agentPath);

} // namespace tovrel::FarmVersion
