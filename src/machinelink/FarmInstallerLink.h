#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// What the machine link needs of the farm service: where the farm and the
// support root are, the one installer command it may run, and running it.
// The live operations of MachineLinkPorts call these; each stands for the
// farm service's operation of the same name and can be pointed at it.
namespace FarmInstallerLink {

struct Places {
    QString supportRoot;     // $XDG_DATA_HOME/Kestrelgrove here
    QString developmentRoot; // empty: none (release builds)
    static Places system();
};

inline const QString &errorDomain() {
    static const QString d = QStringLiteral("FarmDaemon");
    return d;
}

// "<root>/current" when that is a symbolic link (its own path), else
// "<root>/farm" when that is a folder.
std::optional<QString> installedFarm(const QString &root);
bool isInstalled(const QString &root);
// "farmctl.py" in the installed farm, else in the development root's farm,
// else (no development root) where the support root's farm would be.
QString farmctlPath(const Places &places);
// The support root in the wide sense: two levels above farmctlPath().
QString linkRoot(const Places &places);

// "/bin/sh", "<farm>/launchd/install.sh", "--add-machinelink".
QStringList machineLinkInstallCommand(const QString &farm);
// Exactly that command for the farm holding `farmctl`.
bool isInstallerMode(const QStringList &argv, const QString &farmctl);

// The installer of the support root's farm passes when it is a regular file
// inside that farm and neither it nor a folder above it, up to the support
// root, is writable by group or others or owned by another user than this one
// or root.
bool installerIsSafe(const QString &installer, const QString &supportRoot);

// "<home>/.local/bin:/opt/homebrew/bin:/usr/local/bin:<home>/.npm-global/bin:"
// followed by the inherited search path, or the system's when there is none.
QString installerPath(const QString &inherited, const QString &home);

// Runs the command off nothing: blocks until it exits (callers use a worker).
// Output and errors share one pipe; a non-zero exit fails with the last four
// non-empty output lines, or "The farm installer exited <n> without saying
// why.".
Status runInstaller(const QStringList &argv);

// The live operation: refuses any command but the machine-link installer of
// the current farm, and an installer that is not in a safe place; runs it
// otherwise. Blocks.
Status runMachineLinkInstaller(const QStringList &argv, const Places &places);

} // namespace FarmInstallerLink

} // namespace tovrel
