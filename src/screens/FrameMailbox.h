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
// The decoding side may also ask before it decodes (reserve()): a frame is
// only worth decoding once the one handed over before it has been shown, so
// the slot stays reserved from that question until the main thread says the
// frame was shown (release()). Frames that arrive in between wait undecoded,
// and only the newest of them is decoded when release() wakes the decoder.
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
        m_reserved = false;
        m_waiting = false;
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

    // Asked before decoding a frame of `generation`: true when the frame
    // handed over last has been shown, and the slot is then reserved until
    // release(). False while it has not (the mailbox notes that a frame waits
    // undecoded) or when `generation` is not the current one.
    bool reserve(const QUuid &generation) {
        QMutexLocker lock(&m_lock);
        if (!m_generation || *m_generation != generation)
            return false;
        if (m_reserved) {
            m_waiting = true;
            return false;
        }
        m_reserved = true;
        return true;
    }

    // The frame handed over last has been shown, or never will be (it did
    // not decode, or was refused): the next reserve() succeeds. True when a
    // frame waits undecoded, so the decoder must be woken.
    bool release() {
        QMutexLocker lock(&m_lock);
        m_reserved = false;
        return std::exchange(m_waiting, false);
    }

    // Whether the frame handed over last is still to be shown.
    bool isReserved() const {
        QMutexLocker lock(&m_lock);
        return m_reserved;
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
    bool m_reserved = false;
    bool m_waiting = false;
    quint64 m_replaced = 0;
};

} // namespace tovrel
