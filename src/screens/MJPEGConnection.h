#pragma once

#include "screens/FrameMailbox.h"
#include "screens/MJPEGFrameCutter.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <memory>

class QNetworkReply;

namespace tovrel {

// One HTTP connection to an MJPEG stream, used once. Made and resumed by its
// MJPEGStream on the main thread, it then lives on a stream worker thread:
// the reply body is read, cut into frames and the newest frame decoded
// there, and handed to the main thread through the shared FrameMailbox.
//
// From the main thread only generation(), resume() and cancel() may be used.
class MJPEGConnection : public QObject {
    Q_OBJECT
public:
    using Mailbox = FrameMailbox<QImage>;

    MJPEGConnection(QUrl url, std::shared_ptr<Mailbox> mailbox);
    ~MJPEGConnection() override;

    // Fixed at creation; taken from the mailbox, so creating a connection
    // voids whatever an earlier connection of the stream left pending.
    QUuid generation() const { return m_generation; }

    // Moves the connection onto a worker thread and sends the request there.
    void resume();
    // Fences the connection's frames off at once, then closes it and deletes
    // the object on its worker thread. The caller must drop its pointer.
    void cancel();

Q_SIGNALS:
    // A frame waits in the mailbox: the receiver must call take() once.
    void handOver();
    // The reply ended, for whatever reason; also sent after cancel().
    void ended(QUuid generation);

private:
    void startOnWorker();
    void readChunk();
    void finishOnWorker();

    const QUrl m_url;
    const std::shared_ptr<Mailbox> m_mailbox;
    const QUuid m_generation;
    MJPEGFrameCutter m_cutter;
    QPointer<QNetworkReply> m_reply;
    bool m_reported = false;
};

} // namespace tovrel
