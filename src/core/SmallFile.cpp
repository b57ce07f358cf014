#include "SmallFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrel {

namespace {

SmallFile kindOf(const struct stat &st, qint64 limit) {
    SmallFile out;
    out.limit = limit;
    if (S_ISDIR(st.st_mode))
        out.kind = SmallFile::Kind::directory;
    else if (!S_ISREG(st.st_mode))
        out.kind = SmallFile::Kind::notRegular;
    else if (st.st_size > limit)
        out.kind = SmallFile::Kind::tooLarge;
    else
        out.kind = SmallFile::Kind::content;
    return out;
}

SmallFile failure(int err, qint64 limit) {
    SmallFile out;
    out.kind = SmallFile::Kind::failed;
    out.error = err;
    out.limit = limit;
    return out;
}

} // namespace

SmallFile SmallFile::read(const QString &path, qint64 limit, Links links) {
    const QByteArray name = QFile::encodeName(path);
    const bool follow = links == Links::follow;
    struct stat st {};
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) {
        if (errno == ENOENT) {
            SmallFile none;
            none.limit = limit;
            return none;
        }
        return failure(errno, limit);
    }
    SmallFile looked = kindOf(st, limit);
    if (looked.kind != Kind::content)
        return looked;

    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!follow)
        flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(name.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP && !follow) {
            looked.kind = Kind::notRegular; // a link took the file's place
            return looked;
        }
        return failure(errno, limit);
    }
    // What was opened decides, not what the path showed a moment ago.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return failure(err, limit);
    }
    SmallFile out = kindOf(st, limit);
    if (out.kind != Kind::content) {
        ::close(fd);
        return out;
    }
    // Read to the end, but never more than one byte past the limit: that one
    // tells a file that grew after fstat.
    out.bytes.reserve(qsizetype(st.st_size) + 1);
    char buffer[8192];
    while (out.bytes.size() <= limit) {
        const qint64 room = limit + 1 - out.bytes.size();
        const ssize_t n = ::read(fd, buffer, size_t(qMin<qint64>(room, qint64(sizeof buffer))));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return failure(err, limit);
        }
        if (n == 0)
            break;
        out.bytes.append(buffer, n);
    }
    ::close(fd);
    if (out.bytes.size() > limit) {
        out.kind = Kind::tooLarge;
        out.bytes.clear();
    }
    return out;
}

QString SmallFile::problem() const {
    switch (kind) {
    case Kind::notRegular:
        return QStringLiteral("not a regular file");
    case Kind::tooLarge:
        return QStringLiteral("larger than ") + QString::number(limit) + QStringLiteral(" bytes");
    case Kind::failed:
        return QString::fromLocal8Bit(std::strerror(error));
    case Kind::content:
    case Kind::absent:
    case Kind::directory:
        break;
    }
    return QString();
}

} // namespace tovrel
