#include "FarmInstallerCheck.h"

#include "FarmDaemon.h"
#include "FarmLayout.h"

#include "platform/FileOps.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace tovrel::FarmInstallerCheck {

namespace {

bool safeStep(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const bool ours = st.st_uid == ::getuid() || st.st_uid == 0;
    return ours && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::optional<QString> installer(const QString &farm) {
    const std::optional<QString> farmReal = FileOps::canonical(farm);
    if (!farmReal)
        return std::nullopt;
    const std::optional<QString> installerReal = FileOps::canonical(FarmLayout::child(farm, FarmLayout::installer));
    if (!installerReal || !installerReal->startsWith(*farmReal + QLatin1Char('/')))
        return std::nullopt;
    if (FileOps::kindNoFollow(*installerReal) != FileOps::Kind::file)
        return std::nullopt;
    QString p = *installerReal;
    for (;;) {
        if (!safeStep(p))
            return std::nullopt;
        if (p == *farmReal)
            return installerReal;
        if (farmReal->size() >= p.size())
            return std::nullopt;
        p = FileOps::dropLast(p);
    }
}

std::optional<QString> inRoots(const QStringList &roots) {
    for (const QString &root : roots) {
        if (const std::optional<QString> farm = FarmDaemon::installedFarm(root))
            return installer(*farm);
    }
    return std::nullopt;
}

QString refusal() {
    return QStringLiteral("Tovrel couldn't find the farm's own installer in a safe place, so nothing was run. "
                          "Reinstall the farm from Settings.");
}

} // namespace tovrel::FarmInstallerCheck
