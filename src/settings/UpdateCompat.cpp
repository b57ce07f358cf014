/*
 * Decides whether the running process and the app bundle on disk are the same version, and words
 * the answer. One function reads the installed identity from the bundle's Info.plist, the next
 * compares it with the running version, and a third turns a verdict that is not verified into a
 * sentence for the user. A failed read is carried along as its sentence and comes out as the
 * reason of an undetermined verdict. Nothing is cached here, so each call judges only what it is
 * given.
 */
#include "settings/UpdateCompat.h"

#include "core/ShownText.h"
#include "settings/UpdaterLog.h"

#include "platform/InfoPlist.h"

namespace tovrel {

Q_LOGGING_CATEGORY(updaterLog, "io.quorvane.kestrelgrove.updater")

namespace UpdateCompat {

// A plist that reads well but lacks a version key is not a failure here: the key stays empty in
// the identity, and compatibility() decides what its absence means.
InstalledRead readInstalledIdentity(const QString &bundlePath) {
    const InfoPlist plist = InfoPlist::read(bundlePath);
    if (!plist.failure)
        return InstalledRead::of(Identity{plist.string(QStringLiteral("CFBundleShortVersionString")),
                                          plist.string(QStringLiteral("CFBundleVersion"))});
    switch (*plist.failure) {
    case InfoPlist::Failure::noBundle:
        qCInfo(updaterLog).noquote() << "UpdateCompat: no app bundle at" << bundlePath;
        return InstalledRead::failed(QStringLiteral("no app bundle is installed"));
    case InfoPlist::Failure::noPlist:
        qCInfo(updaterLog).noquote() << "UpdateCompat: no Info.plist at" << plist.plistPath;
        return InstalledRead::failed(QStringLiteral("the installed app bundle has no Info.plist"));
    case InfoPlist::Failure::unreadable:
        qCInfo(updaterLog).noquote() << "UpdateCompat: Info.plist could not be read at" << plist.plistPath;
        return InstalledRead::failed(QStringLiteral("the installed app's Info.plist could not be read"));
    // Leaves the switch for the log line and return below it, so the function also ends in a
    // return after the last case.
    case InfoPlist::Failure::notPlist:
        break;
    }
    qCInfo(updaterLog).noquote() << "UpdateCompat: Info.plist is not a property list at" << plist.plistPath;
    return InstalledRead::failed(QStringLiteral("the installed app's Info.plist is not a property list"));
}

QString displayVersion(const QString &shortVersion, const std::optional<QString> &build) {
    if (build && !build->isEmpty() && *build != shortVersion)
        return shortVersion + QStringLiteral(" (") + *build + QLatin1Char(')');
    return shortVersion;
}

// Versions are compared as plain strings, so "1.2" and "1.2.0" are a mismatch. The order of the
// tests matters: missing short versions are ruled out first, differing short versions settle it
// whatever the builds are, and builds count only when the short versions agree. Running 1.2 (45)
// against installed 1.2 (46) passes the first comparison and ends as a mismatch at the last line.
Compatibility compatibility(const std::optional<QString> &runningShort, const std::optional<QString> &runningBuild,
                            const InstalledRead &installed) {
    if (!runningShort || runningShort->isEmpty())
        return Compatibility::undetermined(QStringLiteral(
            "the running process carries no bundle version (a dev build) — the running-vs-installed comparison does not apply"));
    if (!installed.identity)
        return Compatibility::undetermined(installed.unreadable);
    const Identity &id = *installed.identity;
    if (!id.shortVersion || id.shortVersion->isEmpty())
        return Compatibility::undetermined(
            QStringLiteral("the installed app's Info.plist carries no CFBundleShortVersionString"));
    // Dereferences both short versions, so it may be called only below the guards that rule out
    // absent ones.
    const auto mismatch = [&] {
        return Compatibility::mismatch(displayVersion(*runningShort, runningBuild),
                                       displayVersion(*id.shortVersion, id.build));
    };
    if (*runningShort != *id.shortVersion)
        return mismatch();
    // With no build on either side the equal short versions are all there is to compare, and that
    // is enough. A build on one side only proves neither a match nor a mismatch, so the next two
    // cases stay undetermined.
    if (!runningBuild && !id.build)
        return Compatibility::verified();
    if (!runningBuild)
        return Compatibility::undetermined(QStringLiteral("the installed build number (") + *id.build +
                                           QStringLiteral(") has no running counterpart to compare"));
    if (!id.build)
        return Compatibility::undetermined(QStringLiteral("the running build number (") + *runningBuild +
                                           QStringLiteral(") has no installed counterpart to compare"));
    return *runningBuild == *id.build ? Compatibility::verified() : mismatch();
}

QString withholdReason(const Compatibility &verdict) {
    switch (verdict.kind) {
    case Compatibility::Kind::mismatch:
        return QStringLiteral("This window is running version ") + ShownText::inSentence(verdict.running) +
               QStringLiteral(", but the app installed on disk is version ") + ShownText::inSentence(verdict.installed) +
               QStringLiteral(". Updates are withheld until the two match.");
    case Compatibility::Kind::undetermined:
        return verdict.reason;
    // A verified verdict has nothing to withhold; callers are expected to test for it first, as
    // Updater::check() does.
    case Compatibility::Kind::verified:
        break;
    }
    return QStringLiteral("the compatibility gate did not withhold this update — this sentence must never render");
}

} // namespace UpdateCompat

} // namespace tovrel
