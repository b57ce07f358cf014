/*
 * Renders a dot centred on a halo into a transparent image, sized in device pixels but drawn in
 * points.
 */
#include "design/HaloDot.h"

#include <QPainter>

#include <cmath>

namespace tovrel {

QImage haloDot(qreal halo, const QColor &haloColour, qreal dot, const QColor &dotColour, qreal dpr) {
    const int side = int(std::ceil(halo * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so a halo of 14 at ratio 2 fills 28 pixels while still drawn
    // as 14.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(haloColour);
    p.drawEllipse(QRectF(0, 0, halo, halo));
    p.setBrush(dotColour);
    const qreal inset = (halo - dot) / 2;
    p.drawEllipse(QRectF(inset, inset, dot, dot));
    return image;
}

} // namespace tovrel
