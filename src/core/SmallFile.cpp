/*
 * Takes RegularFd's verdict on a path and turns it into a Kind, reading the bytes only when a
 * regular file was opened. The size is tested against `limit` before the read and again after it.
 * Every exit but the last leaves `bytes` empty, so a caller never gets part of a file.
 */
#include "SmallFile.h"

#include "RegularFd.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tovrel {

SmallFile SmallFile::read(const QString &path, qint64 limit, Links links) {
    SmallFile out;
    out.limit = limit;
    RegularFd file = RegularFd::open(path, links);
    switch (file.kind()) {
    case RegularFd::Kind::absent:
        return out;
    case RegularFd::Kind::directory:
        out.kind = Kind::directory;
        return out;
    case RegularFd::Kind::notRegular:
        out.kind = Kind::notRegular;
        return out;
    case RegularFd::Kind::failed:
        out.kind = Kind::failed;
        out.error = file.error();
        return out;
    case RegularFd::Kind::open:
        break;
    }
    if (file.status().st_size > limit) {
        out.kind = Kind::tooLarge;
        return out;
    }
    // Read to the end, but never more than one byte past the limit: that one
    // tells a file that grew after it was looked at.
    out.bytes.reserve(qsizetype(file.status().st_size) + 1);
    char buffer[8192];
    while (out.bytes.size() <= limit) {
        // With a limit of 10,000, the first read asks for 8192 bytes and the next for at most
        // 1809; holding 10,001 ends the loop and the file is refused.
        const qint64 room = limit + 1 - out.bytes.size();
        const ssize_t n = ::read(file.fd(), buffer, size_t(qMin<qint64>(room, qint64(sizeof buffer))));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.kind = Kind::failed;
            // Saved before clear(), which may change errno as it frees memory.
            out.error = errno;
            out.bytes.clear();
            return out;
        }
        if (n == 0)
            break;
        out.bytes.append(buffer, n);
    }
    if (out.bytes.size() > limit) {
        out.kind = Kind::tooLarge;
        out.bytes.clear();
        return out;
    }
    out.kind = Kind::content;
    return out;
}

QString SmallFile::problem() const {
    switch (kind) {
    case Kind::notRegular:
        return QStringLiteral("not a regular file");
    case Kind::tooLarge:
        return QStringLiteral("larger than ") + QString::number(limit) + QStringLiteral(" bytes");
    case Kind::failed:
        // The system's description comes in the locale's encoding.
        return QString::fromLocal8Bit(std::strerror(error));
    case Kind::content:
    case Kind::absent:
    case Kind::directory:
        break;
    }
    return QString();
}

} // namespace tovrel
