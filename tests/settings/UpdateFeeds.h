#pragma once

// Update feeds and the installed bundle a check compares them with.
#include "platform/InfoPlist.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace tovrel::test {

inline QByteArray feedOffering(const QByteArray &version, const QByteArray &notes = {}) {
    return "<rss><channel><item><title>Tovrel</title><description>" + notes +
           "</description><enclosure url=\"https://dl.example/Tovrel-" + version + ".dmg\" shortVersionString=\"" +
           version + "\"/></item></channel></rss>";
}

// A feed offering `version` long enough to be read on a worker: release
// notes of a megabyte.
inline QByteArray longFeedOffering(const QByteArray &version) {
    return feedOffering(version, QByteArray(1024 * 1024, 'n'));
}

// A bundle folder whose Info.plist carries `version` (no build).
inline QString installedBundle(const QTemporaryDir &dir, const QString &version) {
    const QString bundle = dir.filePath(QStringLiteral("Tovrel"));
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    QFile f(InfoPlist::plistPathOf(bundle));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" +
            version.toUtf8() + "</string></dict></plist>");
    return bundle;
}

} // namespace tovrel::test
