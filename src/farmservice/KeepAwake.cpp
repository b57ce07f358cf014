/*
 * Changes or reads the sleep setting by running system tools through the given runner, then turns
 * the result into text for the operator. The change goes through osascript, the read straight to
 * pmset. Both use the same repair environment and the same wording for an error exit.
 */
#include "KeepAwake.h"

#include "AutoFix.h"

#include <QDir>

namespace tovrel::KeepAwake {

namespace {

FixEnvironment repairEnvironment() { return AutoFix::environment(QDir::homePath(), AutoFix::processEnvironment()); }

FixOutcome stoppedWithError(const RunResult &result) {
    return FixOutcome{false, QStringLiteral("It stopped with an error (exit ") + QString::number(result.status) +
                                 QLatin1Char(')') + AutoFix::tail(result.output)};
}

} // namespace

FixOutcome set(KeepAwakePress, const FixRunner &runner) {
    const QStringList pmset{QStringLiteral("/usr/bin/pmset"), QStringLiteral("-c"), QStringLiteral("disablesleep"),
                            QStringLiteral("1")};
    const std::optional<RunResult> result =
        runner.run({QStringLiteral("/usr/bin/osascript"), QStringLiteral("-e"), AutoFix::adminScript(pmset)},
                   repairEnvironment());
    // The prompt is osascript's, but the change is pmset's: the sentence names
    // the program the operator asked for.
    if (!result)
        return AutoFix::couldNotStart(pmset, QStringLiteral("The administrator prompt"));
    // A silent success gets a sentence of its own, so the operator is not shown an empty message.
    if (result->status == 0)
        return FixOutcome{true, result->output.isEmpty() ? QStringLiteral("Done.") : result->output};
    // -128 is the script error of a cancelled prompt.
    if (result->output.contains(QLatin1String("-128")))
        return FixOutcome{false, QStringLiteral("The administrator prompt was cancelled, so nothing changed.")};
    // Reached with a non-zero status and no -128 in the output: status 1 gives "It stopped with an
    // error (exit 1)" followed by what tail() makes of the output.
    return stoppedWithError(*result);
}

FixOutcome read(const FixRunner &runner) {
    const QStringList pmset{QStringLiteral("/usr/bin/pmset"), QStringLiteral("-g")};
    const std::optional<RunResult> result = runner.run(pmset, repairEnvironment());
    if (!result)
        return AutoFix::couldNotStart(pmset, QStringLiteral("The power settings"));
    if (result->status == 0)
        return FixOutcome{true, result->output};
    return stoppedWithError(*result);
}

} // namespace tovrel::KeepAwake
