#pragma once

#include "RegularFd.h"

#include <QByteArray>
#include <QString>

namespace tovrel {

// One read of a small file that something outside this application may have
// put at its path, opened as RegularFd opens it: only a regular file, never
// waited on. At most `limit` bytes are read; a larger file is refused, not cut
// short.
struct SmallFile {
    enum class Kind {
        content,    // a regular file of at most `limit` bytes: `bytes` holds it all
        absent,     // nothing at the path
        directory,  // a folder
        notRegular, // anything else: a FIFO, a socket, a device (or, not following, a link)
        tooLarge,   // a regular file of more than `limit` bytes
        failed,     // looking or reading failed: `error` holds errno
    };
    // Whether a link at the path itself is followed (stat) or counts as
    // not regular (lstat, O_NOFOLLOW).
    using Links = RegularFd::Links;

    Kind kind = Kind::absent;
    QByteArray bytes;
    int error = 0;
    qint64 limit = 0;

    static SmallFile read(const QString &path, qint64 limit, Links links = Links::follow);

    bool ok() const { return kind == Kind::content; }
    // Why a file at the path could not be taken, as a phrase for the middle
    // of a sentence ("not a regular file", "larger than 65536 bytes", the
    // system's description); empty for content, absent and directory.
    QString problem() const;
};

} // namespace tovrel
