#pragma once

#include <QColor>
#include <QImage>

namespace tovrel {

// A round dot of `dot` points in a round halo of `halo` points, both
// centred, drawn once at `dpr` into an image for what paints it again and
// again (over live frames, as a map marker).
QImage haloDot(qreal halo, const QColor &haloColour, qreal dot, const QColor &dotColour, qreal dpr);

} // namespace tovrel
