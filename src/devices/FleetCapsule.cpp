/*
 * Paints a rounded capsule with an optional symbol and one line of text, and reports the size
 * these need. Painting goes through a cached image: the setters drop it, and paintEvent() draws it
 * again when it is missing or no longer fits the widget's size or pixel ratio.
 */
#include "devices/FleetCapsule.h"

#include "core/ShownText.h"
#include "design/Icons.h"
#include "design/TextLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovrel {

FleetCapsule::FleetCapsule(const QString &symbol, const QString &text, Look look, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_text(ShownText::oneLine(text)), m_look(std::move(look)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void FleetCapsule::set(const QString &symbol, const QString &full, const QColor &foreground) {
    // One line, cut before it is measured: the farm's words at any length.
    const QString text = ShownText::oneLine(full);
    // Equal values return early and keep the cached image, so callers may repeat the same state
    // freely.
    if (symbol == m_symbol && text == m_text && foreground == m_look.foreground)
        return;
    m_symbol = symbol;
    m_text = text;
    m_look.foreground = foreground;
    // A null image has no size, so the next paint finds a mismatch and draws anew even if the
    // capsule's size stays the same.
    m_drawn = QImage();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FleetCapsule::setLook(Look look) {
    m_look = std::move(look);
    m_drawn = QImage();
    updateGeometry();
    update();
}

// Symbol and gap count only when present. Text 30.2 wide with a symbol of 10 and a gap of 6 gives
// 46.2, rounded up to 47; paddings of 6 on both sides make 59.
QSize FleetCapsule::sizeHint() const {
    const QFontMetricsF fm(m_look.font);
    qreal w = fm.horizontalAdvance(m_text);
    if (!m_symbol.isEmpty())
        w += m_look.symbolSize + (m_text.isEmpty() ? 0 : m_look.spacing);
    const qreal h = std::max(fm.height(), m_symbol.isEmpty() ? 0.0 : m_look.symbolSize);
    return {int(std::ceil(w)) + m_look.padding.left() + m_look.padding.right(),
            int(std::ceil(h)) + m_look.padding.top() + m_look.padding.bottom()};
}

qreal FleetCapsule::textLeft() const {
    return m_look.padding.left() + (m_symbol.isEmpty() ? 0 : m_look.symbolSize + m_look.spacing);
}

QString FleetCapsule::shownText() const {
    // A capsule held narrower than its text (the card's roam badge has a
    // cap) ends in an ellipsis rather than a clipped letter.
    const qreal room = width() - m_look.padding.right() - textLeft() + 1;
    // For that capsule of 59 the text starts at 22, so the room is 59 - 6 - 22 + 1 = 32 and 30.2
    // fits. draw() allows the same extra 1 in its text rectangle.
    return TextLabel::elided(m_text, m_look.font, room);
}

void FleetCapsule::paintEvent(QPaintEvent *) {
    const double dpr = devicePixelRatioF();
    if (m_drawn.size() != size() * dpr || m_drawn.devicePixelRatio() != dpr) {
        m_drawn = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(dpr);
        m_drawn.fill(Qt::transparent);
        QPainter p(&m_drawn);
        draw(p);
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), m_drawn);
}

// The inset of half a unit keeps the 1-wide outline, which is centred on its path, inside the
// widget. A radius of half the height makes the ends round.
void FleetCapsule::draw(QPainter &p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    p.setPen(m_look.border.alpha() ? QPen(m_look.border, 1) : Qt::NoPen);
    p.setBrush(m_look.fill);
    p.drawRoundedRect(r, radius, radius);
    qreal x = m_look.padding.left();
    const QRectF inner = QRectF(rect()).marginsRemoved(QMarginsF(m_look.padding));
    if (!m_symbol.isEmpty()) {
        const QPixmap glyph = Icons::pixmap(m_symbol, m_look.foreground, m_look.symbolSize, p.device()->devicePixelRatioF());
        p.drawPixmap(QPointF(x, inner.center().y() - m_look.symbolSize / 2), glyph);
        x += m_look.symbolSize + m_look.spacing;
    }
    p.setPen(m_look.foreground);
    p.setFont(m_look.font);
    p.drawText(QRectF(x, inner.top(), inner.right() - x + 1, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
               shownText());
}

} // namespace tovrel
