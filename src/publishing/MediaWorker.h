#pragma once

class QThreadPool;

namespace tovrel::MediaWorker {

// The threads that probe and read dropped files, apart from Qt's global pool
// (which paints scaled images) so a slow disk never stalls drawing.
QThreadPool &pool();

} // namespace tovrel::MediaWorker
