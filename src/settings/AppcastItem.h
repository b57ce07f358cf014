#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace tovrel {

// One usable entry of the release feed: a build with its download enclosure.
struct AppcastItem {
    QString shortVersion; // may be empty, never absent
    std::optional<QString> build;
    std::optional<QDateTime> publishedAt;
    QUrl downloadURL;
    std::optional<qint64> downloadLength;
    std::optional<QString> downloadType;
    std::optional<QString> os;
    std::optional<QUrl> releaseNotesURL;
    std::optional<QString> releaseNotesText;

    bool operator==(const AppcastItem &) const = default;
};

} // namespace tovrel
