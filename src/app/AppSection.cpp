/*
 * Keeps one table with a title and a symbol per section and answers the lookups from it, by index
 * from a section and by search from a title. The sidebar's grouping is a list of its own.
 */
#include "app/AppSection.h"

#include "design/Icons.h"

namespace tovrel::AppSections {

namespace {

struct Row {
    AppSection section;
    const char *title;
    const char *symbol;
};

// Indexed by the enum's value, so the rows must stand in the order AppSection declares: settings
// is 7 and reads the eighth row.
const Row kRows[] = {
    {AppSection::devices, "Devices", SYM("iphone")},
    {AppSection::logs, "Logs", SYM("text.alignleft")},
    {AppSection::calendar, "Tasks", SYM("calendar")},
    {AppSection::approvals, "Approvals", SYM("checkmark.seal")},
    {AppSection::agent, "Chat", SYM("bubble.left.and.bubble.right.fill")},
    {AppSection::activity, "Activity", SYM("clock.arrow.circlepath")},
    {AppSection::alerts, "Alerts", SYM("bell")},
    {AppSection::settings, "Settings", SYM("gearshape")},
    {AppSection::remote, "Remote", SYM("network")},
};

const Row &row(AppSection section) {
    return kRows[int(section)];
}

} // namespace

QList<AppSection> allCases() {
    QList<AppSection> out;
    for (const Row &r : kRows)
        out.append(r.section);
    return out;
}

QString rawValue(AppSection section) {
    return QString::fromUtf8(row(section).title);
}

// Compares titles, not enum names: "Tasks" gives calendar, "calendar" gives nothing.
std::optional<AppSection> fromRawValue(const QString &raw) {
    for (const Row &r : kRows)
        if (raw == QLatin1String(r.title))
            return r.section;
    return std::nullopt;
}

QString symbol(AppSection section) {
    return QString::fromUtf8(row(section).symbol);
}

// Holds each section once; remote, last in the enum, comes second here.
QList<SidebarGroup> sidebarGroups() {
    return {
        {QStringLiteral("Devices"), {AppSection::devices, AppSection::remote, AppSection::logs}},
        {QStringLiteral("Tasks"), {AppSection::calendar, AppSection::approvals}},
        {QStringLiteral("Diagnostics"), {AppSection::agent, AppSection::activity, AppSection::alerts}},
        {QStringLiteral("System"), {AppSection::settings}},
    };
}

} // namespace tovrel::AppSections
