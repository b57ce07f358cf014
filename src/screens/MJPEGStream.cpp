#include "screens/MJPEGStream.h"

#include "core/Clock.h"
#include "screens/MJPEGConnection.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/ShownSizes.h"

#include <QPointer>

#include <chrono>
#include <utility>

namespace tovrel {

namespace {
// Fixed: no backoff, no limit. The daemon restarts streams quickly and a
// phone view should come back on its own.
constexpr std::chrono::milliseconds kReopenDelay{2000};
} // namespace

MJPEGStream *MJPEGStream::shared(int port) {
    return MJPEGStreamRegistry::shared().stream(port);
}

MJPEGStream::MJPEGStream(QUrl url, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_sleeper(sleeper), m_mailbox(std::make_shared<Mailbox>()),
      m_sizes(std::make_shared<ShownSizes>()) {}

MJPEGStream::~MJPEGStream() {
    if (m_conn) {
        m_conn->cancel();
        m_conn = nullptr;
    }
}

void MJPEGStream::setShownSize(const void *viewer, QSize devicePixels) {
    const auto it = m_shown.find(viewer);
    if (devicePixels.isEmpty()) {
        if (it == m_shown.end())
            return;
        m_shown.erase(it);
    } else if (it != m_shown.end()) {
        if (it->second == devicePixels)
            return;
        it->second = devicePixels;
    } else {
        m_shown.emplace(viewer, devicePixels);
    }
    publishSizes();
}

void MJPEGStream::publishSizes() {
    QList<QSize> sizes;
    for (const auto &[viewer, size] : m_shown)
        if (!sizes.contains(size))
            sizes.append(size);
    const bool shown = !sizes.isEmpty();
    m_sizes->set(std::move(sizes));
    // A frame may be waiting for a view to show it.
    if (shown && m_conn)
        m_conn->wake();
}

QSize MJPEGStream::largestShownSize() const {
    QSize largest;
    for (const auto &[viewer, size] : m_shown)
        largest = largest.expandedTo(size);
    return largest;
}

void MJPEGStream::painted() {
    if (!m_unpainted)
        return;
    m_unpainted = false;
    if (m_mailbox->release() && m_conn)
        m_conn->wake();
}

void MJPEGStream::acquire() {
    ++m_refs;
    if (m_refs == 1)
        open();
}

void MJPEGStream::release() {
    const qint64 left = m_refs - 1;
    m_refs = std::max<qint64>(left, 0);
    if (left <= 0)
        stop();
}

void MJPEGStream::stop() {
    if (m_conn) {
        m_conn->cancel();
        m_conn = nullptr;
    }
    m_live = false;
    m_frame = StreamFrame();
    m_unpainted = false;
    Q_EMIT changed();
}

void MJPEGStream::open() {
    if (m_conn)
        m_conn->cancel(); // replaced, never kept
    m_conn = nullptr;
    m_unpainted = false;
    if (!hasPort())
        return;
    m_conn = new MJPEGConnection(m_url, m_mailbox, m_sizes);
    // Queued across threads. A hand-over sent by a connection that has been
    // replaced meanwhile still runs take(), which is what frees the mailbox
    // for the next connection's frames.
    connect(m_conn, &MJPEGConnection::handOver, this, &MJPEGStream::takeFrame, Qt::QueuedConnection);
    connect(m_conn, &MJPEGConnection::ended, this, &MJPEGStream::ended, Qt::QueuedConnection);
    m_conn->resume();
}

void MJPEGStream::takeFrame() {
    auto taken = m_mailbox->take();
    if (!taken)
        return;
    if (!m_conn || m_conn->generation() != taken->generation) {
        // Never shown, so it holds up no decode.
        m_mailbox->release();
        return;
    }
    m_frame = std::move(taken->frame);
    m_unpainted = true;
    m_live = true;
    ++m_delivered;
    Q_EMIT changed();
}

void MJPEGStream::ended(const QUuid &generation) {
    if (!m_conn || m_conn->generation() != generation)
        return;
    m_conn->cancel();
    m_conn = nullptr;
    // The last frame stays on screen, without the live dot, until a
    // connection brings frames again.
    m_live = false;
    Q_EMIT changed();
    reopenLater();
}

QCoro::Task<void> MJPEGStream::reopenLater() {
    QPointer<MJPEGStream> self(this);
    co_await m_sleeper.sleep(kReopenDelay, this);
    if (!self)
        co_return;
    if (!m_conn && m_refs > 0)
        open();
}

} // namespace tovrel
