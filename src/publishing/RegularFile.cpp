/*
 * Opens a path through RegularFd, takes over its descriptor and answers reads, a digest and checks
 * for later changes from it. The size and identity noted in the constructor stay fixed: read() and
 * digest() cover just those bytes, while grewPastSize() and identityNow() ask the open file again.
 * They work on the descriptor, not the path, so replacing the file at that path does not change
 * which file is read.
 */
#include "publishing/RegularFile.h"

#include "core/RegularFd.h"

#include <QCryptographicHash>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tovrel {

namespace {

RegularFile::Identity identityOf(const struct stat &st) {
    RegularFile::Identity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = quint64(st.st_size);
#if defined(__APPLE__)
    id.changedSeconds = qint64(st.st_ctimespec.tv_sec);
    id.changedNanoseconds = qint64(st.st_ctimespec.tv_nsec);
#else
    id.changedSeconds = qint64(st.st_ctim.tv_sec);
    id.changedNanoseconds = qint64(st.st_ctim.tv_nsec);
#endif
    return id;
}

} // namespace

RegularFile::RegularFile(const QString &path) {
    RegularFd file = RegularFd::open(path);
    switch (file.kind()) {
    case RegularFd::Kind::open:
        break;
    case RegularFd::Kind::failed:
        m_error = QString::fromLocal8Bit(std::strerror(file.error()));
        // Known even when the file cannot be opened.
        if (S_ISREG(file.status().st_mode))
            m_size = quint64(file.status().st_size);
        return;
    case RegularFd::Kind::absent:
        m_error = QString::fromLocal8Bit(std::strerror(ENOENT));
        return;
    case RegularFd::Kind::directory:
    case RegularFd::Kind::notRegular:
        m_state = State::notRegular;
        return;
    }
    m_size = quint64(file.status().st_size);
    m_identity = identityOf(file.status());
    // From here this object owns the descriptor and the destructor closes it. The early returns
    // above leave m_fd at -1, which makes read() fail and identityNow() and digest() give nothing.
    m_fd = file.release();
    m_state = State::open;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0)
        ::close(m_fd); // read only: nothing to lose on a failed close
}

bool RegularFile::read(quint64 offset, qsizetype length, char *out) const {
    // The offset is compared first so that `m_size - offset` cannot wrap below zero. With a size
    // of 100, offset 90 and length 20 fail since 20 > 10; length 0 at offset 100 succeeds.
    if (m_fd < 0 || length < 0 || offset > m_size || quint64(length) > m_size - offset)
        return false;
    qsizetype done = 0;
    while (done < length) {
        // pread() may give fewer bytes than asked, hence the loop, and it leaves the file position
        // alone.
        const ssize_t n = ::pread(m_fd, out + done, size_t(length - done), off_t(offset + quint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // an error, or the file shrank
        done += n;
    }
    return true;
}

bool RegularFile::grewPastSize() const {
    char c = 0;
    ssize_t n;
    do {
        n = ::pread(m_fd, &c, 1, off_t(m_size));
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

std::optional<RegularFile::Identity> RegularFile::identityNow() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<QByteArray> RegularFile::digest() const {
    if (m_fd < 0)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Blocks of at most 1 MiB keep memory use flat for large files; 2.5 MiB takes three rounds,
    // the last of 0.5 MiB.
    for (quint64 at = 0; at < m_size;) {
        const qsizetype n = qsizetype(std::min<quint64>(quint64(block.size()), m_size - at));
        if (!read(at, n, block.data()))
            return std::nullopt;
        hash.addData(QByteArrayView(block.constData(), n));
        at += quint64(n);
    }
    return hash.result();
}

} // namespace tovrel
