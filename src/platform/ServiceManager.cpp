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
    proc.start(QStringLiteral("/usr/bin/systemctl"), {QStringLiteral("--user"), QStringLiteral("start"), label});
    Run run;
    if (!proc.waitForStarted() || !proc.waitForFinished(30000))
        return run;
    run.started = true;
    run.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    run.output = QString::fromUtf8(proc.readAll()).trimmed();
    return run;
}

} // namespace tovrel
