#pragma once

#include <QImage>

#include <optional>

namespace tovrel::QuietBand {

// Where a label laid over a phone's screen hides least of it: the band of
// `height` rows of `image`, between rows `from` and `to`, whose busiest row
// shows least within the columns `left` to `right` (change from pixel to
// pixel along a row: text, icons and edges show much, a plain or gently
// shaded background nothing). Among bands that show about as little, the one
// `current` names when it is one of them (a label does not hop about while
// the screen changes elsewhere), else the one whose middle lies nearest to
// row `near`. The band's top row; none when no band fits.
struct Want {
    int left = 0;
    int right = 0; // exclusive
    int height = 0;
    int from = 0;
    int to = 0; // exclusive
    int near = 0;
    std::optional<int> current;
};

std::optional<int> top(const QImage &image, const Want &want);

} // namespace tovrel::QuietBand
