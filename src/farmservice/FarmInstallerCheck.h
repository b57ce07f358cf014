#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel::FarmInstallerCheck {

// The farm's own installer, "launchd/install.sh", is handed to /bin/sh only
// from a place nobody else can have changed. For one farm folder: both the
// folder and its installer resolve (every link followed), the installer lies
// inside the folder and is a regular file, and the installer, each folder
// between it and the farm folder, and the farm folder itself belong to this
// user or root and are writable neither by their group nor by others.
// The installer's canonical path, or none when any check fails.
std::optional<QString> installer(const QString &farm);

// The same check on the farm installed under the first of `roots` that has
// one (FarmDaemon::installedFarm); later roots are not tried, even when the
// first farm fails its check.
std::optional<QString> inRoots(const QStringList &roots);

// What a refused installer run says.
QString refusal();

} // namespace tovrel::FarmInstallerCheck
