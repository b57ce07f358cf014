#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// Is the running process the application bundle now installed on disk? The
// installed Info.plist is read afresh every time; offers are withheld until
// the two carry the same version.
namespace UpdateCompat {

struct Identity {
    std::optional<QString> shortVersion;
    std::optional<QString> build;
    bool operator==(const Identity &) const = default;
};

struct InstalledRead {
    std::optional<Identity> identity;
    QString unreadable; // the sentence when there is no identity

    static InstalledRead of(Identity id) { return {std::move(id), {}}; }
    static InstalledRead failed(QString why) { return {std::nullopt, std::move(why)}; }
    bool operator==(const InstalledRead &) const = default;
};

struct Compatibility {
    enum class Kind { mismatch, undetermined, verified };
    Kind kind = Kind::undetermined;
    QString running;   // mismatch
    QString installed; // mismatch
    QString reason;    // undetermined

    static Compatibility mismatch(QString running, QString installed) {
        return {Kind::mismatch, std::move(running), std::move(installed), {}};
    }
    static Compatibility undetermined(QString reason) { return {Kind::undetermined, {}, {}, std::move(reason)}; }
    static Compatibility verified() { return {Kind::verified, {}, {}, {}}; }
    bool operator==(const Compatibility &) const = default;
};

// Each failure leaves one log line naming the path that failed.
InstalledRead readInstalledIdentity(const QString &bundlePath);
Compatibility compatibility(const std::optional<QString> &runningShort, const std::optional<QString> &runningBuild,
                            const InstalledRead &installed);
QString withholdReason(const Compatibility &verdict);
// "1.2 (45)"; the short version alone when the build is absent, empty or the same.
QString displayVersion(const QString &shortVersion, const std::optional<QString> &build);

} // namespace UpdateCompat

} // namespace tovrel
