#include "screens/StreamFrame.h"

#include <algorithm>
#include <cmath>

namespace tovrel {

QSize StreamFrame::fitted(QSize size, QSize box) {
    if (size.isEmpty() || box.isEmpty())
        return {};
    const double scale = std::min({double(box.width()) / size.width(), double(box.height()) / size.height(), 1.0});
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
