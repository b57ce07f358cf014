#pragma once

#include <QStringList>

// The control script's commands, as the argument lists that follow the
// script's path in FarmVersion::run. Each JSON command prints its document and
// nothing else, on either stream.
namespace tovrel::FarmCommand {

// Exit 0 and {"version": ...}; exit 2 naming "invalid choice: 'version'" when absent.
inline QStringList version() { return {QStringLiteral("version"), QStringLiteral("--json")}; }
// Exit 0 when the upgrade command exists; exit 2 naming "invalid choice: 'upgrade'" when not.
inline QStringList upgradeHelp() { return {QStringLiteral("upgrade"), QStringLiteral("--help")}; }
// Exit 0 and {"ok": true, ...} when the farm was upgraded.
inline QStringList upgrade() { return {QStringLiteral("upgrade"), QStringLiteral("--json")}; }
// One JSON object of the farm's service units, whatever the exit status.
inline QStringList serviceStatus() { return {QStringLiteral("service"), QStringLiteral("status"), QStringLiteral("--json")}; }
// Exit 0 when the farm's services were uninstalled.
inline QStringList serviceUninstall() { return {QStringLiteral("service"), QStringLiteral("uninstall")}; }
// One JSON object of the prerequisite checks, whatever the exit status.
inline QStringList doctorPrereqs() { return {QStringLiteral("doctor"), QStringLiteral("--prereqs"), QStringLiteral("--json")}; }

} // namespace tovrel::FarmCommand
