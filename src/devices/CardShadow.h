#pragma once

#include "devices/DeviceCardFacts.h"

#include <QImage>
#include <QPointF>
#include <QSize>

class QPainter;

namespace tovrel::CardShadow {

// The blurred shadow of a fleet card, painted under it by the row that holds
// it. Blurring a whole card's shadow cost tens of milliseconds on the first
// paint of each card height, and a picture kept for every height a stream's
// frames could give grew without end. A card's shadow is the same along its
// straight edges, so one small picture per look serves every size: its
// corners drawn as they are and its middle row and column stretched.

// Paints the shadow of a card of `card` size whose top left is at `cardAt`.
void paint(QPainter &p, QPointF cardAt, QSize card, const DeviceCardFacts::Shadow &shadow);

// The whole shadow of a card of `card` size, blurred at that size, padded by
// `padding(shadow)` on every side (what paint() reproduces piece by piece).
QImage blurred(const DeviceCardFacts::Shadow &shadow, QSize card);
int padding(const DeviceCardFacts::Shadow &shadow);

// How many pictures were blurred for paint() so far: one per look.
int picturesMade();

} // namespace tovrel::CardShadow
