#include "screens/MJPEGStream.h"

#include "core/Clock.h"
#include "screens/MJPEGConnection.h"
#include "screens/MJPEGStreamRegistry.h"

#include <QPointer>

#include <chrono>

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
    : QObject(parent), m_url(std::move(url)), m_sleeper(sleeper), m_mailbox(std::make_shared<Mailbox>()) {}

MJPEGStream::~MJPEGStream() {
    if (m_conn) {
        m_conn->cancel();
        m_conn = nullptr;
    }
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
    m_frame = QPixmap();
    Q_EMIT changed();
}

void MJPEGStream::open() {
    if (m_conn)
        m_conn->cancel(); // replaced, never kept
    m_conn = new MJPEGConnection(m_url, m_mailbox);
    // Queued across threads. A hand-over sent by a connection that has been
    // replaced meanwhile still runs take(), which is what frees the mailbox
    // for the next connection's frames.
    connect(m_conn, &MJPEGConnection::handOver, this, &MJPEGStream::takeFrame, Qt::QueuedConnection);
    connect(m_conn, &MJPEGConnection::ended, this, &MJPEGStream::ended, Qt::QueuedConnection);
    m_conn->resume();
}

void MJPEGStream::takeFrame() {
    auto taken = m_mailbox->take();
    if (!taken || !m_conn || m_conn->generation() != taken->generation)
        return;
    m_frame = QPixmap::fromImage(std::move(taken->frame));
    m_live = true;
    ++m_delivered;
    Q_EMIT changed();
}

void MJPEGStream::ended(const QUuid &generation) {
    if (!m_conn || m_conn->generation() != generation)
        return;
    m_conn->cancel();
    m_conn = nullptr;
    m_live = false; // the last frame stays on screen
    Q_EMIT changed();
    reopenLater();
}

QCoro::Task<void> MJPEGStream::reopenLater() {
    QPointer<MJPEGStream> self(this);
    co_await m_sleeper.sleep(kReopenDelay);
    if (!self)
        co_return;
    if (!m_conn && m_refs > 0)
        open();
}

} // namespace tovrel
