/*
 * Paints a symbol centred on a square panel. The constructor fixes the widget's size, the setters
 * store a new look and schedule a repaint, and painting fetches the tinted glyph at the current
 * pixel ratio.
 */
#include "design/IconTile.h"

#include "design/Icons.h"
#include "design/Surface.h"
#include "design/Theme.h"

#include <QPainter>
#include <cmath>

namespace tovrel {

IconTile::IconTile(const QString &symbol, qreal size, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_tint(tint)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void IconTile::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void IconTile::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF tile(0, 0, m_size, m_size);
    Surface::paint(p, tile, Theme::panel, 10, Theme::line);
    const qreal glyph = glyphSize();
    const QPixmap pm = Icons::pixmap(m_symbol, m_tint, glyph, devicePixelRatioF());
    // An unmapped symbol leaves the bare panel.
    if (pm.isNull())
        return;
    const QRectF target(tile.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph));
    // At size 28 and ratio 2 the glyph covers 22.4 device pixels but its pixmap has 22, so drawing
    // rescales it.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, pm, QRectF(pm.rect()));
}

} // namespace tovrel
