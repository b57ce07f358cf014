#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace tovrel {

// Writes a file so that readers see the old content or the new, never a mix:
// a temp file ".<name>.tmp-<UUID>" beside the target, created O_EXCL|O_NOFOLLOW
// with the given mode, written, fsynced, renamed over the target, and the
// folder fsynced. With noReplace the rename refuses to replace an existing
// target (renameat2 RENAME_NOREPLACE). With verify the temp file is read back
// before the rename and the target after it, content and mode both.
// An owner-only file (no group or other bits in the mode) holds a secret, and
// so does a temp file a crash left beside it: a replacing write of such a
// file first removes the leftover temp files of its own name form (same
// stem, any UUID).
class AtomicFile {
public:
    struct Options {
        int mode = 0644;
        bool noReplace = false;
        bool verify = false;
    };

    // Where a failed write stopped. Up to `check` the target is as it was; a
    // failed `replace` leaves it too; after a failed `confirm` the new file is
    // already in place.
    enum class Stage { create, write, check, replace, confirm };

    static Status write(const QString &path, const QByteArray &data, Options options);
    // As write(); on failure `failedAt` (when given) names the stage.
    static Status write(const QString &path, const QByteArray &data, Options options, Stage *failedAt);
    // As above, with the temp file named `tempFile` in the target's folder,
    // for files whose temp name others know (see tempName()).
    static Status write(const QString &path, const QByteArray &data, Options options, Stage *failedAt,
                        const QString &tempFile);
    static Status write(const QString &path, const QByteArray &data) { return write(path, data, Options{}); }
    static Status writeSecret(const QString &path, const QByteArray &data) {
        return write(path, data, Options{0600, false, true});
    }

    // The temp name used beside a target, for callers that must recognise
    // leftovers: "." + stem + ".tmp-" + an upper-case UUID; the stem is the
    // target's name unless the caller names another.
    static QString tempName(const QString &stem);
};

} // namespace tovrel
