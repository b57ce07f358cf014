/*
 * Decides whether this process becomes the user's running instance or passes its request to the
 * one already there, with a lock file as the referee and a local socket as the channel. start()
 * tries the lock first: the holder goes on to listen(), and a process that does not get it calls
 * handOver(), retrying while nobody answers. On the listening side a connection goes from
 * acceptConnections() to readLine(), which checks one line, replies with one byte and may emit a
 * signal. The lock must be held before listen(), which removes the socket found at the path. Both
 * start() and handOver() check the folder before they touch the socket.
 */
#include "SingleInstance.h"

#include "FileOps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "io.quorvane.kestrelgrove.instance")

namespace tovrel {

namespace {

// The whole reply is one byte. handOver() reads any byte other than ack as a refusal.
constexpr char ack = '\x06';
constexpr char nak = '\x15';
const QString socketName = QStringLiteral("tovrel-instance");

// URL schemes ignore case, so "TOVREL:x" passes as well as "tovrel:x".
bool isOurScheme(const QString &url) {
    return url.startsWith(QLatin1String("tovrel:"), Qt::CaseInsensitive);
}

// lstat() does not follow a link at the path, so a link to a folder is reported as a link and
// fails the S_ISDIR tests of the callers. Any failure, such as a missing path, gives nullopt.
std::optional<struct stat> linkStatus(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

// A folder of ours that nobody else can change: a private folder made inside
// it cannot be swapped for someone else's.
bool isSafeBase(const QString &folder) {
    const std::optional<struct stat> st = linkStatus(folder);
    // Looser than isPrivateFolder(): others may read or enter, but not write. Mode 0755 passes
    // (0755 & 022 is 0), 0775 does not (it leaves 020).
    return st && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() && (st->st_mode & 022) == 0;
}

bool fitsSocketAddress(const QString &path) {
    // Counted in encoded bytes, not characters. The strict comparison keeps one byte for the
    // closing NUL: with the 108-byte sun_path of Linux, 107 bytes is the longest path that fits.
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(qintptr descriptor) {
    if (descriptor < 0)
        return std::nullopt;
#if defined(SO_PEERCRED)
    // The kernel fills in these credentials, so the peer cannot choose what is reported.
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0)
        return std::nullopt;
    return uid;
#endif
}

// The byte is flushed before the disconnect is asked for. The disconnected signal then leads to
// deleteLater(), connected in acceptConnections(), so the socket object still exists when control
// returns to readLine().
void answer(QLocalSocket *socket, char reply) {
    socket->write(&reply, 1);
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace

SingleInstance::SingleInstance(QString path, QObject *parent) : QObject(parent), m_path(std::move(path)) {}

// Defined here because the header only forward-declares QLockFile, and unique_ptr needs the
// complete type to delete it.
SingleInstance::~SingleInstance() = default;

bool SingleInstance::isPrivateFolder(const QString &folder) {
    const std::optional<struct stat> st = linkStatus(folder);
    // No permission bit may be set for group or others: 0700 passes, while 0755 leaves 055 and
    // fails.
    return st && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() && (st->st_mode & 077) == 0;
}

Result<QString> SingleInstance::pathIn(const QString &runtime, const QString &cache) {
    // First choice: the runtime folder itself, with no folder made. If it is not private or the
    // path is too long, the loop below tries a subfolder of it, then of the cache.
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) {
        const QString path = QDir(runtime).filePath(socketName);
        if (fitsSocketAddress(path))
            return path;
    }
    for (const QString &base : {runtime, cache}) {
        if (base.isEmpty())
            continue;
        // Neither this result nor that of mkdir() below is looked at, since the checks that follow
        // judge what is really on disk. A folder that already exists is therefore no error.
        QDir().mkpath(base);
        if (!isSafeBase(base))
            continue;
        const QString folder = QDir(base).filePath(QStringLiteral("tovrel"));
        // An existing folder is used only when it is already private.
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        const QString path = QDir(folder).filePath(socketName);
        if (isPrivateFolder(folder) && fitsSocketAddress(path))
            return path;
    }
    return Error(QStringLiteral("No private folder for the instance socket could be found or made under ") +
                     (runtime.isEmpty() ? cache : runtime + QStringLiteral(" or ") + cache) + QLatin1Char('.'),
                 QStringLiteral("SingleInstance"));
}

Result<QString> SingleInstance::defaultPath() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::home().filePath(QStringLiteral(".cache"));
    return pathIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), cache);
}

