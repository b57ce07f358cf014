/*
 * Paints a push button by hand, as a rounded shape with an optional icon and one line of text. The
 * setters store a value and then ask for what it touches: a new icon pixmap, a new layout or a
 * repaint. The icon is rendered ahead into m_icon, and sizeHint and paintEvent add up the
 * content's width in the same way, so a change to one sum belongs in the other too.
 */
#include "roam/RoamChip.h"

#include "design/Icons.h"
#include "design/TextLabel.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace tovrel {

RoamChip::RoamChip(const QString &symbol, const QString &text, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshIcon();
}

void RoamChip::setSymbol(const QString &symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    refreshIcon();
    updateGeometry();
    update();
}

void RoamChip::setLook(const Look &look) {
    if (look == m_look)
        return;
    m_look = look;
    refreshIcon();
    update();
}

void RoamChip::setTextFont(const QFont &font) {
    setFont(font);
    updateGeometry();
}

void RoamChip::setIconPointSize(qreal size) {
    m_iconSize = size;
    refreshIcon();
    updateGeometry();
}

void RoamChip::setPadding(qreal horizontal, qreal vertical) {
    m_padH = horizontal;
    m_padV = vertical;
    updateGeometry();
}

void RoamChip::setRadius(std::optional<qreal> radius) {
    m_radius = radius;
    update();
}

void RoamChip::setSpacing(qreal spacing) {
    m_spacing = spacing;
    updateGeometry();
}

// The pixmap has symbol, colour and size baked in, so a setter that changes one of these must call
// this again. An empty symbol leaves it null, which is what the width sums test for.
void RoamChip::refreshIcon() {
    m_icon = m_symbol.isEmpty() ? QPixmap()
                                : Icons::pixmap(m_symbol, m_look.icon.value_or(m_look.text), m_iconSize,
                                                devicePixelRatioF());
}

void RoamChip::changeEvent(QEvent *event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

// With the default padding, spacing and icon size, a text 30 wide and 12 high beside an icon gives
// 30 + 10 + 4 + 18 = 62 by 12 + 10 = 22.
QSize RoamChip::sizeHint() const {
    const QFontMetricsF fm(font());
    qreal w = fm.horizontalAdvance(text());
    if (!m_icon.isNull())
        w += m_iconSize + (text().isEmpty() ? 0 : m_spacing);
    const qreal h = std::max<qreal>(fm.height(), m_iconSize);
    return QSize(int(std::ceil(w + 2 * m_padH)), int(std::ceil(h + 2 * m_padV)));
}

// Once the horizontal policy is not Fixed, a layout may squeeze the chip down to its padding;
// paintEvent then elides the text.
QSize RoamChip::minimumSizeHint() const {
    return sizePolicy().horizontalPolicy() == QSizePolicy::Fixed ? sizeHint()
                                                                  : QSize(int(2 * m_padH), sizeHint().height());
}

void RoamChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    // Half a point in on each side keeps the 1-point edge, which is centred on its path, inside
    // the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_radius.value_or(r.height() / 2);
    QColor fill = m_look.fill;
    if (isDown())
        fill = fill.darker(115);
    p.setPen(m_look.edge.alpha() > 0 ? QPen(m_look.edge, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    if (underMouse() && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(r, radius, radius);
    }

    const QFontMetricsF fm(font());
    qreal content = fm.horizontalAdvance(text());
    if (!m_icon.isNull())
        content += m_iconSize + (text().isEmpty() ? 0 : m_spacing);
    qreal x = std::max(m_padH, (width() - content) / 2);
    if (!m_icon.isNull()) {
        p.drawPixmap(QPointF(x, (height() - m_iconSize) / 2), m_icon);
        x += m_iconSize + m_spacing;
    }
    p.setFont(font());
    p.setPen(m_look.text);
    // In a chip 62 wide with a text of 30, x is 23 here and the rect 31 wide: the extra point
    // keeps rounding from eliding a text that fits.
    const QRectF textRect(x, 0, width() - x - m_padH + 1, height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               TextLabel::elided(text(), font(), textRect.width()));
}

} // namespace tovrel
