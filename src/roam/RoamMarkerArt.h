#pragma once

#include <QImage>
#include <QPointF>
#include <QString>

namespace tovrel::RoamMarkerArt {

// The route's ends: a 20-point "A" ringed in phosphor, a 22-point "B" ringed
// in signal, both on the panel colour.
QImage origin(qreal dpr);
QImage destination(qreal dpr);

// A phone on the map: a phosphor tag with the mode's symbol and the phone's
// name (one line, cut) 3 points over a dot (a faint 28-point halo, a
// 12-point phosphor dot ringed in ink). The tag is the marker's chip, so it
// can give way to the labels around it; `image` is the dot, drawn with
// `anchor` on the phone's place so that tag and dot together stand centred
// on it. `dotOffset` is where the dot's centre lies from that place, for a
// pulse ring.
struct Phone {
    QImage image;
    QImage chip;
    QPointF anchor;
    QPointF dotOffset;
};
Phone phone(const QString &symbol, const QString &name, qreal dpr);

} // namespace tovrel::RoamMarkerArt
