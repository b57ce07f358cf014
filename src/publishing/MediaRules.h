#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace tovrel {
class RegularFile;
}

// The platform's rules for the media of each post kind, checked on this
// machine before anything is uploaded so that a file the publishing service
// would refuse is refused here first, in the service's own wording. `probe`
// looks at a file; `violations` turns what it found and a post kind into
// sentences. Nothing here touches the network or any shared state.
namespace tovrel::MediaRules {

// What a probe learned about one file.
struct Meta {
    // One of "image/jpeg", "image/png", "image/gif", "image/webp",
    // "video/quicktime", "video/mp4", "application/octet-stream".
    QString mime = QStringLiteral("application/octet-stream");
    double bytes = 0; // 0 when the size cannot be had
    std::optional<double> width;  // JPEG only
    std::optional<double> height; // JPEG only
    std::optional<double> durationSec; // video only
};

// The type by signature, from the first bytes of a file (normally 32).
QString sniffMime(QByteArrayView head);

// Looks at the file on a worker thread: size, type, and for a JPEG its pixel
// size, for a video its duration. Never fails; whatever cannot be had stays
// absent (the size 0). Only a regular file is opened: anything else (a
// folder, a FIFO, a device, a web address) is an empty file.
QCoro::Task<Meta> probe(QUrl url);
// The same, on the calling thread.
Meta probeNow(const QUrl &url);
// The same, of a file already opened.
Meta probeFile(const RegularFile &file);

// Every breach of the rules of `kind` ("image", "carousel", "reel",
// "story"), in a fixed order; empty when the file passes.
QStringList violations(const Meta &meta, const QString &kind);

QStringList imageViolations(const Meta &meta);
QStringList videoViolations(const Meta &meta, std::optional<double> minDur, double maxDur);
QStringList storyImageViolations(const Meta &meta);

enum class Rounding { halfUp };
// `value` with exactly `places` decimals, "." as separator, no grouping.
QString fixed(double value, int places, Rounding rounding = Rounding::halfUp);

inline constexpr double imageByteLimit = 8'388'608;   // 8 MB
inline constexpr double videoByteLimit = 314'572'800; // 300 MB

} // namespace tovrel::MediaRules
