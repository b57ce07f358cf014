#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace tovrel {

// An application bundle's "Contents/Info.plist" (XML or binary), read
// afresh on every call. Only string values are kept: a key stored with any
// other type reads as absent.
struct InfoPlist {
    enum class Failure { noBundle, noPlist, unreadable, notPlist };

    std::optional<Failure> failure;
    QString plistPath; // "<bundle>/Contents/Info.plist"
    QHash<QString, QString> strings;

    std::optional<QString> string(const QString &key) const {
        const auto it = strings.constFind(key);
        return it == strings.cend() ? std::nullopt : std::optional<QString>(*it);
    }

    // The largest Info.plist taken in.
    static constexpr qint64 fileLimit = 1 << 20;

    static QString plistPathOf(const QString &bundlePath);
    static InfoPlist read(const QString &bundlePath);
};

} // namespace tovrel
