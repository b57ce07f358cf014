/*
 * Draws just a rounded background and its edge, while the contents margins keep a layout's
 * children clear of them.
 */
#include "devices/DangerNotice.h"

#include "design/Theme.h"

#include <QPainter>

namespace tovrel {

DangerNotice::DangerNotice(QWidget *parent) : QWidget(parent) {
    setContentsMargins(14, 12, 14, 12);
}

void DangerNotice::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-wide pen straddles its path, so half a pixel of inset keeps the whole line inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::faded(Theme::dangerInk, 0.25), 1));
    p.setBrush(Theme::dangerBg);
    p.drawRoundedRect(r, 10, 10);
}

} // namespace tovrel
