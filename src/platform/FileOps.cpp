/*
 * File system operations on POSIX calls that report failures as a Status with the system's text.
 * Copying and removing walk a tree recursively and treat symbolic links as items of their own,
 * never descending through them. The inner helpers pass plain errno values upward, and the outer
 * functions turn these into sentences. A copy or removal that fails midway is not rolled back, so
 * part of the work may remain done.
 */
#include "FileOps.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tovrel::FileOps {

namespace {

QByteArray enc(const QString &path) { return QFile::encodeName(path); }
QString dec(const QByteArray &path) { return QFile::decodeName(path); }

QString systemText(int code) { return QString::fromStdString(std::error_code(code, std::generic_category()).message()); }

Error fsError(QString sentence) { return Error(std::move(sentence), QStringLiteral("FileSystem")); }

Error copyError(const QByteArray &source, const QByteArray &dest, int code) {
    return fsError(QStringLiteral("Could not copy %1 to %2: %3.").arg(dec(source), dec(dest), systemText(code)));
}

// Returns 0 or an errno. A write may take fewer bytes than offered: if 4096 of 65536 go out, the
// next round offers the remaining 61440 from where it stopped.
int retryingWrite(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= size_t(n);
    }
    return 0;
}

int copyFileBytes(const QByteArray &source, const QByteArray &dest, const struct stat &st) {
    // O_NOFOLLOW makes the open fail if the source has become a link since the caller's lstat.
    const int in = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    // O_EXCL refuses an existing destination instead of overwriting it. Mode 0600 keeps the
    // contents from other users until the real permissions are set at the end.
    const int out = ::open(dest.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        // Saved before close(), which may overwrite errno.
        const int e = errno;
        ::close(in);
        return e;
    }
    int failure = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        if (n == 0)
            break;
        if ((failure = retryingWrite(out, buffer, size_t(n))) != 0)
            break;
    }
    // The mask drops the file type bits and keeps permissions with setuid, setgid and sticky:
    // 0100644 becomes 0644. Unlike the mode given to open(), fchmod is not narrowed by the umask.
    if (failure == 0 && ::fchmod(out, st.st_mode & 07777) != 0)
        failure = errno;
    // Set after the last write, since each write would move the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (failure == 0 && ::futimens(out, times) != 0)
        failure = errno;
    ::close(in);
    // Some file systems report a failed write only on close, so its result counts, but it does not
    // hide an earlier failure.
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    return failure;
}

Status copyItem(const QByteArray &source, const QByteArray &dest) {
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return copyError(source, dest, errno);
    // Taken from the lstat above, before the folder is listed, because reading it can move its
    // access time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (S_ISLNK(st.st_mode)) {
        // Some file systems report a link size of 0, hence the minimum of 255. The extra byte
        // reveals truncation: a size of 300 gives a 301-byte buffer, and a result of 301 means
        // that the target may have been cut off.
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
        const ssize_t n = ::readlink(source.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return copyError(source, dest, errno);
        if (n >= target.size())
            return copyError(source, dest, ENAMETOOLONG);
        target.truncate(n);
        if (::symlink(target.constData(), dest.constData()) != 0)
            return copyError(source, dest, errno);
        ::utimensat(AT_FDCWD, dest.constData(), times, AT_SYMLINK_NOFOLLOW); // a link's own times are cosmetic
        return {};
    }
    if (S_ISREG(st.st_mode)) {
        if (const int e = copyFileBytes(source, dest, st))
            return copyError(source, dest, e);
        return {};
    }
    if (!S_ISDIR(st.st_mode))
        return fsError(QStringLiteral("Could not copy %1: it is neither a file, a folder nor a link.").arg(dec(source)));

    // Fails when the destination exists, so folders are never merged. The owner-only mode leaves
    // the folder writable while its entries are added.
    if (::mkdir(dest.constData(), 0700) != 0)
        return copyError(source, dest, errno);
    DIR *dir = ::opendir(source.constData());
    if (!dir)
        return copyError(source, dest, errno);
    QList<QByteArray> names;
    // readdir() returns null both at the end and on an error; only errno tells them apart, so it
    // must start at 0.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    const int listError = errno;
    ::closedir(dir);
    if (listError != 0)
        return copyError(source, dest, listError);
    // The names were gathered and the folder closed first, so a deep tree does not hold one open
    // descriptor per level. The first failure ends the copy.
    for (const QByteArray &name : names) {
        Status copied = copyItem(source + '/' + name, dest + '/' + name);
        if (!copied)
            return copied;
    }
    // Permissions and times last: a read-only folder must still take its
    // entries, and adding them would move its modification time.
    if (::chmod(dest.constData(), st.st_mode & 07777) != 0 || ::utimensat(AT_FDCWD, dest.constData(), times, 0) != 0)
        return copyError(source, dest, errno);
    return {};
}

