/*
 * Installs cloudflared through Homebrew and reports the outcome as one sentence. install() takes
 * the first executable brew from the list, runs it with the widened search path and turns its exit
 * into text, adding the end of brew's output when it fails. That sentence is the only result, so a
 * caller can't tell success from failure other than by reading it or by looking for the connector
 * itself.
 */
#include "machinelink/CloudflaredRepair.h"

#include "platform/ProcessRunner.h"

#include <QProcessEnvironment>

namespace tovrel::CloudflaredRepair {

namespace {

const QString kFormula = QStringLiteral("cloudflared");

// ":" and a line feed before the last six non-empty output lines, or "."
// for no output.
QString tail(const QByteArray &output) {
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return QStringLiteral(".");
    // Of 8 lines, 8 - 6 = 2 skips the first two; with 3 lines the start is held at 0 and all three
    // are kept.
    return QStringLiteral(":\n") + lines.mid(qMax<qsizetype>(0, lines.size() - 6)).join(QLatin1Char('\n'));
}

// The repairs' search path: the inherited one (or the system's), then the
// Homebrew folders, then the user's own tool folders.
QProcessEnvironment repairEnvironment(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString inherited = env.value(QStringLiteral("PATH"));
    // The added folders come last, so a tool already found on the inherited path still wins. Only
    // this copy of the environment changes, not the application's own.
    env.insert(QStringLiteral("PATH"), (inherited.isEmpty() ? QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin") : inherited) +
                                           QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:") + home +
                                           QStringLiteral("/.npm-global/bin:") + home + QStringLiteral("/.local/bin"));
    return env;
}

} // namespace

QStringList brewLocations() {
    return {QStringLiteral("/opt/homebrew/bin/brew"), QStringLiteral("/usr/local/bin/brew")};
}

QString install(const QStringList &locations, const QString &home, ProcessRunner &runner) {
    QString brew;
    for (const QString &candidate : locations)
        if (ProcessRunner::isExecutable(candidate)) {
            brew = candidate;
            break;
        }
    if (brew.isEmpty())
        return QStringLiteral("Homebrew isn't installed on this Mac, so Tovrel can't install ") + kFormula +
               QStringLiteral(" for you yet.");
    ProcessRunner::Request request;
    request.program = brew;
    request.arguments = {QStringLiteral("install"), kFormula};
    request.environment = repairEnvironment(home);
    const QString what = QStringLiteral("Homebrew couldn't install ") + kFormula;
    const Result<ProcessRunner::Finished> finished = runner.run(request);
    if (!finished)
        return what + QStringLiteral(": brew could not be started, so nothing is known to have changed.");
    if (!finished->ok())
        return what + QStringLiteral(" (exit ") + QString::number(finished->status) + QLatin1Char(')') +
               tail(finished->output);
    return QStringLiteral("Installed ") + kFormula + QLatin1Char('.');
}

} // namespace tovrel::CloudflaredRepair
