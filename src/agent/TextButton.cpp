/*
 * Measures and paints a button made of a text and up to two symbols, as its Look describes. The
 * constructor and setLook() store the look and derive the font and size policy from it; sizeHint()
 * and paintEvent() then work from the same paddings, symbol size and spacing. A change to the
 * arithmetic of one must be made in the other, or the text is cut or off its place.
 */
#include "agent/TextButton.h"

#include "core/ShownText.h"
#include "design/Icons.h"
#include "design/TextLabel.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tovrel {

TextButton::TextButton(const QString &text, Look look, QWidget *parent) : QAbstractButton(parent) {
    // A label may be a phone's name: one line, cut before it is measured.
    setText(ShownText::oneLine(text));
    setLook(std::move(look));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
}

void TextButton::setLook(Look look) {
    m_look = std::move(look);
    setFont(m_look.font);
    // Only a stretching button may be given a width other than its hint.
    setSizePolicy(m_look.stretchText ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void TextButton::setLabel(const QString &label) {
    const QString text = ShownText::oneLine(label);
    // The cleaned text is compared, so a label that differs only in what oneLine() changes costs
    // no new layout.
    if (text == this->text())
        return;
    setText(text);
    updateGeometry();
    update();
}

qreal TextButton::symbolSize() const {
    if (m_look.symbolSize > 0)
        return m_look.symbolSize;
    return QFontMetricsF(font()).capHeight() + 2;
}

QSize TextButton::sizeHint() const {
    const QFontMetricsF fm(font());
    qreal w = fm.horizontalAdvance(text());
    const qreal s = symbolSize();
    if (!m_look.leadingSymbol.isEmpty())
        w += s + (text().isEmpty() ? 0 : m_look.spacing);
    if (!m_look.trailingSymbol.isEmpty())
        w += s + (text().isEmpty() ? 0 : m_look.spacing);
    const qreal h = std::max(fm.height(), s);
    // With a text 40 wide and 14 high, one symbol of 10, spacing 5, padH 8 and padV 3, the width
    // is 40 + 10 + 5 + 16 + 1 = 72 and the height 14 + 6 = 20. The extra 1 makes up for a fraction
    // lost in rounding.
    return QSizeF(w + 2 * m_look.padH + 1, h + 2 * m_look.padV).toSize();
}

QSize TextButton::minimumSizeHint() const {
    if (!m_look.stretchText)
        return sizeHint();
    const QSize hint = sizeHint();
    // Counts two symbols whether or not they are set, and leaves 20 for text and gaps; a longer
    // text is elided when painted.
    return {2 * m_look.padH + int(2 * symbolSize()) + 20, hint.height()};
}

void TextButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    else if (isDown())
        p.setOpacity(0.7);
    const QRectF r = QRectF(rect());
    if (m_look.fill.isValid() && m_look.fill.alpha() > 0) {
        const qreal radius = m_look.radius < 0 ? r.height() / 2 : m_look.radius;
        p.setPen(m_look.edge.isValid() ? QPen(m_look.edge, 1) : Qt::NoPen);
        p.setBrush(m_look.fill);
        // Moved in by half a pixel so that the 1-wide edge lies inside the widget instead of being
        // half cut off.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    const qreal s = symbolSize();
    const qreal dpr = devicePixelRatioF();
    qreal x = m_look.padH;
    const qreal iconY = (r.height() - s) / 2;
    if (!m_look.leadingSymbol.isEmpty()) {
        const QPixmap icon = Icons::pixmap(m_look.leadingSymbol, m_look.color, s, dpr);
        p.drawPixmap(QRectF(x, iconY, s, s), icon, QRectF(icon.rect()));
        x += s + m_look.spacing;
    }
    qreal right = r.width() - m_look.padH;
    if (!m_look.trailingSymbol.isEmpty()) {
        const QColor tint = m_look.trailingColor.isValid() ? m_look.trailingColor : m_look.color;
        const QPixmap icon = Icons::pixmap(m_look.trailingSymbol, tint, s, dpr);
        // Stretched, the symbol sits at the right padding; otherwise it follows the text. With x
        // at 23, a text 40 wide and spacing 5 it lands at 68, and the text may then run up to 63.
        const qreal at = m_look.stretchText ? right - s
                                            : x + QFontMetricsF(font()).horizontalAdvance(text()) + m_look.spacing;
        p.drawPixmap(QRectF(at, iconY, s, s), icon, QRectF(icon.rect()));
        right = at - m_look.spacing;
    }
    p.setFont(font());
    p.setPen(m_look.color);
    const QRectF textRect(x, 0, std::max<qreal>(0, right - x + 1), r.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               TextLabel::elided(text(), font(), textRect.width() + 1));
    if (hasFocus()) {
        // The focus ring keeps its full strength while the button is held down and the rest is
        // dimmed.
        p.setOpacity(1);
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

} // namespace tovrel
