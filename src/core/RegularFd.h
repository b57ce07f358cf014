#pragma once

#include <QString>

#include <sys/stat.h>

namespace tovrel {

// A file that something outside this application may have put at its path,
// opened for reading only when it is a regular file. The path is looked at
// first, so that nothing else is ever opened (a FIFO or a device would hold
// the opener for ever, on the main thread as like as not); it is opened
// without waiting all the same, and looked at again on the open descriptor,
// so that a swap in between cannot slip anything else in. SmallFile reads
// such a file whole; a media file is read by ranges (publishing's
// RegularFile); a staged file is hashed.
class RegularFd {
public:
    enum class Kind {
        open,       // a regular file, open: fd() reads it
        absent,     // nothing at the path
        directory,  // a folder
        notRegular, // anything else: a FIFO, a socket, a device (or, not following, a link)
        failed,     // looking or opening failed: error() holds errno
    };
    // Whether a link at the path itself is followed (stat) or counts as not
    // regular (lstat, O_NOFOLLOW).
    enum class Links { follow, noFollow };

    static RegularFd open(const QString &path, Links links = Links::follow);

    RegularFd(RegularFd &&other) noexcept;
    RegularFd &operator=(RegularFd &&other) noexcept;
    RegularFd(const RegularFd &) = delete;
    RegularFd &operator=(const RegularFd &) = delete;
    ~RegularFd();

    Kind kind() const { return m_kind; }
    // The open descriptor (close-on-exec, non-blocking; closed with this
    // object unless released); -1 unless kind() is open.
    int fd() const { return m_fd; }
    int error() const { return m_error; }
    // The open file's status; when it was not opened, what the path showed
    // (zeros when nothing could be looked at).
    const struct stat &status() const { return m_status; }
    // Hands the descriptor over to the caller, who closes it.
    int release();

private:
    RegularFd() = default;

    Kind m_kind = Kind::absent;
    int m_fd = -1;
    int m_error = 0;
    struct stat m_status {};
};

} // namespace tovrel
