#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace tovrel {

// Writes a file so that readers see the old content or the new, never a mix:
// a temp file ".<name>.tmp-<UUID>" (or the caller's stem and the UUID) beside the target, created O_EXCL|O_NOFOLLOW
// with the given mode, written, fsynced, renamed over the target, and the
// folder fsynced. With noReplace the rename refuses to replace an existing
// target (renameat2 RENAME_NOREPLACE). With verify the temp file is read back
// before the rename and the target after it, content and mode both.
class AtomicFile {
public:
    struct Options {
        Options() = default;
        Options(int mode, bool noReplace = false, bool verify = false, QString tempStem = {})
            : mode(mode), noReplace(noReplace), verify(verify), tempStem(std::move(tempStem)) {}

        int mode = 0644;
        bool noReplace = false;
        bool verify = false;
        // The temp file's name up to the UUID, where a file's owner names its
        // temp files otherwise (".secrets.local.tmp-"); empty gives ".<name>.tmp-".
        QString tempStem;
    };

    // Where a failed write stopped. Up to `check` the target is as it was; a
    // failed `replace` leaves it too; after a failed `confirm` the new file is
    // already in place.
    enum class Stage { create, write, check, replace, confirm };

    static Status write(const QString &path, const QByteArray &data, Options options);
    // As write(); on failure `failedAt` (when given) names the stage.
    static Status write(const QString &path, const QByteArray &data, Options options, Stage *failedAt);
    static Status write(const QString &path, const QByteArray &data) { return write(path, data, Options{}); }
    static Status writeSecret(const QString &path, const QByteArray &data) {
        return write(path, data, Options{0600, false, true});
    }

    // The temp name used beside a target, for callers that must recognise
    // leftovers: the stem (".<name>.tmp-" when empty) and an upper-case UUID.
    static QString tempName(const QString &fileName, const QString &tempStem = {});
};

} // namespace tovrel