// Removes `name` inside the folder `dirfd`; returns the first errno met.
int removeAt(int dirfd, const char *name) {
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // A link is not a directory here, as the status was taken without following it, so the link
    // goes and its target stays.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirfd, name, 0) == 0 ? 0 : errno;
    // Children are removed relative to this descriptor, so renaming a parent folder meanwhile
    // cannot steer the removal elsewhere. O_NOFOLLOW refuses a folder swapped for a link after the
    // check.
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // On success the stream owns fd and closedir() closes it; on failure fd is still ours to
    // close.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    // Listed in full before anything is removed, since deleting entries during readdir() may
    // affect what it returns.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            names.append(child);
    }
    int first = 0;
    // A child that fails does not stop its siblings from being removed. The first error is kept,
    // so a child's EACCES is reported rather than the ENOTEMPTY it later causes for the folder.
    for (const QByteArray &child : names) {
        const int e = removeAt(::dirfd(dir), child.constData());
        if (first == 0)
            first = e;
    }
    ::closedir(dir);
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && first == 0)
        first = errno;
    return first;
}

} // namespace

// Any lstat failure gives none, including a parent folder that may not be searched. A dangling
// link is a symlink here, while exists() follows it and answers false.
Kind kindNoFollow(const QString &path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(enc(path).constData(), &st) != 0)
        return Kind::none;
    if (S_ISLNK(st.st_mode))
        return Kind::symlink;
    if (S_ISDIR(st.st_mode))
        return Kind::directory;
    if (S_ISREG(st.st_mode))
        return Kind::file;
    return Kind::other;
}

bool exists(const QString &path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0;
}

bool isDirectory(const QString &path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const QString &path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

Status copyTree(const QString &source, const QString &dest) { return copyItem(enc(source), enc(dest)); }

// A destination already there is an error. So is a move across file systems: EXDEV is reported,
// with no fall back to copying.
Status moveNoReplace(const QString &from, const QString &to) {
    const QByteArray a = enc(from), b = enc(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return {};
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // A file system without the no-replace flag: look first, then rename.
        // Only a racing writer can slip in between; rename itself would
        // quietly replace an empty folder or a file.
        struct stat st {};
        // lstat, so that even a dangling link counts as occupying the destination.
        if (::lstat(b.constData(), &st) == 0)
            e = EEXIST;
        else if (::rename(a.constData(), b.constData()) == 0)
            return {};
        else
            e = errno;
    }
    return fsError(QStringLiteral("Could not move %1 to %2: %3.").arg(from, to, systemText(e)));
}

Status removeTree(const QString &path) {
    // AT_FDCWD resolves a relative path against the working directory. A path that does not exist
    // is a failure (ENOENT), not a success.
    if (const int e = removeAt(AT_FDCWD, enc(path).constData()))
        return fsError(QStringLiteral("Could not remove %1: %2.").arg(path, systemText(e)));
    return {};
}

namespace {

// `exact`: a new folder gets `mode` as given, not as the umask narrows it.
Status makeFolders(const QString &path, int mode, bool exact) {
    const QByteArray full = enc(path);
    // Creates each prefix that ends before a slash or at the end of the path: "/a/b" gives "/a",
    // then "/a/b". Starting at 1 skips the empty prefix before a leading slash. An empty path
    // creates nothing and succeeds.
    for (qsizetype i = 1; i <= full.size(); ++i) {
        if (i < full.size() && full.at(i) != '/')
            continue;
        const QByteArray part = full.left(i);
        if (::mkdir(part.constData(), mode_t(mode)) == 0) {
            // Only folders made here are changed; existing ones keep their mode. With a umask of
            // 077, mkdir turns 0755 into 0700 and this restores it.
            if (exact)
                ::chmod(part.constData(), mode_t(mode));
            continue;
        }
        const int e = errno;
        struct stat st {};
        // Follows links, so a link to a folder serves as a path component. Anything else in the
        // way is reported as ENOTDIR, clearer than "exists" for a folder that could not be made.
        if (e == EEXIST && ::stat(part.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return fsError(QStringLiteral("Could not create the folder %1: %2.").arg(dec(part), systemText(e == EEXIST ? ENOTDIR : e)));
    }
    return {};
}

} // namespace

Status makePath(const QString &path) { return makeFolders(path, 0755, false); }

Status makePath(const QString &path, int mode) { return makeFolders(path, mode, true); }

Status touch(const QString &path) {
    // Null times mean now, for both access and modification. A link is stamped itself, not its
    // target.
    if (::utimensat(AT_FDCWD, enc(path).constData(), nullptr, AT_SYMLINK_NOFOLLOW) != 0)
        return fsError(QStringLiteral("Could not set the time of %1: %2.").arg(path, systemText(errno)));
    return {};
}

std::optional<double> modifiedAtNoFollow(const QString &path) {
    struct stat st {};
    if (::lstat(enc(path).constData(), &st) != 0)
        return std::nullopt;
    // Seconds since the epoch. A double near 1.7e9 resolves steps of about 0.24 microseconds, so
    // the nanoseconds do not survive exactly.
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

std::optional<QString> canonical(const QString &path) {
    // Needs every component to exist. The buffer comes from malloc(), hence free() after copying
    // it.
    char *resolved = ::realpath(enc(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString out = dec(QByteArray(resolved));
    ::free(resolved);
    return out;
}

// Works on the text alone, without resolving links or "..". "/a/b/" with count 1 gives "/a", with
// 2 or more "/". A relative path that runs out of slashes gives ".": "a" with count 1.
QString dropLast(const QString &path, int count) {
    QString out = path;
    for (int i = 0; i < count; ++i) {
        while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
            out.chop(1);
        const qsizetype slash = out.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QStringLiteral(".");
        out = slash == 0 ? QStringLiteral("/") : out.left(slash);
    }
    return out;
}

} // namespace tovrel::FileOps
