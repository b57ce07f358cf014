#pragma once

#include "FarmPlaces.h"

#include "core/Clock.h"
#include "core/Result.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

class ProcessRunner;
class ServiceManager;

// Where the farm payload is (in the application's resources, installed under
// the support root, in a developer's source tree) and how it is put in place:
// installs through staging folders that never overwrite a live farm, runs the
// farm's installer once it passed its safety check, and restarts the farm
// daemon's user service.
//
// Every operation is synchronous and may block on file copies or processes
// without a time limit: callers run it on a worker thread and bring the result
// back to the main thread. Failures are Errors whose message is one whole
// sentence: a FarmDaemonError, or a file-system or process error passed
// through with the system's own description.
class FarmDaemon {
public:
    static constexpr const char *label = "io.quorvane.kestrelgrove.farmd";
    static constexpr const char *labelPrefix = "io.quorvane.kestrelgrove.";
    // A staging folder older than this is stranded and swept away.
    static constexpr double strandedAfterSeconds = 3600;

    struct Ports {
        ProcessRunner *runner = nullptr;   // null: the live runner
        ServiceManager *services = nullptr; // null: the user's systemd services
        const Clock *clock = nullptr;       // null: the system clock
    };

    explicit FarmDaemon(FarmPlaces places);
    FarmDaemon(FarmPlaces places, Ports ports);

    // The live farm service of this user, built once.
    static const FarmDaemon &live();

    const FarmPlaces &places() const { return m_places; }
    // The user-service manager the daemon's service is started and restarted through.
    ServiceManager &services() const;

    // ---- Places ----------------------------------------------------------

    QString supportRoot() const { return m_places.supportRoot; }
    // "<resources>/farm"; none without a resource folder (not tested for existence).
    std::optional<QString> bundledFarm() const;
    // "<resources>/farm.sha256", beside the bundle farm.
    std::optional<QString> bundledManifest() const;
    // The development tree of a developer build, only while it and its "farm"
    // folder belong to this user and are writable neither by group nor by
    // others; none otherwise, and always none in a release build. Looked at
    // afresh on every call.
    std::optional<QString> developmentRoot() const;
    QString agentFile() const { return m_places.agentFile; }
    // The control script every caller runs: farmctlPath(supportRoot(), developmentRoot()).
    QString farmctlPath() const;
    // The folder that holds the machine credential, the tunnel token, the setup
    // record and the farm's project folder: two levels above farmctlPath(),
    // with no link resolved. The support root unless only a usable
    // development tree has a farm.
    QString filesRoot() const;
    // The bundle farm holds both "farmctl.py" and "launchd/install.sh".
    bool isInstallable() const;
    // The daemon's service file exists.
    bool isRegistered() const;

    // "<root>/current" when that is a symbolic link (its target need not
    // exist), else "<root>/farm" when that is a folder (links followed), else none.
    static std::optional<QString> installedFarm(const QString &root);
    // A farm is found under the root and its "farmctl.py" exists.
    static bool isInstalled(const QString &root);
    // "farmctl.py" in the farm installed under `installed`; otherwise in the
    // "farm" folder of the development root, or of `installed` itself when
    // there is no development root. Existence of the script is not tested.
    static QString farmctlPath(const QString &installed, const std::optional<QString> &development);
    // The farm the installer will run from: the installed farm when complete,
    // "<root>/farm" when none is installed; a FarmDaemonError when the one
    // found lacks its control script or installer.
    static Result<QString> installationFarm(const QString &root);

    // ---- Installation ----------------------------------------------------

    // Installs the bundle farm into the support root (copying only when no
    // farm is there yet), runs its installer and refreshes "<root>/mcp" from
    // the bundle. The result is where a previous item at "<root>/farm" was
    // moved aside to, when one had to be.
    Result<std::optional<QString>> install() const;
    // Copies a farm to `destination` under the support root through a staging
    // folder; whatever stood there is moved to "farm.superseded-<UUID>" and
    // `superseded` names it.
    Status stageCopy(const QString &source, const QString &destination, std::optional<QString> &superseded) const;
    // Replaces "<root>/mcp" with a fresh copy of `source`, moving the old one
    // to "mcp.superseded-<UUID>" (the result). Nothing happens without a source.
    static Result<std::optional<QString>> stageMcp(const std::optional<QString> &source, const QString &root);
    // Copies `source` to a new "<parent>/farm.incoming-<UUID>" and returns it.
    static Result<QString> stageDirectory(const QString &source, const QString &parent);
    // Removes "farm.incoming-" entries of the root last modified an hour or
    // more ago. Moved-aside folders are never touched. Never fails.
    static void sweepStrandedStaging(const QString &root, const Clock &clock = Clock::system());

    // ---- Installer and service -------------------------------------------

    // "<home>/.local/bin:/opt/homebrew/bin:/usr/local/bin:<home>/.npm-global/bin:"
    // followed by the inherited search path, or by "/usr/bin:/bin:/usr/sbin:/sbin"
    // when there is none or it is empty.
    static QString installerPath(const std::optional<QString> &inherited, const QString &home);
    // The application's environment with PATH set to installerPath().
    QProcessEnvironment installerEnvironment() const;
    // Runs one installer command (argv[0] the shell, argv[1] the installer,
    // the rest its arguments) with the installer environment and the null
    // device as standard input. Only a farm's own "launchd/install.sh" as
    // argv[1] that passes FarmInstallerCheck runs, and the shell reads the
    // file that was checked (FarmInstallerCheck::run). Succeeds when it exits
    // 0; otherwise fails with its last four non-empty output lines.
    Status runInstaller(const QStringList &argv) const;
    // ["/bin/sh", "<farm>/launchd/install.sh", "--add-machinelink"].
    static QStringList machineLinkInstallCommand(const QString &farm);
    // True only for exactly ["/bin/sh", "<folder of farmctl>/launchd/install.sh",
    // "--add-machinelink"], the paths compared as text.
    static bool isInstallerMode(const QStringList &argv, const QString &farmctl);
    // launchctl's restart command: ["/bin/launchctl", "kickstart", "-k", "gui/<uid>/<label>"].
    static QStringList restartCommand(const QString &uid, const QString &label);
    // Restarts the daemon's service; fails before running anything when it is
    // not registered.
    Status restartFarmd() const;

private:
    ProcessRunner &runner() const;
    const Clock &clock() const;

    FarmPlaces m_places;
    Ports m_ports;
};

} // namespace tovrel
