/*
 * Greys a widget by recolouring its rendered pixels; the installed effect is itself the only
 * record of the state.
 */
#include "screens/GrayscaleEffect.h"

#include <QPainter>
#include <QWidget>

namespace tovrel {

void GrayscaleEffect::apply(QWidget *widget, bool grey) {
    if (grey == isGrey(widget))
        return;
    // Setting an effect, or null, deletes the one installed before, of whatever kind.
    widget->setGraphicsEffect(grey ? new GrayscaleEffect(widget) : nullptr);
}

bool GrayscaleEffect::isGrey(const QWidget *widget) {
    return qobject_cast<GrayscaleEffect *>(widget->graphicsEffect()) != nullptr;
}

void GrayscaleEffect::draw(QPainter *painter) {
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset);
    if (source.isNull())
        return;
    // Not premultiplied, so alpha can be carried over unchanged beside the new grey.
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(row[x]);
            row[x] = qRgba(g, g, g, qAlpha(row[x]));
        }
    }
    // Pixmap and offset are already in device coordinates; the painter's transform would move and
    // scale them again.
    const QTransform saved = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, image);
    painter->setWorldTransform(saved);
}

} // namespace tovrel
