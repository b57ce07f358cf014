#pragma once

#include <QString>
#include <QUuid>

// The fixed names of the farm's files and folders under a support root and in
// the payload, shared by installation and staging.
namespace tovrel::FarmLayout {

inline const QString farmctl = QStringLiteral("farmctl.py");
inline const QString installer = QStringLiteral("launchd/install.sh");
inline const QString mcpScript = QStringLiteral("kestrelgrove_mcp.py");
inline const QString incomingPrefix = QStringLiteral("farm.incoming-");

inline QString child(const QString &folder, const QString &name) { return folder + QLatin1Char('/') + name; }

// "<prefix><UUID>", the UUID in its canonical upper-case form: staging and
// moved-aside names that never existed before.
inline QString freshName(const QString &prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace tovrel::FarmLayout
