#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace tovrel {

// Writes a file so that readers see the old content or the new, never a mix:
// a temp file ".<name>.tmp-<UUID>" beside the target, created O_EXCL|O_NOFOLLOW
// with the given mode, written, fsynced, renamed over the target, and the
// folder fsynced. With noReplace the rename refuses to replace an existing
// target (renameat2 RENAME_NOREPLACE). With verify the target is read back and
// compared.
class AtomicFile {
public:
    struct Options {
        int mode = 0644;
        bool noReplace = false;
        bool verify = false;
    };

    static Status write(const QString &path, const QByteArray &data, Options options);
    static Status write(const QString &path, const QByteArray &data) { return write(path, data, Options{}); }
    static Status writeSecret(const QString &path, const QByteArray &data) {
        return write(path, data, Options{0600, false, true});
    }

    // The temp name used beside a target, for callers that must recognise leftovers.
    static QString tempName(const QString &fileName);
};

} // namespace tovrel
