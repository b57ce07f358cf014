#pragma once

#include <QImage>
#include <QSize>

#include <vector>

namespace tovrel {

// The images a stream's last few frames were made in, so the next frames
// are made in them again once every view has let them go. A stream makes
// frames of the same size over and over, and a new image for each costs the
// kernel fresh pages to hand out on first write and take back on free: for
// a wall tile, more than shrinking the frame into them. One per stream
// worker's connection, used on its thread only.
class SpareImages {
public:
    // An RGB32 image of `size` that nobody else holds, its pixels left as
    // they were; a new one when none is free.
    QImage take(QSize size);
    // Keeps `image` (shared with the frame it went out in) for a later take.
    void keep(const QImage &image);

private:
    // A frame on screen, one on its way and one being made.
    static constexpr size_t kKept = 3;
    std::vector<QImage> m_images;
};

} // namespace tovrel
