/*
 * Works out this user's farm paths from Qt's standard locations, with fixed folders under the home
 * as fallback, and keeps them in one shared record. Paths are only tidied as text; nothing is
 * created or checked on disk.
 */
#include "FarmPlaces.h"

#include "platform/AppBundle.h"

#include <QDir>
#include <QStandardPaths>

namespace tovrel {

const FarmPlaces &FarmPlaces::live() {
    // Built on the first call and kept until exit, so later changes to the environment go
    // unnoticed.
    static const FarmPlaces places = [] {
        FarmPlaces p;
        p.home = QDir::cleanPath(QDir::homePath());
        QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty())
            data = p.home + QStringLiteral("/.local/share");
        p.supportRoot = QDir::cleanPath(data + QStringLiteral("/Kestrelgrove"));
        p.resources = AppBundle::resources();
#ifdef TOVREL_DEVELOPMENT_ROOT
        p.developmentTree = QDir::cleanPath(QStringLiteral(TOVREL_DEVELOPMENT_ROOT));
#endif
#ifdef Q_OS_MACOS
        // The base name repeats the text of FarmDaemon::label; both must change together.
        p.agentFile = p.home + QStringLiteral("/Library/LaunchAgents/io.quorvane.kestrelgrove.farmd.plist");
#else
        QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (config.isEmpty())
            config = p.home + QStringLiteral("/.config");
        p.agentFile = QDir::cleanPath(config + QStringLiteral("/systemd/user/io.quorvane.kestrelgrove.farmd.service"));
#endif
        return p;
    }();
    return places;
}

} // namespace tovrel
