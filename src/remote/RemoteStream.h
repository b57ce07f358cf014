#pragma once

#include "remote/RemoteRoute.h"
#include "screens/FrameMailbox.h"
#include "screens/StreamFrame.h"

#include <QImage>
#include <QObject>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tovrel {

class MJPEGConnection;
class RemotePhone;
class Sleeper;

// The live screen of a phone held on another Mac. One connection at a time
// (a remote stream connection: the stream connection of the screens core,
// sent with the phone's own request, its session token and lease id); the
// newest decoded image comes to the main thread through a one-slot mailbox.
// When a connection ends, the stream asks the phone for a new request 2 s
// later, for as long as it has a phone; a phone without a lease gives none
// and the stream waits for the next start(). Main thread only.
class RemoteStream : public QObject {
    Q_OBJECT
public:
    using Mailbox = FrameMailbox<StreamFrame>;

    explicit RemoteStream(RemoteRoute route, Sleeper &sleeper, QObject *parent = nullptr);
    ~RemoteStream() override;

    // The newest image; null before the first and after stop().
    const QImage &frame() const { return m_frame; }
    // Width divided by height of the current image.
    std::optional<double> aspect() const;
    bool isConnected() const { return m_conn != nullptr; }
    const std::shared_ptr<RemotePhone> &phone() const { return m_phone; }

    // Shows `phone`'s screen; an open connection of another phone stays
    // until it ends.
    void start(std::shared_ptr<RemotePhone> phone);
    // No phone, no connection, no image.
    void stop();

    static constexpr int kReconnectDelayMs = 2000;

Q_SIGNALS:
    void frameChanged();

private:
    void connectFor(const std::shared_ptr<RemotePhone> &phone);
    void takeFrame();
    void ended(const QUuid &generation);
    QCoro::Task<void> reconnectLater();

    const RemoteRoute m_route;
    Sleeper &m_sleeper;
    const std::shared_ptr<Mailbox> m_mailbox;
    std::shared_ptr<RemotePhone> m_phone;
    MJPEGConnection *m_conn = nullptr;
    QImage m_frame;
};

} // namespace tovrel
