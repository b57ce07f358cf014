#pragma once

#include <QIcon>
#include <QList>
#include <QString>

namespace tovrel {

class FarmClient;

// What the menu-bar extra shows, kept free of widgets so the rules can be
// tested without a system tray.
namespace MenuBarLines {

struct FleetCounts {
    qint64 ready = 0;
    qint64 busy = 0;
    qint64 queued = 0;
    qint64 quarantined = 0;
    bool connected = false;

    static FleetCounts of(const FarmClient &farm);
};

struct Line {
    enum Kind { Text, Separator, Refresh, Quit };
    Kind kind = Text;
    QString text; // empty for separators
};

// The menu top to bottom.
QList<Line> lines(const FleetCounts &counts);

// The label beside the icon: ready and busy counts. It ignores `connected`
// and keeps the counts of the last list the client holds.
QString labelText(const FleetCounts &counts);
// The label's system symbol.
QString labelSymbol(const FleetCounts &counts);

// The tray's icon of a symbol: the light glyph on a dark rounded badge with
// a light edge, so that it reads on a light tray as on a dark one (the
// glyph alone vanishes on a light one).
QIcon trayIcon(const QString &symbol);

} // namespace MenuBarLines
} // namespace tovrel
