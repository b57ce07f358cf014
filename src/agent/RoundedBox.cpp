/*
 * Paints a rounded box from two colours and a radius, and repaints when either colour really
 * changes.
 */
#include "agent/RoundedBox.h"

#include <QPainter>

namespace tovrel {

RoundedBox::RoundedBox(const QColor &fill, const QColor &edge, qreal radius, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_edge(edge), m_radius(radius) {}

void RoundedBox::setColors(const QColor &fill, const QColor &edge) {
    if (fill == m_fill && edge == m_edge)
        return;
    m_fill = fill;
    m_edge = edge;
    update();
}

void RoundedBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(m_edge.alpha() > 0 ? QPen(m_edge, 1) : Qt::NoPen);
    p.setBrush(m_fill);
    // The half-point inset keeps the 1-point edge wholly inside the widget: at width 100 its line
    // runs from 0.5 to 99.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

} // namespace tovrel
