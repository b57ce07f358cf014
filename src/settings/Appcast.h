#pragma once

#include "settings/AppcastItem.h"

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tovrel {

// Why a feed could not be read. Carried as an Error whose domain is "Appcast"
// and whose code is the kind, so the checker can show the sentence as is.
struct AppcastError {
    enum class Kind { malformed = 1, noItems = 2 };
    Kind kind = Kind::noItems;
    QString parserMessage; // malformed only

    QString description() const;
    Error error() const { return Error(description(), QStringLiteral("Appcast"), int(kind)); }
};

// The release feed: an RSS-style document whose items carry download
// enclosures. Pure functions: nothing is kept between calls but the count of
// bytes each thread has parsed.
namespace Appcast {

struct Decision {
    enum class Kind { upToDate, updateAvailable };
    Kind kind = Kind::upToDate;
    QString version;
    QUrl downloadURL;
    std::optional<QString> releaseNotes;

    static Decision upToDate() { return {}; }
    static Decision updateAvailable(QString version, QUrl url, std::optional<QString> notes) {
        return {Kind::updateAvailable, std::move(version), std::move(url), std::move(notes)};
    }
    bool operator==(const Decision &) const = default;
};

enum class Ordering { less, equal, greater };

// The operating-system word items are filtered on: "macos" on macOS, "linux"
// here. An item's "os" must begin with it (case-insensitively) or be absent.
QString systemWord();

// The feed's usable items in document order. A document that is not
// well-formed fails as malformed even when complete items came before the
// error; one without a usable item fails as noItems.
Result<QList<AppcastItem>> parse(const QByteArray &data);

// How many bytes of feed text parse() has read on the calling thread so far:
// the work a thread did reading feeds, which a long feed must not put on the
// main thread.
qint64 parsedBytes();

// Whether the best item for `os` is newer than the running version.
Decision decide(const QList<AppcastItem> &items, const QString &currentShortVersion,
                const std::optional<QString> &currentBuild, const QString &os = systemWord());

// "1.10.0" -> {1, 10, 0}; none unless every dot-separated piece is a signed
// 64-bit decimal integer.
std::optional<QList<qint64>> numericVersion(const QString &version);
// Missing positions count as 0.
Ordering compareNumeric(const QList<qint64> &a, const QList<qint64> &b);

// The version comparison the feed and the farm share: numeric when both
// parse, else plain string order by Unicode scalar values (canonically
// equivalent strings are equal).
bool isHigherVersion(const QString &a, const QString &b);
// Whether a (with its build) is newer than b: builds are consulted only when
// the short versions are equal as strings.
bool isNewer(const QString &aShort, const std::optional<QString> &aBuild, const QString &bShort,
             const std::optional<QString> &bBuild);
// Plain string order by Unicode scalar values after canonical composition.
bool sortsBefore(const QString &a, const QString &b);
bool canonicallyEqual(const QString &a, const QString &b);

// A signed 64-bit decimal: optional sign, then digits only; none on overflow.
std::optional<qint64> parseInt64(QStringView text);
// "EEE, dd MMM yyyy HH:mm:ss Z" or the same without seconds; the zone is a
// numeric offset (+hhmm) or GMT/UT/UTC/Z. A leap second (23:59:60 UTC at a
// month's end) is the instant after 23:59:59 (core/LeapSecond.h).
std::optional<QDateTime> parseRFC822(const QString &text);

} // namespace Appcast

} // namespace tovrel
