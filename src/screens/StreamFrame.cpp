#include "screens/StreamFrame.h"

#include <algorithm>
#include <cmath>

namespace tovrel {

// Enlarging a frame in the stream's worker spares the view a scaled paint;
// past twice its size the pixels it multiplies are better left to the
// painter than held in memory.
constexpr double kMostGrowth = 2.0;

QSize StreamFrame::fitted(QSize size, QSize box) {
    if (size.isEmpty() || box.isEmpty())
        return {};
    const double scale =
        std::min({double(box.width()) / size.width(), double(box.height()) / size.height(), kMostGrowth});
    return {std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale)))};
}

const QImage &StreamFrame::imageFor(QSize box) const {
    static const QImage none;
    if (m_images.isEmpty())
        return none;
    const QSize wanted = fitted(m_size, box);
    for (const QImage &image : m_images)
        if (image.size() == wanted)
            return image;
    return m_images.first();
}

} // namespace tovrel
