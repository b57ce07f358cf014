/*
 * Locates a farm under a support root, installs it from the app's bundled copy, and restarts its
 * service. Installing first settles on a target folder, copies the bundle there if no farm stands
 * yet, runs the farm's installer, and then puts the MCP tools beside it. Both copies are completed
 * under a temporary name in the support root and moved into place at the end, so a half-copied
 * tree never gets the final name. Paths are worked out from the disk at each call, so the answers
 * follow what is there now. Failures come back as Status or Result values.
 */
#include "FarmDaemon.h"

#include "FarmDaemonError.h"
#include "FarmInstallerCheck.h"
#include "FarmLayout.h"

#include "core/ShownText.h"
#include "platform/FileOps.h"
#include "platform/ProcessRunner.h"
#include "platform/ServiceManager.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <sys/stat.h>
#include <unistd.h>

namespace tovrel {

Q_LOGGING_CATEGORY(lcFarmDaemon, "io.quorvane.kestrelgrove.farmservice")

namespace {

using FarmLayout::child;
using FarmLayout::freshName;
const QString &farmctlName = FarmLayout::farmctl;
const QString &installerName = FarmLayout::installer;
const QString &mcpScriptName = FarmLayout::mcpScript;
const QString defaultSearchPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");

// Both files must be present: a folder with just the control script could be run but not
// installed, so it doesn't count as a whole farm.
bool holdsFarm(const QString &folder) {
    return FileOps::exists(child(folder, farmctlName)) && FileOps::exists(child(folder, installerName));
}

// "/s/farm" gives "farm". Without a slash lastIndexOf returns -1, so the whole text comes back; a
// trailing slash gives an empty name.
QString lastComponent(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// This user's own folder, writable by nobody else.
bool ownedAndClosed(const QString &path) {
    struct stat st {};
    // stat follows links, so it is the folder a link leads to that is judged. Mode 0755 passes;
    // 0775 fails on the group write bit. A path that is missing or can't be read counts as not
    // ours.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString installerFailure(const Result<ProcessRunner::Finished> &finished) {
    const QStringList lines = ShownText::lines(QString::fromUtf8(finished->output), Qt::SkipEmptyParts);
    // Keeps the last four non-empty lines: six lines start at index 2, while three would start at
    // -1, which qMax lifts to 0 so that all are kept.
    const QString tail = lines.mid(qMax<qsizetype>(0, lines.size() - 4)).join(QLatin1Char('\n'));
    if (!tail.isEmpty())
        return tail;
    return QStringLiteral("The farm installer exited %1 without saying why.").arg(QString::number(finished->status));
}

} // namespace

FarmDaemon::FarmDaemon(FarmPlaces places) : FarmDaemon(std::move(places), Ports{}) {}

FarmDaemon::FarmDaemon(FarmPlaces places, Ports ports) : m_places(std::move(places)), m_ports(ports) {}

const FarmDaemon &FarmDaemon::live() {
    // Built on first use and shared from then on; C++ makes the initialisation of a local static
    // safe across threads.
    static const FarmDaemon daemon(FarmPlaces::live());
    return daemon;
}

// A port given to the constructor wins; an unset one falls back to the shared live object.
// services() and clock() choose the same way.
ProcessRunner &FarmDaemon::runner() const { return m_ports.runner ? *m_ports.runner : ProcessRunner::live(); }

ServiceManager &FarmDaemon::services() const {
    if (m_ports.services)
        return *m_ports.services;
    static SystemdUserServices systemd;
    return systemd;
}

const Clock &FarmDaemon::clock() const { return m_ports.clock ? *m_ports.clock : Clock::system(); }

// ---- Places ------------------------------------------------------------

std::optional<QString> FarmDaemon::bundledFarm() const {
    if (!m_places.resources)
        return std::nullopt;
    return child(*m_places.resources, QStringLiteral("farm"));
}

std::optional<QString> FarmDaemon::bundledManifest() const {
    if (!m_places.resources)
        return std::nullopt;
    return child(*m_places.resources, QStringLiteral("farm.sha256"));
}

std::optional<QString> FarmDaemon::developmentRoot() const {
    // A path fixed at build time may be missing here, or belong to someone
    // else; its control script would run as this user, and the user's files
    // would fall back to that folder. It counts only while it is plainly ours.
    const std::optional<QString> &tree = m_places.developmentTree;
    // The inner farm folder is checked as well as the tree, because closed permissions on a parent
    // say nothing about who may write to its child.
    if (!tree || !ownedAndClosed(*tree) || !ownedAndClosed(child(*tree, QStringLiteral("farm"))))
        return std::nullopt;
    return tree;
}

QString FarmDaemon::farmctlPath() const { return farmctlPath(m_places.supportRoot, developmentRoot()); }

// The script sits two levels below the root, so "<root>/farm/<script>" and
// "<root>/current/<script>" both lead back to "<root>".
QString FarmDaemon::filesRoot() const { return FileOps::dropLast(farmctlPath(), 2); }

bool FarmDaemon::isInstallable() const {
    const std::optional<QString> farm = bundledFarm();
    return farm && holdsFarm(*farm);
}

// Goes by the agent file alone, so true doesn't mean that the service is running.
bool FarmDaemon::isRegistered() const { return FileOps::exists(m_places.agentFile); }

std::optional<QString> FarmDaemon::installedFarm(const QString &root) {
    const QString current = child(root, QStringLiteral("current"));
    // The link wins over a plain farm folder and is returned without looking at its target. A
    // dangling link therefore still counts here, and callers must check for the files they need.
    if (FileOps::kindNoFollow(current) == FileOps::Kind::symlink)
        return current;
    const QString farm = child(root, QStringLiteral("farm"));
    if (FileOps::isDirectory(farm))
        return farm;
    return std::nullopt;
}

bool FarmDaemon::isInstalled(const QString &root) {
    const std::optional<QString> farm = installedFarm(root);
    return farm && FileOps::exists(child(*farm, farmctlName));
}

// An installed farm comes first, then the development tree. With neither, the result is the place
// under the support root where a farm would go, so the path may not exist.
QString FarmDaemon::farmctlPath(const QString &installed, const std::optional<QString> &development) {
    if (const std::optional<QString> farm = installedFarm(installed))
        return child(*farm, farmctlName);
    return child(child(development.value_or(installed), QStringLiteral("farm")), farmctlName);
}

// Having no farm is fine and yields "<root>/farm" as the place to create one. A farm that is there
// but incomplete is an error, which stops install() before it touches the disk.
Result<QString> FarmDaemon::installationFarm(const QString &root) {
    const std::optional<QString> farm = installedFarm(root);
    if (!farm)
        return child(root, QStringLiteral("farm"));
    if (!holdsFarm(*farm))
        return FarmDaemonError::make(QStringLiteral("The active farm at %1 is missing farmctl.py or launchd/install.sh. "
                                                    "Repair that layout before installing; nothing was copied or started.")
                                         .arg(*farm));
    return *farm;
}

// ---- Installation ------------------------------------------------------

Result<std::optional<QString>> FarmDaemon::install() const {
    const std::optional<QString> bundle = bundledFarm();
    if (!bundle || !isInstallable())
        return FarmDaemonError::make(
            QStringLiteral("This build carries no farm to install — build.sh stages one into Contents/Resources."));
    const QString root = m_places.supportRoot;
    const Result<QString> target = installationFarm(root);
    if (!target)
        return target.error();

    std::optional<QString> moved;
    // Captures moved by reference because stageCopy fills it in later; each failure after that
    // point then tells the user where the earlier farm went.
    const auto failed = [&moved](const Error &error) -> Error {
        if (!moved)
            return error;
        return FarmDaemonError::make(error.message + QStringLiteral("\n\nYour previous farm directory was moved to ") +
                                     *moved + QStringLiteral(" and was left there."));
    };

    // Copies only into a plain "farm" folder that has no farm yet. A farm reached through
    // "current", or one already complete, keeps its files and just has its installer run again.
    if (lastComponent(*target) == QLatin1String("farm") && !isInstalled(root)) {
        const Status copied = stageCopy(*bundle, *target, moved);
        if (!copied)
            return failed(copied.error());
    }
    const Status ran = runInstaller({QStringLiteral("/bin/sh"), child(*target, installerName)});
    if (!ran)
        return failed(ran.error());
    std::optional<QString> mcpSource;
    if (m_places.resources)
        mcpSource = child(*m_places.resources, QStringLiteral("mcp"));
    const Result<std::optional<QString>> mcp = stageMcp(mcpSource, root);
    if (!mcp)
        return failed(mcp.error());
    // Holds the place the previous content was moved to, or nothing when nothing had to make way.
    return moved;
}

Status FarmDaemon::stageCopy(const QString &source, const QString &destination, std::optional<QString> &superseded) const {
    const QString root = m_places.supportRoot;
    if (Status made = FileOps::makePath(root); !made)
        return made;
    // Needs the root to exist, and runs before the new staging folder is made, so it deals only
    // with leftovers of earlier runs.
    sweepStrandedStaging(root, clock());
    const Result<QString> staged = stageDirectory(source, root);
    if (!staged)
        return staged.error();
    // Every exit from here on must go through this, or the staging folder stays behind. In the
    // last return the move is evaluated first, as the argument, and the removal follows it.
    const auto finish = [&staged](Status status) {
        FileOps::removeTree(*staged); // gone already after a successful rename
        return status;
    };
    if (!holdsFarm(*staged))
        return finish(FarmDaemonError::make(QStringLiteral("The farm copied out of the app incomplete; nothing was installed.")));
    // The old content makes way only once the new copy is known to be complete, so a failed copy
    // leaves the destination as it was.
    if (FileOps::standsAt(destination)) {
        const QString aside = child(root, freshName(QStringLiteral("farm.superseded-")));
        if (Status movedAside = FileOps::moveNoReplace(destination, aside); !movedAside)
            return finish(movedAside);
        // Set only after the move succeeded, since install() reports this path to the user.
        superseded = aside;
        qCInfo(lcFarmDaemon).noquote() << "install moved what stood at" << destination << "to" << aside;
    }
    return finish(FileOps::moveNoReplace(*staged, destination));
}

Result<std::optional<QString>> FarmDaemon::stageMcp(const std::optional<QString> &source, const QString &root) {
    // No source is a success with nothing to do, not an error.
    if (!source)
        return std::optional<QString>();
    if (Status made = FileOps::makePath(root); !made)
        return made.error();
    const Result<QString> staged = stageDirectory(*source, root);
    if (!staged)
        return staged.error();
    // Removes the staging folder on every return below. After a successful move nothing is left at
    // that path.
    struct Cleanup {
        QString path;
        ~Cleanup() { FileOps::removeTree(path); }
    } cleanup{*staged};
    if (!FileOps::exists(child(*staged, mcpScriptName)))
        return FarmDaemonError::make(QStringLiteral("The MCP tools copied out of the app incomplete; nothing was installed."));
    const QString mcp = child(root, QStringLiteral("mcp"));
    std::optional<QString> aside;
    if (FileOps::standsAt(mcp)) {
        aside = child(root, freshName(QStringLiteral("mcp.superseded-")));
        if (Status moved = FileOps::moveNoReplace(mcp, *aside); !moved)
            return moved.error();
    }
    if (Status placed = FileOps::moveNoReplace(*staged, mcp); !placed)
        return placed.error();
    return aside;
}

Result<QString> FarmDaemon::stageDirectory(const QString &source, const QString &parent) {
    // The prefix is what lets sweepStrandedStaging recognise this folder if the process ends
    // before it is moved or removed.
    const QString dest = child(parent, freshName(FarmLayout::incomingPrefix));
    if (Status copied = FileOps::copyTree(source, dest); !copied)
        return copied.error();
    // The copy kept the payload's old times; the sweep ages a staging folder
    // from now.
    FileOps::touch(dest);
    return dest;
}

void FarmDaemon::sweepStrandedStaging(const QString &root, const Clock &clock) {
    const double cutoff = clock.epochSeconds() - strandedAfterSeconds;
    const QDir dir(root);
    if (!dir.exists())
        return;
    // Hidden and System are needed to list dot names and broken links, which the default filter
    // would pass over.
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!name.startsWith(FarmLayout::incomingPrefix))
            continue;
        const QString path = child(root, name);
        const std::optional<double> modified = FileOps::modifiedAtNoFollow(path);
        // Recent entries stay, as another install may still be filling them. One exactly at the
        // cutoff, or whose time can't be read, is removed.
        if (modified && *modified > cutoff)
            continue;
        FileOps::removeTree(path);
    }
}

