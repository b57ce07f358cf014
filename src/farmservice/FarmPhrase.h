#pragma once

#include "FarmVersion.h"

#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The closed set of sentences a screen shows about the farm service: unit
// states, version lines and the results of upgrading, uninstalling and
// installing. Raw output of the control script is never shown in their place.
struct FarmPhrase {
    enum class Kind {
        exitStatus,
        version,
        running,
        loadedNotRunning,
        loadedNoPlist,
        notInstalled,
        plistNotLoaded,
        reading,
        readFailed,
        unavailable,
        upgraded,
        upgradeRefused,
        upgradeTooOld,
        upgradeFailed,
        uninstalled,
        uninstallFailed,
        uninstallNotRun,
        installRefusedRunning,
        installFailedMovedAside,
        installFailed,
    };

    Kind kind = Kind::unavailable;
    // exitStatus: numbers[0]; version: all three.
    qint64 numbers[3] = {0, 0, 0};

    static FarmPhrase of(Kind kind) { return FarmPhrase{kind, {0, 0, 0}}; }
    static FarmPhrase exitStatus(qint64 status) { return FarmPhrase{Kind::exitStatus, {status, 0, 0}}; }
    static FarmPhrase versionNumbers(qint64 major, qint64 minor, qint64 patch) {
        return FarmPhrase{Kind::version, {major, minor, patch}};
    }

    QString text() const;

    // The phrase of a version read; none while the read is still running.
    static FarmPhrase version(const std::optional<FarmVersion::ReadResult> &result);
    // The phrase of a failed install, from its error's description.
    static FarmPhrase install(const QString &failure);
    // The phrases of one service unit's state word and detail text.
    static QList<FarmPhrase> unit(const QString &state, const QString &detail);

    bool operator==(const FarmPhrase &other) const;
};

} // namespace tovrel
