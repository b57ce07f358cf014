#pragma once

#include <QString>

namespace tovrel {

// The outside names the repairs depend on, fixed when the application is
// built: where the uv installer is downloaded from (https, path
// "/uv/install.sh"), the SHA-256 digest it must have before anything runs it,
// and the npm package of the go-ios tool. Tests hand in their own.
struct RepairSettings {
    QString uvInstallerURL;
    QString uvInstallerSHA256; // lower- or upper-case hex; empty: the installer is never run
    QString goIOSPackage;

    static const RepairSettings &built();
};

} // namespace tovrel
