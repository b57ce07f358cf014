#pragma once

#include "core/Result.h"
#include "publishing/MediaRules.h"
#include "publishing/RegularFile.h"

#include <QByteArray>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tovrel {

// What the compose page does with a dropped file's bytes: look at it, and,
// once it passed the rules, read it for the upload. Live, both run on a
// worker thread and are awaited on the main thread; tests script them.
struct MediaFiles {
    // What the probe saw of the file itself: which file it was, in what
    // state, and a digest of its bytes. The upload sends the file only while
    // all of it still holds, so what goes out is what was checked.
    struct Stamp {
        RegularFile::Identity identity;
        QByteArray sha256;
        bool operator==(const Stamp &) const = default;
    };
    struct Probed {
        MediaRules::Meta meta;
        // None when the file could not be opened, changed while it was
        // looked at, or is larger than any post kind takes.
        std::optional<Stamp> stamp;
    };

    std::function<QCoro::Task<Probed>(QUrl)> probe;
    // Exactly the bytes the probe stamped; a file that is another one now,
    // or holds other bytes, fails with changedMessage.
    std::function<QCoro::Task<Result<QByteArray>>(QUrl, std::optional<Stamp>)> read;

    static MediaFiles live();
    // The live probe and read, on the calling thread.
    static Probed probeNow(const QUrl &url);
    static Result<QByteArray> readNow(const QUrl &url, const std::optional<Stamp> &stamp);

    static inline const QString changedMessage =
        QStringLiteral("The file changed after it was checked, so it was not uploaded — drop it again.");
};

} // namespace tovrel
