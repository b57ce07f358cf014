/*
 * Derives the application's resource and bundle folders from the executable's folder, and keeps
 * the first resource lookup and the first Info.plist read for the whole process.
 */
#include "AppBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tovrel {

std::optional<QString> AppBundle::resourcesBeside(const QString &applicationDir) {
#ifdef Q_OS_MACOS
    const QString folder = QDir::cleanPath(applicationDir + QStringLiteral("/../Resources"));
#else
    // cleanPath folds the ".." as text: "/opt/bin" gives "/opt/share/tovrel".
    const QString folder = QDir::cleanPath(applicationDir + QStringLiteral("/../share/tovrel"));
#endif
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

std::optional<QString> AppBundle::resources() {
    // The executable's folder is known only once the application object exists.
    if (!QCoreApplication::instance())
        return std::nullopt;
    // Calls that returned above leave this unset, but a folder found missing here stays missing
    // until exit.
    static const std::optional<QString> folder = resourcesBeside(QCoreApplication::applicationDirPath());
    return folder;
}

QString AppBundle::bundlePath() {
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
#ifdef Q_OS_MACOS
    // <bundle>/Contents/MacOS/<executable>
    return QDir::cleanPath(dir + QStringLiteral("/../.."));
#else
    return QDir::cleanPath(dir + QStringLiteral("/../share/tovrel"));
#endif
}

const InfoPlist &AppBundle::runningInfo() {
    // A call before the application object exists would fix the current directory's result for
    // good.
    static const InfoPlist info = InfoPlist::read(bundlePath());
    return info;
}

} // namespace tovrel
