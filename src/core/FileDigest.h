#pragma once

#include "RegularFd.h"

#include <QString>

#include <limits>
#include <optional>

namespace tovrel {

// A file's size and SHA-256 (lower-case hex), read in pieces and never held
// whole. The file is opened as RegularFd opens it: only a regular file,
// never waited on, so a FIFO or a device at the path holds nothing up.
struct FileDigest {
    qint64 size = 0;
    QString sha256;

    // None when nothing regular is at the path, it cannot be read, or it
    // holds more than `limit` bytes.
    static std::optional<FileDigest> of(const QString &path, qint64 limit = std::numeric_limits<qint64>::max());
};

} // namespace tovrel
