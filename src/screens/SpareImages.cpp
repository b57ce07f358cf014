/*
 * Makes RGB32 images over malloc'd blocks and reuses them. A kept image shares its pixels with
 * whoever else holds it, and take hands it out again only once the list's reference is the last.
 * With no match in size, take allocates.
 */
#include "screens/SpareImages.h"

#include <atomic>
#include <cstdlib>

namespace tovrel {

QImage frameImage(QSize size) {
    if (size.isEmpty())
        return {};
    const qsizetype bytesPerLine = DecoderRows::pitch(qsizetype(size.width()) * 4);
    // The extra kAlign bytes cover the shift by first(): a block 0 bytes past a boundary has its
    // rows start at 16.
    auto *block = static_cast<uchar *>(std::malloc(size_t(bytesPerLine) * size_t(size.height()) + DecoderRows::kAlign));
    if (!block)
        return {};
    // std::free gets `block`, not the shifted first row, since only the malloc'd address may be
    // freed.
    QImage image(DecoderRows::first(block), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32, std::free,
                 block);
    if (image.isNull())
        std::free(block);
    return image;
}

QImage SpareImages::take(QSize size) {
    for (auto it = m_images.begin(); it != m_images.end(); ++it) {
        if (it->size() != size || !it->isDetached())
            continue;
        // The view that held it last has let go: what it read is done
        // before these pixels are written again.
        std::atomic_thread_fence(std::memory_order_acquire);
        QImage image = std::move(*it);
        m_images.erase(it);
        return image;
    }
    return frameImage(size);
}

void SpareImages::keep(const QImage &image) {
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return;
    m_images.push_back(image);
    if (m_images.size() > kKept)
        m_images.erase(m_images.begin());
}

} // namespace tovrel