// ---- Installer and service ---------------------------------------------

QString FarmDaemon::installerPath(const std::optional<QString> &inherited, const QString &home) {
    // With home "/h" and no inherited PATH this gives
    // "/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/h/.npm-global/bin:/usr/bin:/bin:/usr/sbin:/sbin".
    // An empty PATH is treated like a missing one, because a trailing colon would make the shell
    // search the current folder.
    return home + QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:") + home +
           QStringLiteral("/.npm-global/bin:") + (inherited && !inherited->isEmpty() ? *inherited : defaultSearchPath);
}

QProcessEnvironment FarmDaemon::installerEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::optional<QString> inherited;
    if (env.contains(QStringLiteral("PATH")))
        inherited = env.value(QStringLiteral("PATH"));
    env.insert(QStringLiteral("PATH"), installerPath(inherited, m_places.home));
    return env;
}

Status FarmDaemon::runInstaller(const QStringList &argv) const {
    // Installers run only from a verified place: a support root, farm folder
    // and installer that nobody but this user (or root) could have changed,
    // and from the file that was checked, not from whatever its path (through
    // the farm's "current" link, say) names by the time the shell opens it.
    const std::optional<Result<ProcessRunner::Finished>> finished =
        FarmInstallerCheck::run(argv, installerEnvironment(), runner());
    // Three failures are kept apart: no value means the check refused and nothing ran, an error
    // inside the value is passed on as it is, and a finished run that isn't ok is reported with
    // the end of its output.
    if (!finished) {
        qCWarning(lcFarmDaemon).noquote() << "refused to run an installer outside a safe farm:" << argv.value(1);
        return FarmDaemonError::make(FarmInstallerCheck::refusal());
    }
    if (!*finished)
        return finished->error();
    if ((*finished)->ok())
        return {};
    const QString message = installerFailure(*finished);
    qCWarning(lcFarmDaemon) << "farm installer exited" << (*finished)->status;
    return FarmDaemonError::make(message);
}

