#include "remote/RemoteStream.h"

#include "core/Clock.h"
#include "remote/RemotePhone.h"
#include "screens/MJPEGConnection.h"

#include <QPointer>

#include <chrono>

namespace tovrel {

RemoteStream::RemoteStream(RemoteRoute route, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_route(std::move(route)), m_sleeper(sleeper), m_mailbox(std::make_shared<Mailbox>()) {}

RemoteStream::~RemoteStream() {
    if (m_conn)
        m_conn->cancel();
}

std::optional<double> RemoteStream::aspect() const {
    if (m_frame.isNull() || m_frame.width() <= 0 || m_frame.height() <= 0)
        return std::nullopt;
    return double(m_frame.width()) / double(m_frame.height());
}

void RemoteStream::start(std::shared_ptr<RemotePhone> phone) {
    m_phone = std::move(phone);
    if (m_phone)
        connectFor(m_phone);
}

void RemoteStream::stop() {
    m_phone.reset();
    if (m_conn) {
        m_conn->cancel();
        m_conn = nullptr;
    }
    if (!m_frame.isNull()) {
        m_frame = QImage();
        Q_EMIT frameChanged();
    }
}

void RemoteStream::connectFor(const std::shared_ptr<RemotePhone> &phone) {
    const std::optional<Transfer::Request> request = phone->streamRequest();
    if (!request || m_phone != phone || m_conn)
        return;
    m_conn = new MJPEGConnection(m_route.apply(*request), m_mailbox, nullptr, MJPEGConnection::Decoding::whole);
    // Queued across threads. A hand-over of a connection replaced meanwhile
    // still runs take(), which frees the mailbox for the next one.
    connect(m_conn, &MJPEGConnection::handOver, this, &RemoteStream::takeFrame, Qt::QueuedConnection);
    connect(m_conn, &MJPEGConnection::ended, this, &RemoteStream::ended, Qt::QueuedConnection);
    m_conn->resume();
}

void RemoteStream::takeFrame() {
    auto taken = m_mailbox->take();
    if (!taken || !m_conn || m_conn->generation() != taken->generation || taken->frame.images().isEmpty())
        return;
    // Whole images only: the one canvas of a held phone scales its own.
    m_frame = taken->frame.images().constFirst();
    Q_EMIT frameChanged();
}

void RemoteStream::ended(const QUuid &generation) {
    if (!m_conn || m_conn->generation() != generation)
        return;
    m_conn->cancel();
    m_conn = nullptr;
    // The last image stays on screen while the stream asks again.
    reconnectLater();
}

QCoro::Task<void> RemoteStream::reconnectLater() {
    QPointer<RemoteStream> self(this);
    QCoro::Task<void> waiting = m_sleeper.sleep(std::chrono::milliseconds(kReconnectDelayMs), this);
    co_await waiting;
    if (!self || m_conn || !m_phone)
        co_return;
    connectFor(m_phone);
}

} // namespace tovrel
