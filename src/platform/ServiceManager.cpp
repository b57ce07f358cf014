/*
 * Drives systemd user units by running systemctl --user and by looking for unit files in one
 * folder. start() and restart() block until the command ends or fails and report through a Run:
 * error when it did not complete, otherwise started, exitCode and output. startCommand() and
 * loadCommand() only build argument lists.
 */
#include "ServiceManager.h"

#include "ProcessRunner.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tovrel {

SystemdUserServices::SystemdUserServices()
    : SystemdUserServices(QStringLiteral("/usr/bin/systemctl"),
                          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                              QStringLiteral("/systemd/user")) {}

SystemdUserServices::SystemdUserServices(QString systemctl, QString unitFolder)
    : m_systemctl(std::move(systemctl)), m_unitFolder(std::move(unitFolder)) {}

// The label comes without its suffix: "agent" gives agent.service here, and systemctl completes a
// bare name likewise.
QString SystemdUserServices::unitFile(const QString &label) const {
    return m_unitFolder + QLatin1Char('/') + label + QStringLiteral(".service");
}

// A unit that systemd finds in another directory counts as not installed.
bool SystemdUserServices::installed(const QString &label) const { return QFileInfo::exists(unitFile(label)); }

ServiceManager::Run SystemdUserServices::start(const QString &label) {
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(m_systemctl, {QStringLiteral("--user"), QStringLiteral("start"), label});
    Run run;
    // A timeout lands here too, so started is not set although systemctl was launched; leaving the
    // scope then kills that process.
    if (!proc.waitForStarted() || !proc.waitForFinished(30000)) {
        run.error = proc.errorString();
        return run;
    }
    run.started = true;
    // After a crash exitCode() means nothing, so -1 keeps it from passing for success.
    run.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    run.output = QString::fromUtf8(proc.readAll()).trimmed();
    return run;
}

ServiceManager::Run SystemdUserServices::restart(const QString &label) {
    ProcessRunner::Request request;
    request.program = m_systemctl;
    request.arguments = {QStringLiteral("--user"), QStringLiteral("restart"), label};
    request.environment = QProcessEnvironment::systemEnvironment();
    request.inheritInput = true;
    const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
    Run run;
    if (!finished) {
        run.error = finished.message();
        return run;
    }
    run.started = true;
    run.exitCode = finished->status;
    run.output = QString::fromUtf8(finished->output).trimmed();
    return run;
}

QStringList SystemdUserServices::startCommand(const QString &, const QString &label) const {
    return {m_systemctl, QStringLiteral("--user"), QStringLiteral("start"), label};
}

// Enabling does not start the unit now; loaded() queries the state this command sets.
QStringList SystemdUserServices::loadCommand(const QString &, const QString &label, const QString &) const {
    return {m_systemctl, QStringLiteral("--user"), QStringLiteral("enable"), label};
}

bool SystemdUserServices::loaded(const QString &label) {
    QProcess proc;
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    proc.start(m_systemctl, {QStringLiteral("--user"), QStringLiteral("is-enabled"), QStringLiteral("--quiet"), label});
    // A query that cannot run or times out reads as not enabled.
    if (!proc.waitForStarted() || !proc.waitForFinished(30000))
        return false;
    return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

} // namespace tovrel
