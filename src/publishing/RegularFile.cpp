#include "publishing/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrel {

RegularFile::RegularFile(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        m_state = State::notRegular;
        return;
    }
    // Known even when the file cannot be opened.
    m_size = quint64(st.st_size);
    do {
        m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_state = State::notRegular;
        m_size = 0;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_size = quint64(st.st_size);
    m_state = State::open;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0)
        ::close(m_fd); // read only: nothing to lose on a failed close
}

bool RegularFile::read(quint64 offset, qsizetype length, char *out) const {
    if (m_fd < 0 || length < 0 || offset > m_size || quint64(length) > m_size - offset)
        return false;
    qsizetype done = 0;
    while (done < length) {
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

} // namespace tovrel
