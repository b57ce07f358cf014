#include "AtomicFile.h"

#include "RegularFd.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace tovrel {

namespace {

Error ioError(const QString &what, const QString &path, int err) {
    return Error(QStringLiteral("Could not %1 \u201c%2\u201d: %3.")
                     .arg(what, path, QString::fromLocal8Bit(std::strerror(err))),
                 QStringLiteral("File"), err);
}

bool writeAll(int fd, const QByteArray &data) {
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool readAll(int fd, QByteArray *out) {
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out->append(buf, n);
    }
}

// The open file holds exactly `data` and carries exactly `mode`.
bool holds(int fd, const QByteArray &data, int mode) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || int(st.st_mode & 07777) != mode || st.st_size != data.size())
        return false;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    QByteArray back;
    return readAll(fd, &back) && back == data;
}

int renameNoReplace(const char *from, const char *to) {
#ifdef SYS_renameat2
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    // Without renameat2 a hard link gives the same refuse-to-replace guarantee.
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
#endif
}

// Removes what a write of the same file left behind when the process died
// between creating its temp file and the rename: names of exactly the form
// this writer uses ("." stem ".tmp-" upper-case UUID), other than `tempFile`
// itself. Writers of one file are serialised, so such a name standing there
// now is a leftover. A folder of that name is not touched.
void removeLeftovers(const QString &dir, const QString &tempFile) {
    static const QRegularExpression form(QStringLiteral(
        "\\A(\\..+\\.tmp-)[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    const QRegularExpressionMatch own = form.match(tempFile);
    if (!own.hasMatch())
        return;
    const QString prefix = own.captured(1);
    DIR *folder = ::opendir(QFile::encodeName(dir).constData());
    if (!folder)
        return;
    while (const dirent *entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == tempFile || !name.startsWith(prefix))
            continue;
        const QRegularExpressionMatch other = form.match(name);
        if (other.hasMatch() && other.captured(1) == prefix)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace

QString AtomicFile::tempName(const QString &stem) {
    return QStringLiteral(".") + stem + QStringLiteral(".tmp-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

Status AtomicFile::write(const QString &path, const QByteArray &data, Options options) {
    return write(path, data, options, nullptr);
}

Status AtomicFile::write(const QString &path, const QByteArray &data, Options options, Stage *failedAt) {
    return write(path, data, options, failedAt, tempName(QFileInfo(path).fileName()));
}

Status AtomicFile::write(const QString &path, const QByteArray &data, Options options, Stage *failedAt,
                         const QString &tempFile) {
    auto stop = [failedAt](Stage stage, Error e) {
        if (failedAt)
            *failedAt = stage;
        return e;
    };
    const QFileInfo target(path);
    const QString dir = target.absolutePath();
    const QString tmp = dir + QLatin1Char('/') + tempFile;
    const QByteArray tmpName = QFile::encodeName(tmp);
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());

    // A create-once write (noReplace) may race another writer of the same
    // file on purpose, and that writer's temp file must stay.
    if ((options.mode & 077) == 0 && !options.noReplace)
        removeLeftovers(dir, tempFile);

    const int fd = ::open(tmpName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (fd < 0)
        return stop(Stage::create, ioError(QStringLiteral("create a file beside"), path, errno));
    // The umask may have narrowed the mode; set it exactly.
    if (::fchmod(fd, mode_t(options.mode)) != 0 || !writeAll(fd, data) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpName.constData());
        return stop(Stage::write, ioError(QStringLiteral("write"), path, err));
    }
    if (options.verify && !holds(fd, data, options.mode)) {
        ::close(fd);
        ::unlink(tmpName.constData());
        return stop(Stage::check, Error(QStringLiteral("The new content for \u201c%1\u201d did not read back as written.").arg(path),
                                        QStringLiteral("File"), EIO));
    }
    ::close(fd);

    const int rc = options.noReplace ? renameNoReplace(tmpName.constData(), targetName.constData())
                                     : ::rename(tmpName.constData(), targetName.constData());
    if (rc != 0) {
        const int err = errno;
        ::unlink(tmpName.constData());
        if (err == EEXIST)
            return stop(Stage::replace, Error(QStringLiteral("\u201c%1\u201d already exists and was not replaced.").arg(path),
                                              QStringLiteral("File"), EEXIST));
        return stop(Stage::replace, ioError(QStringLiteral("replace"), path, err));
    }

    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }

    if (options.verify) {
        // Read back by its path, which another program may have taken over
        // since the rename: whatever stands there is never waited on.
        const RegularFd back = RegularFd::open(target.absoluteFilePath(), RegularFd::Links::noFollow);
        const bool same = back.kind() == RegularFd::Kind::open && holds(back.fd(), data, options.mode);
        if (!same)
            return stop(Stage::confirm, Error(QStringLiteral("\u201c%1\u201d was written but reads back differently.").arg(path),
                                              QStringLiteral("File"), EIO));
    }
    return {};
}

} // namespace tovrel
