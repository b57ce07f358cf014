#include "SystemLog.h"

#include "core/Characters.h"

#include <QFile>

#include <atomic>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovrel {

namespace {

// The journal takes far larger entries, but a datagram beyond the socket's
// send buffer would not go at all: a longer message is cut.
constexpr qsizetype kMaxMessageBytes = 64 * 1024;

int priority(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 2;
    }
    return 6;
}

void field(QByteArray &out, const char *key, const QByteArray &value) {
    out += key;
    if (!value.contains('\n')) {
        out += '=' + value + '\n';
        return;
    }
    // KEY, a line break, the value's length as 64-bit little-endian, the
    // value, a line break.
    out += '\n';
    quint64 length = quint64(value.size());
    for (int i = 0; i < 8; ++i, length >>= 8)
        out += char(length & 0xFF);
    out += value + '\n';
}

std::atomic<SystemLog *> liveLog{nullptr};
QtMessageHandler earlierHandler = nullptr;

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (const SystemLog *log = liveLog.load())
        log->send(type, context.category, message);
    if (earlierHandler)
        earlierHandler(type, context, message);
}

} // namespace

SystemLog::SystemLog(QString socketPath)
    : m_path(QFile::encodeName(socketPath)), m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

SystemLog::~SystemLog() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray SystemLog::entry(QtMsgType type, const char *category, const QString &message) {
    QByteArray text = message.toUtf8();
    if (text.size() > kMaxMessageBytes) {
        qsizetype cut = kMaxMessageBytes;
        while (cut > 0 && (uchar(text[cut]) & 0xC0) == 0x80) // not inside a code point
            --cut;
        // Nor inside a character: as many of the message's characters as fit.
        const qsizetype units = QString::fromUtf8(text.first(cut)).size();
        text = QStringView(message).first(Characters::boundaryAtOrBefore(message, units)).toUtf8();
        text += "\xe2\x80\xa6";
    }
    QByteArray out;
    field(out, "MESSAGE", text);
    field(out, "PRIORITY", QByteArray::number(priority(type)));
    field(out, "SYSLOG_IDENTIFIER", identifier);
    field(out, "TOVREL_SUBSYSTEM", category && *category ? QByteArray(category) : QByteArray("default"));
    return out;
}

bool SystemLog::send(QtMsgType type, const char *category, const QString &message) const {
    sockaddr_un address{};
    if (m_fd < 0 || m_path.isEmpty() || size_t(m_path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
    const QByteArray datagram = entry(type, category, message);
    // Not connected: a journal that restarts is found again at the next entry.
    const ssize_t sent = ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr *>(&address), socklen_t(sizeof address));
    return sent == ssize_t(datagram.size());
}

void SystemLog::install(const QString &socketPath) {
    // Messages may come from any thread until the very end of the process:
    // the log is never freed, nor one it replaces, as another thread may be
    // sending through it.
    liveLog.store(new SystemLog(socketPath));
    const QtMessageHandler before = qInstallMessageHandler(handle);
    if (before != handle)
        earlierHandler = before;
}

} // namespace tovrel
