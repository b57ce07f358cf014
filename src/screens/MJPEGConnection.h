#pragma once

#include "platform/Transfer.h"
#include "screens/FrameMailbox.h"
#include "screens/HttpReplyReader.h"
#include "screens/MJPEGFrameCutter.h"
#include "screens/SpareImages.h"
#include "screens/StreamFrame.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <memory>

class QTcpSocket;
class QTimer;

namespace tovrel {

class ShownSizes;

// One HTTP connection to an MJPEG stream, used once. Made and resumed by its
// MJPEGStream on the main thread, it then lives on a stream worker thread:
// the reply body is read and cut into frames there, and the newest frame is
// decoded at the sizes the stream's views show it and handed to the main
// thread through the shared FrameMailbox. A frame is decoded only when it
// can be shown: while the last one handed over waits to be painted, or no
// view shows the stream, the newest frame waits undecoded and older ones are
// dropped unread.
//
// From the main thread only generation(), resume(), wake() and cancel() may
// be used.
class MJPEGConnection : public QObject {
    Q_OBJECT
public:
    using Mailbox = FrameMailbox<StreamFrame>;

    // How the images of one read are decoded.
    enum class Decoding {
        // The newest complete image, at the sizes the views show, once the
        // one before it was painted.
        newest,
        // The newest complete image at its own size, decoded as soon as it
        // has come: older ones are passed over undecoded.
        whole,
    };

    MJPEGConnection(QUrl url, std::shared_ptr<Mailbox> mailbox, std::shared_ptr<const ShownSizes> sizes);
    // A connection that sends `request` as it is (its headers, its address,
    // https), for streams that need credentials: read by libcurl on the
    // remote streams' own thread, which keeps the socket drained and only
    // the newest complete image waiting. `sizes` is only read by
    // Decoding::newest and may be null otherwise.
    MJPEGConnection(Transfer::Request request, std::shared_ptr<Mailbox> mailbox,
                    std::shared_ptr<const ShownSizes> sizes, Decoding decoding);
    ~MJPEGConnection() override;

    // Fixed at creation; taken from the mailbox, so creating a connection
    // voids whatever an earlier connection of the stream left pending.
    QUuid generation() const { return m_generation; }

    // Moves the connection onto a worker thread and sends the request there.
    void resume();
    // The waiting frame may be decoded now: the last one was shown, or a
    // view came to show the stream.
    void wake();
    // Fences the connection's frames off at once, then closes it and deletes
    // the object on its worker thread. The caller must drop its pointer.
    void cancel();

    // The body bytes libcurl has handed over so far (requests given whole),
    // for checks. Any thread.
    qint64 bytesTaken() const;

protected:
    bool event(QEvent *event) override;

Q_SIGNALS:
    // A frame waits in the mailbox: the receiver must call take() once.
    void handOver();
    // The reply ended, for whatever reason; also sent after cancel().
    void ended(QUuid generation);

private:
    struct Intake;

    void startOnWorker();
    void startDirect();
    void takeIntake();
    void readSocket();
    bool pumpSocket();
    void checkIdle();
    void cutterGrew();
    void arrived(QByteArray jpeg, int passedOver);
    void decodeWaiting();
    void finishOnWorker();

    const Transfer::Request m_request;
    const Decoding m_decoding;
    const std::shared_ptr<Mailbox> m_mailbox;
    const std::shared_ptr<const ShownSizes> m_sizes;
    const QUuid m_generation;
    MJPEGFrameCutter m_cutter;
    SpareImages m_spares; // the last frames' images, made in again once shown
    // The newest complete frame not decoded yet, and when its last byte came.
    QByteArray m_waiting;
    qint64 m_waitingSince = 0;
    // Whether the last frame could not be decoded for want of a view or
    // because the one before it was not painted yet: frames passed over
    // then were not wanted. Those passed over while a frame could have been
    // decoded came while this thread was busy elsewhere, and count as the
    // stream falling behind.
    bool m_waitingForRoom = true;
    int m_late = 0;
    // Plain http URLs are read straight from a socket on the worker thread
    // (see HttpReplyReader); requests given whole are read by libcurl, and
    // what it hands over waits in the intake until this thread takes it.
    const bool m_direct;
    const std::shared_ptr<Intake> m_intake;
    std::shared_ptr<Transfer::Call> m_call;
    QPointer<QTcpSocket> m_socket;
    HttpReplyReader m_replyReader;
    QByteArray m_readBuffer;
    QTimer *m_idleCheck = nullptr;
    qint64 m_lastByteAt = 0;
    bool m_reported = false;
};

} // namespace tovrel
