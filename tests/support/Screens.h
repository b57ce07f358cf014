#pragma once

#include <QImage>

namespace tovrel::test {

// Whether a screenshot shows the dark window: a sample grid that is mostly
// near-black. A blank, white or unpainted capture fails it.
inline bool isDark(const QImage &image) {
    int dark = 0, total = 0;
    for (int y = 0; y < image.height(); y += 23)
        for (int x = 0; x < image.width(); x += 23, ++total)
            dark += qGray(image.pixel(x, y)) < 60 ? 1 : 0;
    return total > 0 && dark * 10 > total * 7;
}

} // namespace tovrel::test
