#include "app/MenuBarLines.h"

#include "design/Icons.h"
#include "farm/FarmClient.h"

namespace tovrel::MenuBarLines {

FleetCounts FleetCounts::of(const FarmClient &farm) {
    return {farm.readyCount(), farm.busyCount(), farm.queuedCount(), farm.quarantinedCount(), farm.connected()};
}

QList<Line> lines(const FleetCounts &c) {
    QList<Line> out;
    if (c.connected) {
        out.append(Line{Line::Text, QString::asprintf("ready %lld · busy %lld · queued %lld", c.ready, c.busy, c.queued)});
        if (c.quarantined > 0)
            out.append(Line{Line::Text, QString::asprintf("\u26A0\uFE0F %lld quarantined", c.quarantined)});
    } else {
        out.append(Line{Line::Text, QStringLiteral("farm daemon unreachable")});
    }
    out.append(Line{Line::Separator, {}});
    out.append(Line{Line::Refresh, QStringLiteral("Refresh now")});
    out.append(Line{Line::Separator, {}});
    out.append(Line{Line::Quit, QStringLiteral("Quit Tovrel")});
    return out;
}

QString labelText(const FleetCounts &c) {
    return QString::asprintf("%lld·%lld", c.ready, c.busy);
}

QString labelSymbol(const FleetCounts &c) {
    return c.quarantined > 0 ? QStringLiteral(SYM("exclamationmark.triangle.fill")) : QStringLiteral(SYM("iphone"));
}

} // namespace tovrel::MenuBarLines
