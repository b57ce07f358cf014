#pragma once

#include "platform/OffThread.h"

#include <QSemaphore>
#include <QThreadPool>

namespace tovrel::test {

// Every reply reader kept busy until release(): a long reply read meanwhile
// waits in the readers' queue, so a test can act while it is being read.
// Waits for the readers on destruction, so nothing they run outlives a test.
class BusyReaders {
public:
    BusyReaders() {
        for (int i = 0; i < m_count; ++i)
            offthread::readers().start([this] { m_gate.acquire(); });
    }
    ~BusyReaders() {
        release();
        offthread::readers().waitForDone();
    }
    BusyReaders(const BusyReaders &) = delete;
    BusyReaders &operator=(const BusyReaders &) = delete;

    void release() {
        m_gate.release(m_count - m_released);
        m_released = m_count;
    }

private:
    QSemaphore m_gate;
    const int m_count = offthread::readers().maxThreadCount();
    int m_released = 0;
};

} // namespace tovrel::test