SingleInstance::Handover SingleInstance::handOver(const QString &path, const QString &text, int timeoutMs) {
    const QByteArray bytes = text.toUtf8();
    // The limit is in UTF-8 bytes and matches what readLine() accepts. A line break inside the
    // text would end the line early on the other side, so it is refused before connecting.
    if (bytes.size() > maxUrlBytes || bytes.contains('\n') || bytes.contains('\0'))
        return Handover::refused;
    if (!isPrivateFolder(QFileInfo(path).absolutePath()))
        return Handover::unsafe;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return Handover::nobody;
    // The folder is private, but a process of another user that got a socket
    // there (or one running as root) must not receive a sign-in code.
    const std::optional<uid_t> owner = peerUid(socket.socketDescriptor());
    if (!owner || *owner != ::geteuid()) {
        qCWarning(lcInstance) << "single instance: the process listening on" << path
                              << "belongs to another user; nothing was sent";
        return Handover::unsafe;
    }
    socket.write(bytes + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return Handover::refused;
    // The reply may already have arrived during the wait for the write, so the buffer is looked at
    // before waiting. A peer that closes without replying ends the wait and counts as a refusal.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return Handover::refused;
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == ack ? Handover::taken : Handover::refused;
}

SingleInstance::Start SingleInstance::start(const QString &url, int timeoutMs) {
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!isPrivateFolder(folder)) {
        qCWarning(lcInstance) << "single instance:" << folder
                              << "is not a private folder; running without the instance socket";
        return Start::run;
    }
    if (!m_lock) {
        // The lock file lies beside the socket, so the folder check above covers it too.
        m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
        // Only a lock whose process is gone is stale, however old it is.
        m_lock->setStaleLockTime(0);
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A lock it did not take is read to see whether its holder still
        // lives: anything but a file at its name (a FIFO) would hold that
        // read, and the start, for good.
        const FileOps::Kind lock = FileOps::kindNoFollow(m_lock->fileName());
        if (!m_lock->isLocked() && lock != FileOps::Kind::none && lock != FileOps::Kind::file) {
            qCWarning(lcInstance) << "single instance: the instance lock is not a file; running without it";
            return Start::run;
        }
        // tryLock(0) does not wait; the waiting is done by this loop, between attempts to hand
        // over. A failed listen() still returns run: the application works, but a later start
        // cannot reach it.
        if (m_lock->isLocked() || m_lock->tryLock(0)) {
            listen();
            return Start::run;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            qCWarning(lcInstance) << "single instance: the instance lock could not be taken; running without it";
            return Start::run;
        }
        // Another instance holds the lock: it runs, or is starting and will
        // listen in a moment.
        switch (handOver(m_path, url, timeoutMs)) {
        case Handover::taken:
            return Start::handedOver;
        case Handover::refused:
        case Handover::unsafe:
            return Start::refused;
        // Each new round tries the lock again. If the holder has quit in the meantime, this
        // process takes over instead of giving up.
        case Handover::nobody:
            break;
        }
        // With the default 3000 ms and connections that fail at once, the pause below allows about
        // 30 rounds.
        if (waited.elapsed() >= timeoutMs)
            return Start::refused;
        QThread::msleep(100);
    }
}

bool SingleInstance::listen() {
    // A repeated start() on the running instance gets here with its own lock held; returning early
    // keeps the live socket from being removed below.
    if (m_server && m_server->isListening())
        return true;
    // Only the holder of the lock gets here: a socket already there was left
    // by an instance that crashed.
    QLocalServer::removeServer(m_path);
    delete m_server;
    m_server = new QLocalServer(this);
    // Must be set before listen(), which applies it to the socket it creates.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qCWarning(lcInstance) << "single instance: cannot listen:" << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

bool SingleInstance::isListening() const {
    return m_server && m_server->isListening();
}

void SingleInstance::acceptConnections() {
    // One signal may stand for several waiting connections, so the queue is emptied. Each socket
    // is deleted when it disconnects rather than staying until the server goes.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLine(socket); });
    }
}

void SingleInstance::readLine(QLocalSocket *socket) {
    auto refuse = [&](const char *why) {
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        // The line may carry a sign-in code: only say why it was refused.
        qCWarning(lcInstance) << "single instance: refused a forwarded line:" << why;
        answer(socket, nak);
    };
    // peek() leaves the bytes buffered, so a line that arrives in pieces is looked at again from
    // its start at the next readyRead. The extra byte makes room for the line break: one at index
    // 8192 ends a line of exactly 8192 bytes, while 8193 bytes without one are too many.
    const QByteArray buffered = socket->peek(maxUrlBytes + 1);
    const qsizetype end = buffered.indexOf('\n');
    if (end < 0) {
        if (buffered.size() > maxUrlBytes)
            refuse("longer than allowed");
        return;
    }
    // One line per connection: anything sent after it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const QByteArray line = socket->read(end + 1).chopped(1);
    if (line.contains('\0'))
        return refuse("it holds a NUL byte");
    // Stateless makes a sequence cut off at the end of the line an error, instead of keeping it
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(line);
    if (utf8.hasError())
        return refuse("it is not UTF-8");
    // Replying before the signals are emitted means the second start does not wait for their
    // handlers. The ack says that the line was well formed; the scheme is checked afterwards.
    answer(socket, ack);
    if (text.isEmpty()) {
        qCInfo(lcInstance) << "single instance: a second start asked for the main window";
        Q_EMIT showRequested();
        return;
    }
    if (!isOurScheme(text)) {
        qCInfo(lcInstance) << "single instance: ignored a forwarded text that is not a tovrel URL";
        return;
    }
    Q_EMIT urlReceived(text);
}

} // namespace tovrel
