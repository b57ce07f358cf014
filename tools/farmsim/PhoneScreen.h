#pragma once

#include "SimPhone.h"

#include <QColor>
#include <QImage>

namespace farmsim::PhoneScreen {

// The colour of the last-touch marker; tests look for it in decoded frames.
inline const QColor kTouchColour(255, 0, 170);

// One frame of the phone's screen: its name, a clock, its state and the
// last touch. Pure: the same phone, time and counter give the same picture.
QImage render(const SimPhone &phone, double epochSeconds, quint64 frameNo);
QByteArray jpeg(const QImage &image, int quality = 70);
// A frame of the phone's stream: jpeg() of the picture, its header claiming
// 65,000 × 65,000 pixels for a phone whose frames no decoder takes.
QByteArray streamFrame(const SimPhone &phone, const QImage &image);
QByteArray png(const QImage &image);

} // namespace farmsim::PhoneScreen
