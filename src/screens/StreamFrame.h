#pragma once

#include <QImage>
#include <QList>
#include <QSize>

namespace tovrel {

// One decoded frame of a phone's screen stream, ready to paint. The pixels
// are decoded at the sizes the stream's views show it at (largest first),
// not at the size the phone sent; everything else that reads a frame (its
// aspect, its pixel size) reads the frame as sent.
class StreamFrame {
public:
    StreamFrame() = default;
    StreamFrame(QSize size, QList<QImage> images, qint64 receivedAt)
        : m_size(size), m_images(std::move(images)), m_receivedAt(receivedAt) {}

    bool isNull() const { return m_images.isEmpty() || !m_size.isValid(); }
    // The frame's own pixel size, as the phone sent it.
    QSize size() const { return m_size; }
    int width() const { return m_size.width(); }
    int height() const { return m_size.height(); }

    // The pixel size at which a frame of `size` shows inside `box` device
    // pixels: the largest size of the frame's aspect that fits, up to twice
    // the frame's own (a larger view scales it the rest of the way while
    // painting). Views and the decoder both size by it, so a view finds the
    // image made for it by an exact match.
    static QSize fitted(QSize size, QSize box);

    // The image decoded for a view that shows this frame in `box` device
    // pixels; when none was made for that box (the view has just been
    // resized), the largest.
    const QImage &imageFor(QSize box) const;
    const QList<QImage> &images() const { return m_images; }

    // When the last byte of the frame was read, in nanoseconds of the
    // steady clock.
    qint64 receivedAt() const { return m_receivedAt; }

private:
    QSize m_size;
    QList<QImage> m_images;
    qint64 m_receivedAt = 0;
};

} // namespace tovrel
