#pragma once

#include "screens/FrameMailbox.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <memory>

namespace tovrel {

class MJPEGConnection;
class Sleeper;

// The one shared screen stream of a stream port. Every view showing the
// phone holds it through a StreamLease; the stream keeps exactly one
// connection open while it has holders, reopens it 2 seconds after any end,
// and closes it when the last holder lets go. Lives on the main thread.
class MJPEGStream : public QObject {
    Q_OBJECT
public:
    using Mailbox = FrameMailbox<QImage>;

    // The process-wide stream of `port` (MJPEGStreamRegistry::shared()).
    static MJPEGStream *shared(int port);

    // Streams are made by a registry; `sleeper` paces reconnection.
    MJPEGStream(QUrl url, Sleeper &sleeper, QObject *parent = nullptr);
    ~MJPEGStream() override;

    // The last frame delivered; null at first and after stop().
    const QPixmap &frame() const { return m_frame; }
    // True once a frame of the current connection has arrived.
    bool isLive() const { return m_live; }
    qint64 refs() const { return m_refs; }
    bool hasConnection() const { return m_conn != nullptr; }
    const QUrl &url() const { return m_url; }
    // Frames handed to the views so far, and frames skipped because a newer
    // one arrived before the main thread took the older.
    quint64 delivered() const { return m_delivered; }
    quint64 skipped() const { return m_mailbox->replacedCount(); }

    // One more holder; the first opens the connection.
    void acquire();
    // One holder fewer; the last closes the connection. Never below zero.
    void release();
    // Closes the connection and clears the frame.
    void stop();

Q_SIGNALS:
    // Sent on every delivery, stop and end, also when nothing visible
    // changed.
    void changed();

private:
    void open();
    void takeFrame();
    void ended(const QUuid &generation);
    QCoro::Task<void> reopenLater();

    const QUrl m_url;
    Sleeper &m_sleeper;
    const std::shared_ptr<Mailbox> m_mailbox;
    MJPEGConnection *m_conn = nullptr;
    QPixmap m_frame;
    bool m_live = false;
    qint64 m_refs = 0;
    quint64 m_delivered = 0;
};

} // namespace tovrel
