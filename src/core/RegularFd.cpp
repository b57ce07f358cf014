/*
 * Opens a path for reading only if it proves to be a regular file, by checking the path, opening
 * it and checking the descriptor again. Each early return leaves m_fd at -1 and tells the outcome
 * through m_kind, with errno in m_error for failures. Ownership of the descriptor moves with the
 * object until release or the destructor ends it.
 */
#include "RegularFd.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tovrel {

namespace {

RegularFd::Kind kindOf(const struct stat &st) {
    if (S_ISDIR(st.st_mode))
        return RegularFd::Kind::directory;
    if (!S_ISREG(st.st_mode))
        return RegularFd::Kind::notRegular;
    return RegularFd::Kind::open;
}

} // namespace

RegularFd RegularFd::open(const QString &path, Links links) {
    RegularFd out;
    const QByteArray name = QFile::encodeName(path);
    const bool follow = links == Links::follow;
    if ((follow ? ::stat(name.constData(), &out.m_status) : ::lstat(name.constData(), &out.m_status)) != 0) {
        // ENOENT is no failure: the object keeps its default kind, absent, and error 0.
        if (errno != ENOENT) {
            out.m_kind = Kind::failed;
            out.m_error = errno;
        }
        return out;
    }
    out.m_kind = kindOf(out.m_status);
    if (out.m_kind != Kind::open)
        return out;

    // O_NONBLOCK keeps the open from waiting if a FIFO was swapped in, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!follow)
        flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(name.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP && !follow) {
            out.m_kind = Kind::notRegular; // a link took the file's place
        } else {
            out.m_kind = Kind::failed;
            out.m_error = errno;
        }
        return out;
    }
    // What was opened decides, not what the path showed a moment ago.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.m_kind = Kind::failed;
        // errno is saved before close, which may overwrite it.
        out.m_error = errno;
        ::close(fd);
        return out;
    }
    out.m_status = st;
    out.m_kind = kindOf(st);
    if (out.m_kind != Kind::open) {
        ::close(fd);
        return out;
    }
    // Set only once the checks have passed, so the destructor does not close a descriptor already
    // closed above.
    out.m_fd = fd;
    return out;
}

RegularFd::RegularFd(RegularFd &&other) noexcept
    : m_kind(other.m_kind), m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_status(other.m_status) {}

RegularFd &RegularFd::operator=(RegularFd &&other) noexcept {
    // After the swap the old descriptor belongs to other, whose destructor closes it.
    std::swap(m_kind, other.m_kind);
    std::swap(m_fd, other.m_fd);
    std::swap(m_error, other.m_error);
    std::swap(m_status, other.m_status);
    return *this;
}

RegularFd::~RegularFd() {
    if (m_fd >= 0)
        ::close(m_fd); // read only: nothing to lose on a failed close
}

int RegularFd::release() { return std::exchange(m_fd, -1); }

} // namespace tovrel
