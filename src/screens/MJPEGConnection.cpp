#include "screens/MJPEGConnection.h"

#include "core/Clock.h"
#include "platform/CurlTransfers.h"
#include "screens/JpegDecoder.h"
#include "screens/ShownSizes.h"
#include "screens/StreamThreads.h"

#include <QEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <utility>

namespace tovrel {

namespace {

// A reply that brings no byte for this long counts as ended.
constexpr int kIdleTimeoutMs = 8000;

qint64 steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// What a stream read by libcurl hands over to its connection: libcurl's
// thread appends what comes and cuts it at once, so the socket is always
// drained and an image that a newer one replaces before the connection's
// thread gets to it is dropped undecoded, never left waiting in the socket.
struct MJPEGConnection::Intake {
    QMutex mutex; // guards what follows
    MJPEGConnection *owner = nullptr; // none once the connection has gone
    MJPEGFrameCutter cutter;
    std::optional<QByteArray> newest;
    int passedOver = 0;
    bool wakeQueued = false;
    std::atomic<qint64> taken{0};

    // On libcurl's thread; false stops the stream.
    bool take(const char *data, qsizetype size) {
        QMutexLocker lock(&mutex);
        if (!owner)
            return false;
        taken += size;
        cutter.append(data, size);
        int passed = 0;
        std::optional<QByteArray> jpeg = cutter.takeNewest(&passed);
        if (!jpeg)
            return true;
        passedOver += passed + (newest ? 1 : 0);
        newest = std::move(jpeg);
        if (!wakeQueued) {
            wakeQueued = true;
            MJPEGConnection *connection = owner;
            // Posted under the lock: a connection going meanwhile has
            // taken itself off first, and a posted call dies with it.
            QMetaObject::invokeMethod(connection, [connection] { connection->takeIntake(); }, Qt::QueuedConnection);
        }
        return true;
    }

    void leave() {
        QMutexLocker lock(&mutex);
        owner = nullptr;
    }
};

MJPEGConnection::MJPEGConnection(QUrl url, std::shared_ptr<Mailbox> mailbox, std::shared_ptr<const ShownSizes> sizes)
    : m_request(url), m_decoding(Decoding::newest), m_mailbox(std::move(mailbox)), m_sizes(std::move(sizes)),
      m_generation(m_mailbox->activate()), m_direct(url.scheme() == QLatin1String("http") && !url.host().isEmpty()),
      m_intake(m_direct ? nullptr : std::make_shared<Intake>()) {
    if (m_intake)
        m_intake->owner = this;
}

MJPEGConnection::MJPEGConnection(Transfer::Request request, std::shared_ptr<Mailbox> mailbox,
                                 std::shared_ptr<const ShownSizes> sizes, Decoding decoding)
    : m_request(std::move(request)), m_decoding(decoding), m_mailbox(std::move(mailbox)), m_sizes(std::move(sizes)),
      m_generation(m_mailbox->activate()), m_direct(false), m_intake(std::make_shared<Intake>()) {
    m_intake->owner = this;
}

MJPEGConnection::~MJPEGConnection() {
    StreamThreads::leave(this);
    if (m_intake)
        m_intake->leave();
    // Let go, the transfer is removed at once.
    m_call.reset();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void MJPEGConnection::resume() {
    // A connection read straight from its socket can later move to a less
    // busy thread; one read by libcurl stays where its call was made.
    moveToThread(StreamThreads::join(this, m_direct));
    QMetaObject::invokeMethod(this, &MJPEGConnection::startOnWorker, Qt::QueuedConnection);
}

void MJPEGConnection::wake() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_waitingForRoom = false;
            decodeWaiting();
        },
        Qt::QueuedConnection);
}

void MJPEGConnection::cancel() {
    m_mailbox->retire(m_generation);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_intake)
                m_intake->leave();
            m_call.reset(); // removes the transfer; nothing is reported
            if (m_socket)
                m_socket->abort();
            deleteLater();
        },
        Qt::QueuedConnection);
}

bool MJPEGConnection::event(QEvent *event) {
    if (event->type() == QEvent::ThreadChange && m_idleCheck && m_idleCheck->isActive()) {
        // The connection is handed to another thread (see StreamThreads);
        // this comes on the thread it leaves, before its children go. Qt
        // would take a running timer along by starting it again on the new
        // thread only once that thread comes to it, behind whatever already
        // waits there for this connection. A cancel among those stops the
        // timer before it is started again, and Qt then starts it anyway,
        // for good: it fires after the connection is gone. So the idle
        // check stops here and is started again by the connection itself,
        // on its new thread, unless the reply ended meanwhile.
        m_idleCheck->stop();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_socket)
                    m_idleCheck->start();
            },
            Qt::QueuedConnection);
    }
    return QObject::event(event);
}

void MJPEGConnection::startOnWorker() {
    if (m_direct) {
        startDirect();
        return;
    }
    // No redirect followed, no cookie or cache kept; a stream that brings
    // no byte for a while has ended.
    Transfer::Request request(m_request);
    request.pause = std::chrono::milliseconds(kIdleTimeoutMs);
    const std::shared_ptr<Intake> intake = m_intake;
    m_call = CurlTransfers::of(Peer::remoteStreams)
                 .stream(std::move(request),
                         [intake](int, const char *data, qsizetype size) { return intake->take(data, size); });
    connect(m_call.get(), &Transfer::Call::finished, this, &MJPEGConnection::finishOnWorker);
}

