/*
 * Finds the installed farm and runs its installer in one permitted form. isInstalled(),
 * farmctlPath() and installerIsSafe() share installedFarm(), so they agree on which farm is meant
 * as long as the disk doesn't change between calls. runMachineLinkInstaller() compares the command
 * with the expected one, then checks the installer file and the folders above it, and only then
 * starts the process. A check that says no becomes an error sentence for the caller, with nothing
 * started.
 */
#include "machinelink/FarmInstallerLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrel::FarmInstallerLink {

namespace {

Error farmError(const QString &message) {
    return Error(message, errorDomain());
}

// Resolves symbolic links in the whole path. Gives nothing when some part of it doesn't exist.
std::optional<QString> realPath(const QString &path) {
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return std::nullopt;
    return QFile::decodeName(buffer);
}

// Neither group nor others may write it, and it belongs to this user or root.
bool trusted(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // Mode 0755 has neither write bit and goes on to the owner test; 0775 has the group's and
    // fails.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return st.st_uid == ::getuid() || st.st_uid == 0;
}

} // namespace

Places Places::system() {
    // No development tree counts in this build: the support root is the one
    // the farm is installed under.
    return Places{QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kestrelgrove"),
                  QString()};
}

std::optional<QString> installedFarm(const QString &root) {
    const QFileInfo current(root + QStringLiteral("/current"));
    // A link counts even when its target is gone; isInstalled() then says no because farmctl.py
    // can't be found. The link's own path is returned, so paths built on it go through "current"
    // and follow it when it is pointed at another farm.
    if (current.isSymLink())
        return current.filePath();
    const QFileInfo farm(root + QStringLiteral("/farm"));
    if (farm.isDir())
        return farm.filePath();
    return std::nullopt;
}

bool isInstalled(const QString &root) {
    const std::optional<QString> farm = installedFarm(root);
    return farm && QFileInfo::exists(*farm + QStringLiteral("/farmctl.py"));
}

QString farmctlPath(const Places &places) {
    if (const std::optional<QString> farm = installedFarm(places.supportRoot))
        return *farm + QStringLiteral("/farmctl.py");
    const QString base = places.developmentRoot.isEmpty() ? places.supportRoot : places.developmentRoot;
    return base + QStringLiteral("/farm/farmctl.py");
}

QString linkRoot(const Places &places) {
    // Two components off, no link resolved on the way.
    const QString farmctl = farmctlPath(places);
    // For "/s/current/farmctl.py" this keeps "/s". Resolving the link first could give the parent
    // of its target instead.
    return farmctl.section(QLatin1Char('/'), 0, -3);
}

QStringList machineLinkInstallCommand(const QString &farm) {
    return {QStringLiteral("/bin/sh"), farm + QStringLiteral("/launchd/install.sh"), QStringLiteral("--add-machinelink")};
}

bool isInstallerMode(const QStringList &argv, const QString &farmctl) {
    const QString folder = farmctl.section(QLatin1Char('/'), 0, -2);
    return argv.size() == 3 && argv[0] == QLatin1String("/bin/sh") &&
           argv[1] == folder + QStringLiteral("/launchd/install.sh") && argv[2] == QLatin1String("--add-machinelink");
}

bool installerIsSafe(const QString &installer, const QString &supportRoot) {
    const std::optional<QString> farm = installedFarm(supportRoot);
    if (!farm || installer != *farm + QStringLiteral("/launchd/install.sh"))
        return false;
    const std::optional<QString> farmReal = realPath(*farm);
    const std::optional<QString> installerReal = realPath(installer);
    const std::optional<QString> rootReal = realPath(supportRoot);
    // The added slash matters: without it "/s/farm2/install.sh" would count as inside "/s/farm".
    if (!farmReal || !installerReal || !rootReal || !installerReal->startsWith(*farmReal + QLatin1Char('/')))
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(*installerReal).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A farm that lives inside the support root is checked up to the root:
    // whoever can write any folder on the way can swap the installer.
    const QString stopAt = farmReal->startsWith(*rootReal + QLatin1Char('/')) ? *rootReal : *farmReal;
    // With root "/s" and a resolved farm "/s/v/3" the climb tests the installer, "launchd", "3",
    // "v" and "/s" itself. A farm linked in from outside the root is tested only up to its own
    // folder.
    QString p = *installerReal;
    for (;;) {
        if (!trusted(p))
            return false;
        if (p == stopAt)
            return true;
        // Each turn shortens p, so once it is no longer than stopAt it can't match any more.
        // Refusing here also ends the loop, since the parent of "/" is "/" again.
        if (stopAt.size() >= p.size())
            return false;
        p = QFileInfo(p).path();
    }
}

QString installerPath(const QString &inherited, const QString &home) {
    return home + QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:") + home +
           QStringLiteral("/.npm-global/bin:") + (inherited.isEmpty() ? QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin") : inherited);
}

Status runInstaller(const QStringList &argv) {
    if (argv.isEmpty())
        return farmError(QStringLiteral("The farm installer exited -1 without saying why."));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), installerPath(env.value(QStringLiteral("PATH")), QDir::homePath()));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(argv.first(), argv.mid(1));
    if (!process.waitForStarted(-1))
        return Error(process.errorString(), QStringLiteral("Process"));
    // Qt drains the pipe while it waits, so a chatty installer cannot stall.
    process.waitForFinished(-1);
    const QByteArray output = process.readAll();
    // After a crash the exit code means nothing, so -1 is used, which counts as failure and shows
    // up in the sentence for an installer without output.
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (status == 0)
        return {};
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 4)
        lines = lines.mid(lines.size() - 4);
    if (lines.isEmpty())
        return farmError(QStringLiteral("The farm installer exited ") + QString::number(status) +
                         QStringLiteral(" without saying why."));
    return farmError(lines.join(QLatin1Char('\n')));
}

Status runMachineLinkInstaller(const QStringList &argv, const Places &places) {
    if (!isInstallerMode(argv, farmctlPath(places)))
        return farmError(QStringLiteral("Tovrel refused an installer command it does not run, so nothing was started."));
    // argv[1] can be read because the first check accepts exactly three arguments. This check also
    // turns down a farm in the development root, which the first one lets through when the support
    // root has none.
    if (!installerIsSafe(argv[1], places.supportRoot))
        return farmError(QStringLiteral("Tovrel couldn't find the farm's own installer in a safe place, so nothing was "
                                        "run. Reinstall the farm from Settings."));
    return runInstaller(argv);
}

} // namespace tovrel::FarmInstallerLink
