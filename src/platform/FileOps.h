#pragma once

#include "core/Result.h"

#include <QString>

#include <optional>

namespace tovrel::FileOps {

// What stands at a path, looked at without following a final link.
enum class Kind { none, file, directory, symlink, other };
Kind kindNoFollow(const QString &path);
inline bool standsAt(const QString &path) { return kindNoFollow(path) != Kind::none; }

// Following links: anything at all, a folder, a regular file.
bool exists(const QString &path);
bool isDirectory(const QString &path);
bool isRegularFile(const QString &path);

// Copies a file, a link or a whole folder to `dest`, which must not exist.
// Links are copied as links (never followed), and files and folders keep
// their permission bits and times. A copy that fails part-way leaves what it
// wrote so far.
Status copyTree(const QString &source, const QString &dest);

// Renames `from` to `to` only when nothing stands at `to`. A plain rename
// would replace an empty folder or a file; this one never replaces anything.
Status moveNoReplace(const QString &from, const QString &to);

// Removes a file, a link or a folder with everything in it. Links are removed
// themselves, never followed, so nothing outside the folder is touched.
Status removeTree(const QString &path);

// Creates the folder and any missing parents; an existing folder is fine.
Status makePath(const QString &path);
// As makePath(), every folder it creates with exactly `mode` (0700 for the
// folders that hold this machine's secrets); existing folders keep theirs.
Status makePath(const QString &path, int mode);

// Sets a path's modification (and access) time to now; follows no link.
Status touch(const QString &path);

// Modification time, seconds since 1970, of the path itself (not a link's target).
std::optional<double> modifiedAtNoFollow(const QString &path);

// The canonical absolute path, every link resolved (realpath); none when any
// part is missing or cannot be read.
std::optional<QString> canonical(const QString &path);

// The path without its last `count` components, as text: no link is resolved.
QString dropLast(const QString &path, int count = 1);

} // namespace tovrel::FileOps
