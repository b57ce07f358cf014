#pragma once

#include "core/Result.h"
#include "platform/ProcessRunner.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel::FarmInstallerCheck {

// The farm's own installer, "launchd/install.sh", is handed to a shell only
// from a place nobody else can have changed, and the shell reads the very
// file that was checked, whatever happens to its path afterwards.
//
// For one farm folder, whose support root is the folder that holds it (the
// "farm" folder or the "current" link): the farm folder and its installer
// resolve (every link followed) and the installer lies inside the farm. Then
// every folder on the installer's resolved path is opened in turn, from the
// top and without following links, so that what is looked at is what is
// opened; each folder from the support root down (and from the farm folder
// down, should a link lead the farm out of the root), the support root itself
// and the installer belong to this user or root and are writable neither by
// their group nor by others. The installer is a regular file, and stays open.
class Checked {
public:
    Checked(Checked &&other) noexcept;
    Checked &operator=(Checked &&other) noexcept;
    Checked(const Checked &) = delete;
    Checked &operator=(const Checked &) = delete;
    ~Checked();

    // The installer's canonical path.
    const QString &path() const { return m_path; }
    // The open installer (close-on-exec); -1 once moved from.
    int descriptor() const { return m_fd; }

    // The command that runs it under `shell` as "<shell> <path> <arguments>"
    // would, except that the shell reads the script from the open descriptor:
    // "$0" is still the path, and the arguments are the script's "$@".
    QStringList command(const QString &shell, const QStringList &arguments) const;

private:
    friend std::optional<Checked> open(const QString &farm);
    Checked(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
};

// The farm's installer, checked and open; none when any check fails.
std::optional<Checked> open(const QString &farm);
// Its canonical path alone.
std::optional<QString> installer(const QString &farm);

// The same check on the farm installed under the first of `roots` that has
// one (FarmDaemon::installedFarm); later roots are not tried, even when the
// first farm fails its check.
std::optional<Checked> openInRoots(const QStringList &roots);
std::optional<QString> inRoots(const QStringList &roots);

// Runs an installer command, "<shell>", "<farm>/launchd/install.sh", then the
// installer's own arguments, through the checked file: none, and nothing
// run, when argv does not name a farm's installer or the installer fails its
// check. Standard input is the null device: an installer that waits for input
// would otherwise hold its caller for ever.
std::optional<Result<ProcessRunner::Finished>> run(const QStringList &argv, const QProcessEnvironment &environment,
                                                   ProcessRunner &runner);

// What a refused installer run says.
QString refusal();

} // namespace tovrel::FarmInstallerCheck
