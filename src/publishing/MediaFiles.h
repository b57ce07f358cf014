#pragma once

#include "core/Result.h"
#include "publishing/MediaRules.h"

#include <QByteArray>
#include <QUrl>

#include <QCoroTask>

#include <functional>

namespace tovrel {

// What the compose page does with a dropped file's bytes: look at it, and,
// once it passed the rules, read it for the upload. Live, both run on a
// worker thread and are awaited on the main thread; tests script them.
struct MediaFiles {
    std::function<QCoro::Task<MediaRules::Meta>(QUrl)> probe;
    // Exactly `bytes` bytes, the size the probe saw; a file whose size is now
    // another fails with changedMessage and nothing is read.
    std::function<QCoro::Task<Result<QByteArray>>(QUrl, qint64 bytes)> read;

    static MediaFiles live();
    // The live read, on the calling thread.
    static Result<QByteArray> readNow(const QUrl &url, qint64 bytes);

    static inline const QString changedMessage =
        QStringLiteral("The file changed after it was checked, so it was not uploaded — drop it again.");
};

} // namespace tovrel
