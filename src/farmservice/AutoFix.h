#pragma once

#include "FarmDoctorReport.h"
#include "FixAction.h"
#include "FixOutcome.h"
#include "FixRunner.h"
#include "RepairSettings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tovrel::AutoFix {

// Carrying out repairs. Every operation that runs or probes a program does so
// only through the runner it is given; each blocks until its last child has
// exited, without a time limit, so callers run it on a worker and show the
// result on the main thread. Nothing is retried or rolled back.

// A copy of `base` whose PATH is base's (or "/usr/bin:/bin:/usr/sbin:/sbin"
// when missing or empty) followed by
// ":/opt/homebrew/bin:/usr/local/bin:<home>/.npm-global/bin:<home>/.local/bin".
FixEnvironment environment(const QString &home, const FixEnvironment &base);
// The application's own environment, as the base of environment().
FixEnvironment processEnvironment();

// What follows a failure sentence: "." for no output, else ":", a line feed
// and the last six non-empty lines of the output.
QString tail(const QString &output);
// "<what>: <program name> could not be started, so nothing is known to have changed."
FixOutcome couldNotStart(const QStringList &argv, const QString &what);

// The folders an installed farm is looked for in: the support root, then the
// development root when this build has a usable one. Computed once.
const QStringList &farmRoots();

// Carries out one action.
FixOutcome perform(const FixAction &action, const FixRunner &runner, const QString &home, const QStringList &farmRoots,
                   const RepairSettings &settings = RepairSettings::built());

// A doctor run and its parse; none when the machine could not be checked.
using Probe = std::function<std::optional<FarmDoctorReport>()>;
// Repairs the failed checks among `names`: probes, fixes each target in the
// report's order, probes once more, and says per target whether it is fixed.
QStringList repair(const QStringList &names, const Probe &probe, const FixRunner &runner, const QString &home);

// Homebrew's brew: "/opt/homebrew/bin/brew", else "/usr/local/bin/brew".
std::optional<QString> brewPath(const FixRunner &runner);
// The canonical path of the farm's own installer that passed its safety
// check, looking only at the first root that holds a farm.
std::optional<QString> farmInstaller(const QStringList &roots);
// Appends `export PATH="<folder>:$PATH"` to "<home>/.zshrc" unless a line of
// it already says exactly that.
FixOutcome addToShellPath(const QString &folder, const QString &home);
// The AppleScript that runs `argv` through the administrator prompt.
QString adminScript(const QStringList &argv);

} // namespace tovrel::AutoFix
