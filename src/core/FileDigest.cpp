/*
 * Hashes a file with SHA-256 in 64 KiB pieces and reports as its size the bytes actually read, not
 * the size it had when opened.
 */
#include "FileDigest.h"

#include <QCryptographicHash>

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace tovrel {

std::optional<FileDigest> FileDigest::of(const QString &path, qint64 limit) {
    const RegularFd file = RegularFd::open(path);
    if (file.kind() != RegularFd::Kind::open || file.status().st_size > limit)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A file that grew past the bound as it was read is refused too.
        if (n < 0 || n > limit - size)
            return std::nullopt;
        if (n == 0)
            return FileDigest{size, QString::fromLatin1(hash.result().toHex())};
        hash.addData(QByteArrayView(buffer.data(), n));
        // Stays at or below `limit`, so `limit - size` above cannot overflow even with the largest
        // limit, where `size + n` could.
        size += n;
    }
}

} // namespace tovrel
