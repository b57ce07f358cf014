/*
 * Brings the farm's background service up with at most three service manager commands: start, then
 * load and start again if the first start is refused. Each command goes through the caller's
 * runner with the same repair environment. A run without a result ends the attempt as unreachable,
 * while a non-zero exit moves on to the next step or becomes the refusal the user reads.
 */
#include "FarmRecovery.h"

#include "AutoFix.h"

#include "platform/FileOps.h"
#include "platform/ServiceManager.h"

#include <QDir>

namespace tovrel::FarmRecovery {

namespace {

FixOutcome unreachable() {
    return FixOutcome{false, QStringLiteral("Tovrel couldn't reach macOS's service manager, so the farm's state is unknown.")};
}

FixOutcome started() { return FixOutcome{true, QStringLiteral("Started the farm's background service.")}; }

// "<sentence> (exit <n>)" and the command's whole output, or a full stop.
FixOutcome refused(const QString &sentence, const RunResult &result) {
    return FixOutcome{false, sentence + QStringLiteral(" (exit ") + QString::number(result.status) + QLatin1Char(')') +
                                 (result.output.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + result.output)};
}

} // namespace

FixOutcome start(const FixRunner &runner, const QString &uid, const QString &label, const QString &plist) {
    // Built on the first call and shared by later ones; C++ makes this initialisation thread-safe,
    // which matters because callers run on workers.
    static const SystemdUserServices services;
    return start(runner, uid, label, plist, services);
}

FixOutcome start(const FixRunner &runner, const QString &uid, const QString &label, const QString &plist,
                 const ServiceManager &services) {
    // Checked before any command runs, so a farm that isn't installed gets the install hint
    // instead of a bare exit status.
    if (!FileOps::exists(plist))
        return FixOutcome{false, QStringLiteral("The farm's background service isn't installed on this Mac. Install the "
                                                "farm from Settings.")};
    const FixEnvironment env = AutoFix::environment(QDir::homePath(), AutoFix::processEnvironment());
    const QStringList startCommand = services.startCommand(uid, label);
    const std::optional<RunResult> first = runner.run(startCommand, env);
    if (!first)
        return unreachable();
    if (first->status == 0)
        return started();

    // Any non-zero status from the first start leads here, whatever its cause. That first output
    // is dropped, so a failure is reported from the load or the second start.
    const std::optional<RunResult> loaded = runner.run(services.loadCommand(uid, label, plist), env);
    if (!loaded)
        return unreachable();
    if (loaded->status != 0)
        return refused(QStringLiteral("macOS wouldn't load the farm's background service"), *loaded);

    const std::optional<RunResult> second = runner.run(startCommand, env);
    if (!second)
        return unreachable();
    if (second->status == 0)
        return started();
    return refused(QStringLiteral("macOS loaded the farm's service but wouldn't start it"), *second);
}

} // namespace tovrel::FarmRecovery
