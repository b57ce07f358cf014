/*
 * Maps loosely worded results about the farm service onto a fixed set of phrases, then renders
 * each as display text. The static builders look for marker words in state, detail or failure text
 * and fall back to a general phrase when nothing matches, so raw text never reaches text(). Only
 * numbers are carried over from the input, after they have been parsed as 64-bit integers.
 */
#include "FarmPhrase.h"

#include <QRegularExpression>

namespace tovrel {

namespace {

// A piece of plain ASCII digits that fits a signed 64-bit integer.
std::optional<qint64> decimal(const QString &piece) {
    if (piece.isEmpty())
        return std::nullopt;
    // toLongLong() alone would also take a sign or surrounding spaces, so "+1" and " 1" have to be
    // refused here.
    for (const QChar c : piece)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // Digits alone can still overflow: 9223372036854775808 leaves ok false and gives none.
    const qint64 n = piece.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Returns a list of one phrase or none, so that unit() can append it without a test. "last exit
// status -15" splits at its spaces and the last piece gives -15; a number too large for 64 bits is
// dropped rather than shown wrongly.
QList<FarmPhrase> exitStatusIn(const QString &detail) {
    static const QRegularExpression pattern(QStringLiteral("last exit status -?[0-9]+"));
    const QRegularExpressionMatch match = pattern.match(detail);
    if (!match.hasMatch())
        return {};
    bool ok = false;
    const qint64 status = match.captured(0).split(QLatin1Char(' ')).last().toLongLong(&ok);
    if (!ok)
        return {};
    return {FarmPhrase::exitStatus(status)};
}

} // namespace

// Compares only the numbers the kind uses, so leftover values in the other slots do not make two
// phrases differ.
bool FarmPhrase::operator==(const FarmPhrase &other) const {
    if (kind != other.kind)
        return false;
    if (kind == Kind::exitStatus)
        return numbers[0] == other.numbers[0];
    if (kind == Kind::version)
        return numbers[0] == other.numbers[0] && numbers[1] == other.numbers[1] && numbers[2] == other.numbers[2];
    return true;
}

QString FarmPhrase::text() const {
    switch (kind) {
    case Kind::exitStatus: return QStringLiteral("exit status ") + QString::number(numbers[0]);
    case Kind::version:
        return QString::number(numbers[0]) + QLatin1Char('.') + QString::number(numbers[1]) + QLatin1Char('.') +
               QString::number(numbers[2]);
    case Kind::running: return QStringLiteral("loaded, running");
    case Kind::loadedNotRunning: return QStringLiteral("loaded, not running");
    case Kind::loadedNoPlist: return QStringLiteral("loaded, but its plist is gone — it will not come back after a reboot");
    case Kind::notInstalled: return QStringLiteral("not installed");
    case Kind::plistNotLoaded: return QStringLiteral("plist present but not loaded");
    case Kind::reading: return QStringLiteral("reading…");
    case Kind::readFailed: return QStringLiteral("read failed");
    case Kind::unavailable: return QStringLiteral("status unavailable");
    case Kind::upgraded: return QStringLiteral("Farm upgraded.");
    case Kind::upgradeRefused: return QStringLiteral("The farm refused the update or could not apply it.");
    case Kind::upgradeTooOld:
        return QStringLiteral("The installed farm is too old to update itself from here, so nothing was changed.");
    case Kind::upgradeFailed: return QStringLiteral("The update command failed.");
    case Kind::uninstalled: return QStringLiteral("The farm service was uninstalled.");
    case Kind::uninstallFailed: return QStringLiteral("The uninstall did not finish.");
    case Kind::uninstallNotRun: return QStringLiteral("farmctl could not be run — nothing was uninstalled.");
    case Kind::installRefusedRunning:
        return QStringLiteral("A phone service is already running on this Mac. Unlock every phone first, then stop that "
                              "service and press Install again.");
    case Kind::installFailedMovedAside:
        return QStringLiteral("The install did not finish. Your previous farm directory was moved aside, inside the "
                              "app's support folder, and left there.");
    case Kind::installFailed:
        return QStringLiteral("The install did not finish; the system log has the reason. Check stage 2's "
                              "prerequisites, then press Install again.");
    }
    // Reached only when kind holds a value outside the enumeration. The switch has no default,
    // which lets a compiler warn about an enumerator without a text.
    return {};
}

FarmPhrase FarmPhrase::version(const std::optional<FarmVersion::ReadResult> &result) {
    using ReadKind = FarmVersion::ReadResult::Kind;
    if (!result)
        return of(Kind::reading);
    if (result->kind == ReadKind::error)
        return of(Kind::readFailed);
    if (result->kind != ReadKind::value)
        return of(Kind::unavailable);
    const QStringList pieces = result->text.split(QLatin1Char('.'));
    if (pieces.size() != 3)
        return of(Kind::unavailable);
    const std::optional<qint64> a = decimal(pieces.at(0)), b = decimal(pieces.at(1)), c = decimal(pieces.at(2));
    if (!a || !b || !c)
        return of(Kind::unavailable);
    return versionNumbers(*a, *b, *c);
}

// Recognises a failure by fragments of its wording, so rewording the matching error message
// silently turns its phrase into the general installFailed. A text with both fragments counts as
// moved aside, because that test comes first.
FarmPhrase FarmPhrase::install(const QString &failure) {
    if (failure.contains(QStringLiteral("Your previous farm directory was moved to")))
        return of(Kind::installFailedMovedAside);
    if (failure.contains(QStringLiteral("is already running")))
        return of(Kind::installRefusedRunning);
    return of(Kind::installFailed);
}

QList<FarmPhrase> FarmPhrase::unit(const QString &state, const QString &detail) {
    if (state == QLatin1String("absent"))
        return {of(Kind::notInstalled)};
    if (state == QLatin1String("installed"))
        return {of(Kind::plistNotLoaded)};
    if (state == QLatin1String("loaded")) {
        // Tested before the pid: a running service whose plist is gone gets the warning about the
        // next reboot instead of plain "running".
        if (detail.contains(QStringLiteral("NO plist on disk")))
            return {of(Kind::loadedNoPlist)};
        if (detail.contains(QStringLiteral(", pid ")))
            return {of(Kind::running)};
    }
    // A "loaded" unit with neither marker falls through to here, while "failing" comes straight
    // here even if its detail names a pid. For example, "loaded" with "last exit status 78" gives
    // "loaded, not running" followed by "exit status 78".
    if (state == QLatin1String("loaded") || state == QLatin1String("failing"))
        return QList<FarmPhrase>{of(Kind::loadedNotRunning)} + exitStatusIn(detail);
    return {of(Kind::unavailable)};
}

} // namespace tovrel
