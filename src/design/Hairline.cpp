/*
 * Paints a one-point divider: the constructor fixes the thin side at 1 and lets the other expand,
 * so the layout sets the length and paintEvent() fills whatever results.
 */
#include "design/Hairline.h"

#include "design/Theme.h"

#include <QPainter>

namespace tovrel {

Hairline::Hairline(bool vertical, QWidget *parent) : QWidget(parent), m_vertical(vertical)
{
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

QSize Hairline::sizeHint() const
{
    return QSize(1, 1);
}

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::line);
}

} // namespace tovrel
