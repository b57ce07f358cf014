#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tovrel {

// The nine sections of the main window, in declaration order: that order
// numbers the Ctrl+1 … Ctrl+9 commands, and differs from the sidebar's.
enum class AppSection { devices, logs, calendar, approvals, agent, activity, alerts, settings, remote };

// One group of the sidebar: its title and its members in display order.
struct SidebarGroup {
    QString title;
    QList<AppSection> members;
};

namespace AppSections {

// Every section in declaration order.
QList<AppSection> allCases();

// The title: shown in the sidebar, as window title and as the command's name.
QString rawValue(AppSection section);
// Exact, case-sensitive match of a title; anything else is no section.
std::optional<AppSection> fromRawValue(const QString &raw);
// The system-symbol name of the section's sidebar icon.
QString symbol(AppSection section);

// The four sidebar groups in the sidebar's order.
QList<SidebarGroup> sidebarGroups();

} // namespace AppSections
} // namespace tovrel
