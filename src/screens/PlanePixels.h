#pragma once

#include <QSize>
#include <QtGlobal>

namespace tovrel::PlanePixels {

// True where fromHalvedColour() runs on the processor's wide vectors; the
// caller otherwise does better with TurboJPEG's own converter.
bool fast();

// A frame's brightness plane and its two colour-difference planes (Cb, Cr),
// the latter at half its resolution across and down, as phones and cameras
// sample colour, turned into the painter's RGB32 pixels. Each colour sample
// serves the two by two pixels it covers, and JPEG's conversion is done in
// libjpeg's own fixed-point arithmetic, so every pixel is exactly what
// libjpeg's fast upsampling makes of it. `planes` hold `size` brightness
// samples and (size + 1) / 2 colour samples, rows `strides` apart; the
// pixels go to `out`, rows `outStride` apart.
void fromHalvedColour(const uchar *const planes[3], const qsizetype strides[3], QSize size, uchar *out,
                      qsizetype outStride);

} // namespace tovrel::PlanePixels
