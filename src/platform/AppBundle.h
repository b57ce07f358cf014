#pragma once

#include "InfoPlist.h"

#include <QString>

#include <optional>

namespace tovrel {

// The application's own files beside its executable: on Linux the install
// prefix's share/tovrel folder (the farm payload, its manifest, the fonts and
// the generated Info.plist), on macOS the bundle's Contents/Resources.
class AppBundle {
public:
    // The resource folder of the running application; none when it has none
    // (a build run from its build tree). Looked up once.
    static std::optional<QString> resources();

    // The resource folder that belongs with an executable in `applicationDir`,
    // when that folder exists.
    static std::optional<QString> resourcesBeside(const QString &applicationDir);

    // The folder that stands for the application bundle: it holds
    // "Contents/Info.plist". The resource folder when there is one, else
    // where it would be beside the executable.
    static QString bundlePath();
    // The running application's own Info.plist, read once at the first call
    // (after the application object exists): what this process was started
    // with, whatever is installed over it later.
    static const InfoPlist &runningInfo();
};

} // namespace tovrel
