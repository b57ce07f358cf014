/*
 * Draws one line of text centred on a filled shape with round ends. sizeHint() asks for room for
 * the whole text, the maximum width set in the constructor caps it, and textRoom() gives
 * isElided() the same width that paintEvent() cuts the text to.
 */
#include "publishing/Capsule.h"

#include "core/ShownText.h"
#include "design/TextLabel.h"

#include <QPainter>

#include <cmath>

namespace tovrel {

Capsule::Capsule(const QString &text, const QFont &font, const QColor &textColor, const QColor &fill, int insetH,
                 int insetV, QWidget *parent)
    : QWidget(parent), m_text(ShownText::oneLine(text)), m_textColor(textColor), m_fill(fill), m_insetH(insetH),
      m_insetV(insetV) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The insets come on top of the text's cap: with insetH 8 the widget is at most 320 + 2 * 8 =
    // 336 wide.
    setMaximumWidth(maxTextWidth + 2 * m_insetH);
    setAccessibleName(text);
}

QSize Capsule::sizeHint() const {
    const QFontMetricsF fm(font());
    // Rounded up: a width rounded down would cut the last letter.
    const int width = int(std::ceil(fm.horizontalAdvance(m_text))) + 1;
    return QSize(width + 2 * m_insetH, int(std::ceil(fm.height())) + 2 * m_insetV);
}

// Equal to the hint up to the cap, so a layout that respects it cuts only texts too long for the
// cap.
QSize Capsule::minimumSizeHint() const {
    return sizeHint().boundedTo(maximumSize());
}

qreal Capsule::textRoom() const {
    // Before a layout has placed it, a capsule will be as wide as it may be.
    return (testAttribute(Qt::WA_Resized) ? width() : minimumSizeHint().width()) - 2 * m_insetH;
}

bool Capsule::isElided() const { return QFontMetricsF(font()).horizontalAdvance(m_text) > textRoom(); }

void Capsule::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = r.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(r, radius, radius);
    p.setFont(font());
    p.setPen(m_textColor);
    const QRectF text = r.adjusted(m_insetH, m_insetV, -m_insetH, -m_insetV);
    const QFontMetricsF fm(font());
    const QString shown =
        fm.horizontalAdvance(m_text) <= text.width() ? m_text : TextLabel::elided(m_text, font(), text.width());
    p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

} // namespace tovrel
