#include "InfoPlist.h"

#include "PropertyList.h"

#include <QFile>
#include <QFileInfo>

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
    const QFileInfo info(out.plistPath);
    if (!info.exists() && !info.isSymLink()) {
        out.failure = Failure::noPlist;
        return out;
    }
    QFile file(out.plistPath);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        out.failure = Failure::unreadable;
        return out;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.failure = Failure::unreadable;
        return out;
    }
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
