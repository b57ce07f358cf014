#include "ServiceManager.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tovrel {

bool SystemdUserServices::installed(const QString &label) const {
    const QString unit = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/systemd/user/") + label + QStringLiteral(".service");
    return QFileInfo::exists(unit);
}

ServiceManager::Run SystemdUserServices::start(const QString &label) {
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(m_systemctl, {QStringLiteral("--user"), QStringLiteral("start"), label});
    Run run;
    if (!proc.waitForStarted() || !proc.waitForFinished(30000))
        return run;
    run.started = true;
    run.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    run.output = QString::fromUtf8(proc.readAll()).trimmed();
    return run;
}

bool SystemdUserServices::loaded(const QString &label) {
    QProcess proc;
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    proc.start(m_systemctl, {QStringLiteral("--user"), QStringLiteral("is-enabled"), QStringLiteral("--quiet"), label});
    if (!proc.waitForStarted() || !proc.waitForFinished(30000))
        return false;
    return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

} // namespace tovrel
