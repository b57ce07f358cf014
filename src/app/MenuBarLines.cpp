/*
 * Turns fleet counts into what the tray shows: menu lines, tooltip text, symbol name and painted
 * icon. The functions work from their arguments and keep no state, so the caller holds the lines
 * on screen and passes them back. The order of the Place enum carries meaning here: the fleet
 * lines come before the first rule, the fixed ones from there on.
 */
#include "app/MenuBarLines.h"

#include "design/Icons.h"
#include "design/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>

namespace tovrel::MenuBarLines {

namespace {

// A count whose list the last poll could not read is the one held from an
// earlier poll: it says so beside itself, so the current ones on the same
// line still read as current.
QString count(const char *format, qint64 value, bool read) {
    QString text = QString::asprintf(format, value);
    if (!read)
        text += QStringLiteral(" (last known)");
    return text;
}

} // namespace

QList<Line> lines(const FleetCounts &c) {
    QList<Line> out;
    if (c.connected) {
        // With ready 3, busy 2, queued 5 and just the job list unread, this gives "ready 3 · busy
        // 2 · queued 5 (last known)".
        out.append(Line{Line::counts, count("ready %lld", c.ready, c.devicesRead) + QStringLiteral(" · ") +
                                          count("busy %lld", c.busy, c.devicesRead) + QStringLiteral(" · ") +
                                          count("queued %lld", c.queued, c.jobsRead)});
        if (c.quarantined > 0)
            out.append(Line{Line::quarantined, count("\u26A0\uFE0F %lld quarantined", c.quarantined, c.devicesRead)});
    } else {
        out.append(Line{Line::unreachable, QStringLiteral("farm daemon unreachable")});
    }
    out.append(Line{Line::aboveRefresh, {}});
    out.append(Line{Line::refresh, QStringLiteral("Refresh now")});
    out.append(Line{Line::aboveQuit, {}});
    out.append(Line{Line::quit, QStringLiteral("Quit Tovrel")});
    return out;
}

QList<Line> inPlace(const QList<Line> &open, const FleetCounts &counts) {
    // Holds as long as counts, quarantined and unreachable stand before aboveRefresh in the enum.
    const auto fleet = [](const Line &line) { return line.place < Line::aboveRefresh; };
    QStringList texts;
    for (const Line &line : lines(counts)) {
        if (fleet(line))
            texts.append(line.text);
    }
    QList<Line> out = open;
    qsizetype next = 0;
    for (Line &line : out) {
        // Texts are dealt out by position, not by place: if a counts and a quarantined line are
        // open and one text comes, the first takes it and the second goes blank.
        if (fleet(line))
            line.text = next < texts.size() ? texts[next++] : QString();
    }
    return out;
}

QString labelText(const FleetCounts &c) {
    return QString::asprintf("%lld·%lld", c.ready, c.busy);
}

QString labelSymbol(const FleetCounts &c) {
    return c.quarantined > 0 ? QStringLiteral(SYM("exclamationmark.triangle.fill")) : QStringLiteral(SYM("iphone"));
}

QIcon trayIcon(const QString &symbol) {
    QIcon icon;
    // The sizes trays ask for, at one and two device pixels per point.
    for (const int side : {16, 22, 24, 32, 44, 48, 64}) {
        QPixmap badge(side, side);
        badge.fill(Qt::transparent);
        QPainter p(&badge);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal edge = std::max(1.0, side / 16.0);
        // A stroke is centred on its path, so half its width is taken off each side: at 16 pixels
        // the edge is 1 and the shape runs from 0.5 to 15.5, with nothing clipped.
        const QRectF outer = QRectF(0, 0, side, side).adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2);
        QPainterPath shape;
        shape.addRoundedRect(outer, side * 0.22, side * 0.22);
        p.fillPath(shape, Theme::ink);
        p.strokePath(shape, QPen(Theme::faded(Theme::bone, 0.85), edge));
        // At 16 pixels the glyph is 10 wide and sits 3 in; at 64 it is 41 and sits 11.5 in, hence
        // the division by 2.0.
        const int glyph = qRound(side * 0.64);
        const QPixmap mark = Icons::pixmap(symbol, Theme::bone, glyph);
        p.drawPixmap(QPointF((side - glyph) / 2.0, (side - glyph) / 2.0), mark);
        p.end();
        icon.addPixmap(badge);
    }
    return icon;
}

} // namespace tovrel::MenuBarLines
