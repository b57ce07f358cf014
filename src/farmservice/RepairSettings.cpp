/*
 * Builds the settings once, on first use, from build-time macros; trimming the digest drops blanks
 * around the configured value.
 */
#include "RepairSettings.h"

#include "farmservice/RepairBuildSettings.h"

namespace tovrel {

const RepairSettings &RepairSettings::built() {
    static const RepairSettings settings{QStringLiteral(TOVREL_BUILD_UV_INSTALLER_URL),
                                         QStringLiteral(TOVREL_BUILD_UV_INSTALLER_SHA256).trimmed(),
                                         QStringLiteral(TOVREL_BUILD_GOIOS_NPM_PACKAGE)};
    return settings;
}

} // namespace tovrel
