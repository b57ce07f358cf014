#pragma once

#include <algorithm>

namespace tovrel::PreviewShape {

// The shapes a phone's picture takes on a card or a tile, width over height:
// from a little taller than the tallest phones (21:9) to the same lying down.
// A stream's frame outside them (a 1×20 strip, an 8000×2 line) is letterboxed
// inside the nearest instead of sizing the view after itself.
inline constexpr double tallest = 0.4;
inline constexpr double widest = 2.5;

inline double clamp(double aspect) { return std::clamp(aspect, tallest, widest); }

} // namespace tovrel::PreviewShape
