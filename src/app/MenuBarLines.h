#pragma once

#include "app/FleetCounts.h"

#include <QIcon>
#include <QList>
#include <QString>

namespace tovrel {

// What the menu-bar extra shows, kept free of widgets so the rules can be
// tested without a system tray.
namespace MenuBarLines {

struct Line {
    // Every line the menu can hold, top to bottom. Polls change which of
    // them show and what they say, never their order.
    enum Place { counts, quarantined, unreachable, aboveRefresh, refresh, aboveQuit, quit, placeCount };
    Place place = counts;
    QString text; // empty for the two rules
};

// The lines the menu shows, top to bottom. Counts from a list the last poll
// could not read are marked as last known; with neither list read the farm
// is unreachable.
QList<Line> lines(const FleetCounts &counts);

// The lines of a menu open on screen, `open` as it shows them, once the
// counts changed: every line stays where it is, so nothing slides under the
// operator's pointer ("Quit Tovrel" where "Refresh now" was). The fleet lines
// it shows take, in order, the texts of those the counts give now; one left
// over reads empty, and one more than it shows waits for the menu to close,
// when the lines follow the counts again.
QList<Line> inPlace(const QList<Line> &open, const FleetCounts &counts);

// The label beside the icon: ready and busy counts. It ignores whether the
// lists were read and keeps the counts of the last list the client holds.
QString labelText(const FleetCounts &counts);
// The label's system symbol.
QString labelSymbol(const FleetCounts &counts);

// The tray's icon of a symbol: the light glyph on a dark rounded badge with
// a light edge, so that it reads on a light tray as on a dark one (the
// glyph alone vanishes on a light one).
QIcon trayIcon(const QString &symbol);

} // namespace MenuBarLines
} // namespace tovrel