void MJPEGConnection::startDirect() {
    const QUrl url = m_request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    const QByteArray authority =
        (host.contains(':') ? '[' + host + ']' : host) + (url.port() > 0 ? ':' + QByteArray::number(url.port()) : "");
    const QByteArray request =
        "GET " + target + " HTTP/1.1\r\nHost: " + authority + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this, request] { m_socket->write(request); });
    connect(m_socket, &QTcpSocket::readyRead, this, &MJPEGConnection::readSocket);
    connect(m_socket, &QTcpSocket::disconnected, this, &MJPEGConnection::finishOnWorker);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &MJPEGConnection::finishOnWorker);
    // A reply that brings no byte for a while counts as ended, as the pause
    // limit of every other request does.
    m_lastByteAt = steadyNow();
    m_idleCheck = new QTimer(this);
    m_idleCheck->setInterval(1000);
    connect(m_idleCheck, &QTimer::timeout, this, &MJPEGConnection::checkIdle);
    m_idleCheck->start();
    m_socket->connectToHost(QString::fromLatin1(host), quint16(url.port(80)));
}

void MJPEGConnection::checkIdle() {
    if (steadyNow() - m_lastByteAt > qint64(kIdleTimeoutMs) * 1'000'000)
        finishOnWorker();
}

void MJPEGConnection::readSocket() {
    if (!m_socket || !pumpSocket())
        return;
    m_lastByteAt = steadyNow();
    const HttpReplyReader::State state = m_replyReader.state();
    if (state == HttpReplyReader::State::body || state == HttpReplyReader::State::done)
        cutterGrew();
    if (state == HttpReplyReader::State::failed || state == HttpReplyReader::State::done)
        finishOnWorker();
}

bool MJPEGConnection::pumpSocket() {
    // One buffer for the life of the connection; the body goes straight on
    // to the cutter.
    if (m_readBuffer.isEmpty())
        m_readBuffer.resize(64 * 1024);
    bool any = false;
    // Asked first: a socket that never connected is not open for reading.
    while (m_socket->bytesAvailable() > 0) {
        const qint64 got = m_socket->read(m_readBuffer.data(), m_readBuffer.size());
        if (got <= 0)
            break;
        any = true;
        m_replyReader.feed(m_readBuffer.constData(), got,
                           [this](const char *data, qsizetype size) { m_cutter.append(data, size); });
    }
    return any;
}

qint64 MJPEGConnection::bytesTaken() const {
    return m_intake ? m_intake->taken.load() : 0;
}

void MJPEGConnection::takeIntake() {
    if (!m_intake)
        return;
    std::optional<QByteArray> jpeg;
    int passedOver = 0;
    {
        QMutexLocker lock(&m_intake->mutex);
        m_intake->wakeQueued = false;
        jpeg = std::exchange(m_intake->newest, std::nullopt);
        passedOver = std::exchange(m_intake->passedOver, 0);
    }
    if (jpeg)
        arrived(std::move(*jpeg), passedOver);
}

void MJPEGConnection::cutterGrew() {
    int passedOver = 0;
    std::optional<QByteArray> jpeg = m_cutter.takeNewest(&passedOver);
    if (jpeg)
        arrived(std::move(*jpeg), passedOver);
}

void MJPEGConnection::arrived(QByteArray jpeg, int passedOver) {
    if (m_decoding == Decoding::whole) {
        const qint64 began = threadCpuNs();
        QImage image = JpegDecoder::decode(jpeg);
        StreamThreads::spent(this, threadCpuNs() - began);
        if (image.isNull())
            return; // dropped; a newer image comes soon
        const QSize size = image.size();
        StreamFrame frame(size, {std::move(image)}, steadyNow());
        if (m_mailbox->offer(std::move(frame), m_generation))
            Q_EMIT handOver();
        return;
    }
    // Frames passed over while the last one waits to be painted would have
    // waited and been replaced anyway, however soon they were read.
    if (passedOver > 0 && !m_waitingForRoom && !m_mailbox->isReserved())
        m_late += passedOver;
    // A newer frame replaces one still waiting: that one is never decoded.
    m_waiting = std::move(jpeg);
    m_waitingSince = steadyNow();
    decodeWaiting();
}

void MJPEGConnection::decodeWaiting() {
    if (m_waiting.isEmpty())
        return;
    const QList<QSize> sizes = m_sizes->get();
    m_waitingForRoom = true;
    if (sizes.isEmpty())
        return; // no view shows the stream: the stream wakes us when one does
    if (!m_mailbox->reserve(m_generation))
        return; // the last frame is not painted yet: its paint wakes us
    m_waitingForRoom = false;
    const QByteArray jpeg = std::exchange(m_waiting, QByteArray());
    // A damaged newest frame yields nothing even if an older one was good:
    // a newer frame comes soon anyway.
    const qint64 began = threadCpuNs();
    std::optional<StreamFrame> frame = JpegDecoder::decodeFor(jpeg, sizes, m_waitingSince, &m_spares);
    StreamThreads::spent(this, threadCpuNs() - began, frame ? 1 : 0, std::exchange(m_late, 0));
    if (!frame) {
        m_mailbox->release();
        return;
    }
    m_spares.keep(frame->images().first());
    if (m_mailbox->offer(std::move(*frame), m_generation))
        Q_EMIT handOver();
}

void MJPEGConnection::finishOnWorker() {
    if (m_socket) {
        m_socket->disconnect(this);
        // What came before the end is still shown.
        if (pumpSocket() && m_replyReader.state() != HttpReplyReader::State::failed)
            cutterGrew();
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_idleCheck)
        m_idleCheck->stop();
    if (m_intake) {
        // What came before the end is still shown.
        takeIntake();
        m_intake->leave();
    }
    m_call.reset();
    if (!m_reported) {
        m_reported = true;
        Q_EMIT ended(m_generation);
    }
}

} // namespace tovrel
