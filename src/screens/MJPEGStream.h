#pragma once

#include "screens/FrameMailbox.h"
#include "screens/StreamFrame.h"

#include <QObject>
#include <QSize>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <map>
#include <memory>

namespace tovrel {

class MJPEGConnection;
class ShownSizes;
class Sleeper;

// The one shared screen stream of a stream port. Every view showing the
// phone holds it through a StreamLease; the stream keeps exactly one
// connection open while it has holders, reopens it 2 seconds after any end,
// and closes it when the last holder lets go. After an end the last frame
// stays, no longer live, until frames come again. Lives on the main thread.
//
// Frames are decoded for the views that show them: each view tells the
// stream the size it paints the frame at (setShownSize()) and that it
// painted one (painted()). Frames are decoded at the sizes views show, and
// only once the frame before has been painted, so a stream whose views are
// hidden or off screen decodes nothing.
class MJPEGStream : public QObject {
    Q_OBJECT
public:
    using Mailbox = FrameMailbox<StreamFrame>;

    // The process-wide stream of `port` (MJPEGStreamRegistry::shared()).
    static MJPEGStream *shared(int port);

    // Streams are made by a registry; `sleeper` paces reconnection.
    MJPEGStream(QUrl url, Sleeper &sleeper, QObject *parent = nullptr);
    ~MJPEGStream() override;

    // The last frame delivered; null at first and after stop().
    const StreamFrame &frame() const { return m_frame; }
    // True once a frame of the current connection has arrived.
    bool isLive() const { return m_live; }
    // Whether the address names a port at all. A stream without one opens
    // nothing: there is nothing to connect to.
    bool hasPort() const { return m_url.isValid() && m_url.port() > 0; }
    qint64 refs() const { return m_refs; }
    bool hasConnection() const { return m_conn != nullptr; }
    const QUrl &url() const { return m_url; }
    // Frames handed to the views so far.
    quint64 delivered() const { return m_delivered; }

    // The size, in device pixels, at which `viewer` paints this stream's
    // frames (an empty size withdraws it). Frames are decoded at the sizes
    // viewers give, so a view larger than the rest raises the decoded size
    // and it falls back when that view leaves. Views do this through their
    // StreamLease.
    void setShownSize(const void *viewer, QSize devicePixels);
    void clearShownSize(const void *viewer) { setShownSize(viewer, QSize()); }
    // The largest size any viewer shows the stream at; empty when none does.
    QSize largestShownSize() const;
    // A view has painted the current frame: the next one may be decoded.
    void painted();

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
    void publishSizes();
    void ended(const QUuid &generation);
    QCoro::Task<void> reopenLater();

    const QUrl m_url;
    Sleeper &m_sleeper;
    const std::shared_ptr<Mailbox> m_mailbox;
    const std::shared_ptr<ShownSizes> m_sizes;
    std::map<const void *, QSize> m_shown;
    MJPEGConnection *m_conn = nullptr;
    StreamFrame m_frame;
    // The frame delivered last has not been painted by any view yet.
    bool m_unpainted = false;
    bool m_live = false;
    qint64 m_refs = 0;
    quint64 m_delivered = 0;
};

} // namespace tovrel
