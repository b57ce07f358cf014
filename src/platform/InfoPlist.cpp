#include "InfoPlist.h"

#include "FileOps.h"
#include "PropertyList.h"

#include "core/SmallFile.h"

#include <QFileInfo>

#include <cerrno>

namespace tovrel {

QString InfoPlist::plistPathOf(const QString &bundlePath) {
    return bundlePath + QStringLiteral("/Contents/Info.plist");
}

InfoPlist InfoPlist::read(const QString &bundlePath) {
    InfoPlist out;
    out.plistPath = plistPathOf(bundlePath);
    if (!QFileInfo(bundlePath).isDir()) {
        out.failure = Failure::noBundle;
        return out;
    }
    // The bundle may lie in a folder the user or an update writes to: what
    // stands at this path is never waited on, and no more is read than an
    // Info.plist ever holds.
    const SmallFile file = SmallFile::read(out.plistPath, fileLimit);
    const bool nothing = file.kind == SmallFile::Kind::absent || (file.kind == SmallFile::Kind::failed && file.error == ENOTDIR);
    if (nothing && FileOps::kindNoFollow(out.plistPath) != FileOps::Kind::symlink) {
        out.failure = Failure::noPlist;
        return out;
    }
    if (!file.ok()) {
        out.failure = Failure::unreadable;
        return out;
    }
    const QByteArray &bytes = file.bytes;
    const Result<PlistValue> root = PropertyList::read(bytes);
    if (!root || !root->isDict()) {
        out.failure = Failure::notPlist;
        return out;
    }
    for (qsizetype i = 0; i < root->keys().size(); ++i)
        if (const std::optional<QString> text = root->items()[size_t(i)].string())
            out.strings.insert(root->keys()[i], *text);
    return out;
}

} // namespace tovrel
