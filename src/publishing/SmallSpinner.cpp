/*
 * Paints a faint ring with a brighter arc and turns the arc by a timer that runs between the show
 * and hide events. Each tick adds 24 degrees every 50 ms, so 15 ticks, about 0.75 s, make a full
 * turn.
 */
#include "publishing/SmallSpinner.h"

#include "design/Theme.h"

#include <QPainter>

namespace tovrel {

SmallSpinner::SmallSpinner(int side, const QColor &color, QWidget *parent)
    : QWidget(parent), m_color(color.isValid() ? color : Theme::textSecondary) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("In progress"));
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 24) % 360;
        update();
    });
}

void SmallSpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 px pen reaches 1 px outside its path, so the inset keeps the stroke inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(Theme::faded(m_color, 0.25), 2));
    p.drawEllipse(ring);
    p.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
    // the arc clockwise.
    p.drawArc(ring, -m_angle * 16, 100 * 16);
}

void SmallSpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void SmallSpinner::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace tovrel