QStringList FarmDaemon::machineLinkInstallCommand(const QString &farm) {
    return {QStringLiteral("/bin/sh"), child(farm, installerName), QStringLiteral("--add-machinelink")};
}

bool FarmDaemon::isInstallerMode(const QStringList &argv, const QString &farmctl) {
    // Accepts exactly what machineLinkInstallCommand builds for the farm holding this control
    // script. The plain two-part install command, or an installer from another farm, gives false.
    return argv.size() == 3 && argv.at(0) == QLatin1String("/bin/sh") &&
           argv.at(1) == child(FileOps::dropLast(farmctl), installerName) &&
           argv.at(2) == QLatin1String("--add-machinelink");
}

QStringList FarmDaemon::restartCommand(const QString &uid, const QString &label) {
    // User id 501 and label "x" give the target "gui/501/x". The -k makes launchctl kill a running
    // instance first, so this restarts the service and doesn't merely start it.
    return {QStringLiteral("/bin/launchctl"), QStringLiteral("kickstart"), QStringLiteral("-k"),
            QStringLiteral("gui/") + uid + QLatin1Char('/') + label};
}

Status FarmDaemon::restartFarmd() const {
    if (!isRegistered())
        return FarmDaemonError::make(QStringLiteral("The farmd LaunchAgent is not registered, so there is nothing to "
                                                    "restart. Install the farm first; the portal gate re-runs when it starts."));
    const ServiceManager::Run run = services().restart(QString::fromLatin1(label));
    // A command that never started has no meaningful exit code, so this must be tested before
    // exitCode.
    if (!run.started)
        return Error(run.error, QStringLiteral("Process"));
    if (run.exitCode != 0) {
        qCWarning(lcFarmDaemon) << "restart of the farm daemon exited" << run.exitCode;
        return FarmDaemonError::make(QStringLiteral("The farm's restart did not go through (exit %1); the portal stays "
                                                    "down until the farm restarts.")
                                         .arg(QString::number(run.exitCode)));
    }
    return {};
}

} // namespace tovrel
