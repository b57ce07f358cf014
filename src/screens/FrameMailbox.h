#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

#include <optional>
#include <utility>

namespace tovrel {

// The hand-over of decoded frames from a stream's worker thread to the main
// thread: one slot holding the newest frame, stamped with the generation of
// the connection that produced it. Frames of any other generation are
// dropped, so nothing from an ended or replaced connection reaches the
// screen. `scheduled` keeps at most one main-thread hand-over outstanding per
// mailbox; frames arriving meanwhile only replace the slot.
//
// Every operation takes the lock for its whole run and takes no other lock,
// so all of them are safe from any thread.
template <typename Frame>
class FrameMailbox {
public:
    struct Taken {
        Frame frame;
        QUuid generation;
    };

    // Starts a new generation; anything pending from an older one is thrown
    // away. `scheduled` is left alone: a hand-over already on its way then
    // carries the new generation's first frame, or nothing.
    QUuid activate() {
        const QUuid fresh = QUuid::createUuid();
        QMutexLocker lock(&m_lock);
        m_generation = fresh;
        m_pending.reset();
        return fresh;
    }

    // Ends `generation` if it is still the current one.
    void retire(const QUuid &generation) {
        QMutexLocker lock(&m_lock);
        if (m_generation && *m_generation == generation) {
            m_generation.reset();
            m_pending.reset();
        }
    }

    // Stores `frame` when it belongs to the current generation. True means
    // the caller must schedule exactly one main-thread call of take().
    bool offer(Frame frame, const QUuid &generation) {
        QMutexLocker lock(&m_lock);
        if (!m_generation || *m_generation != generation)
            return false;
        if (m_pending)
            ++m_replaced;
        m_pending = std::move(frame);
        if (m_scheduled)
            return false;
        m_scheduled = true;
        return true;
    }

    std::optional<Taken> take() {
        QMutexLocker lock(&m_lock);
        m_scheduled = false;
        std::optional<Frame> pending = std::exchange(m_pending, std::nullopt);
        if (pending && m_generation)
            return Taken{std::move(*pending), *m_generation};
        return std::nullopt;
    }

    // Frames that were overwritten in the slot before the main thread took
    // them: the frames a slow main thread skipped.
    quint64 replacedCount() const {
        QMutexLocker lock(&m_lock);
        return m_replaced;
    }

private:
    mutable QMutex m_lock;
    std::optional<QUuid> m_generation;
    std::optional<Frame> m_pending;
    bool m_scheduled = false;
    quint64 m_replaced = 0;
};

} // namespace tovrel
