/*
 * Answers small questions about this machine for a tunnel pass: what stands at a path, whose
 * tunnel a service file runs, whether a socket accepts connections, whether a host name is
 * acceptable. look() turns a path into a TunnelFound, and connector() and portalHosts() judge that
 * result without touching the disk themselves. Both keep "absent" apart from "unknown", so a file
 * that cannot be read is not taken for a missing one. The service folder is worked out once and
 * kept for the life of the process.
 */
#include "machinelink/TunnelProbes.h"

#include "core/Json.h"
#include "core/SmallFile.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/TunnelSettings.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"
#include "platform/SystemdUnitFile.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovrel::TunnelProbes {

namespace {

constexpr int kConnectTimeoutMs = 300;
// Service files and the farm config are small; a larger file is not one.
constexpr qint64 kLookLimit = 1024 * 1024;
// The longest socket path macOS takes (its sun_path); kept here too, so a
// root that works on one works on both.
constexpr qsizetype kSocketPathLimit = 104;

// A failed parse, a missing ExecStart= and a line that does not split all give nullopt, which
// connector() reports as unknown rather than foreign.
std::optional<QStringList> unitArguments(const QByteArray &data) {
    const Result<SystemdUnitFile> unit = SystemdUnitFile::parse(data);
    if (!unit)
        return std::nullopt;
    const QStringList lines = unit->values(QStringLiteral("Service"), QStringLiteral("ExecStart"));
    if (lines.isEmpty())
        return std::nullopt;
    const Result<QStringList> words = SystemdUnitFile::splitWords(lines.first(), SystemdUnitFile::Specifiers::current());
    if (!words)
        return std::nullopt;
    return *words;
}

std::optional<QStringList> plistArguments(const QByteArray &data) {
    const Result<PlistValue> root = PropertyList::read(data);
    const PlistValue *arguments = root ? root->member(QStringLiteral("ProgramArguments")) : nullptr;
    if (!arguments || !arguments->isArray())
        return std::nullopt;
    QStringList list;
    for (const PlistValue &item : arguments->items()) {
        const std::optional<QString> text = item.string();
        // One item that is not a string voids the whole list. Skipping it would shift the rest,
        // and could put a path right behind "--token-file" that does not follow it in the file.
        if (!text)
            return std::nullopt;
        list.append(*text);
    }
    return list;
}

} // namespace

QString launchAgents() {
    static const QString folder = [] {
#ifdef Q_OS_MACOS
        return QDir::homePath() + QStringLiteral("/Library/LaunchAgents");
#else
        QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // Qt gives an empty string when it cannot determine the location; without the fallback the
        // folder would become "/systemd/user".
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        return QDir::cleanPath(config + QStringLiteral("/systemd/user"));
#endif
    }();
    return folder;
}

QString agentFileName(const QString &label) {
#ifdef Q_OS_MACOS
    return label + QStringLiteral(".plist");
#else
    return label + QStringLiteral(".service");
#endif
}

QString tokenPath(const QString &root) { return root + QStringLiteral("/.cloudflared-token"); }

QString socketPath(const QString &root) { return root + QStringLiteral("/.portal.sock"); }

TunnelFound look(const QString &path, bool contents) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat describes a final link itself, so a symlink fails the S_ISREG test below and comes
    // back unknown. ENOENT alone counts as absent: another error, such as EACCES, does not tell
    // whether a file is there.
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT ? TunnelFound::absent() : TunnelFound::unknown();
    if (!S_ISREG(st.st_mode))
        return TunnelFound::unknown();
    // Without contents the file is not opened, so one this process may not read is still reported
    // as a file, with empty data.
    if (!contents)
        return TunnelFound::file();
    // Read without following a link and only from a regular file, so what is
    // read is what was looked at, and a FIFO put there meanwhile cannot hold
    // the pass.
    SmallFile file = SmallFile::read(path, kLookLimit, SmallFile::Links::noFollow);
    // The path may have changed since lstat, so the read can still find nothing there. A file over
    // kLookLimit ends as unknown, not as a shortened file.
    switch (file.kind) {
    case SmallFile::Kind::content:
        return TunnelFound::file(std::move(file.bytes));
    case SmallFile::Kind::absent:
        return TunnelFound::absent();
    case SmallFile::Kind::directory:
    case SmallFile::Kind::notRegular:
    case SmallFile::Kind::tooLarge:
    case SmallFile::Kind::failed:
        break;
    }
    return TunnelFound::unknown();
}

std::optional<QStringList> programArguments(const QByteArray &data, AgentForm form) {
    return form == AgentForm::unit ? unitArguments(data) : plistArguments(data);
}

TunnelUnit connector(const TunnelFound &found, const QString &root, AgentForm form) {
    if (found.kind == TunnelFound::Kind::absent)
        return TunnelUnit::missing;
    if (found.kind == TunnelFound::Kind::unknown)
        return TunnelUnit::unknown;
    const std::optional<QStringList> arguments = programArguments(found.data, form);
    if (!arguments)
        return TunnelUnit::unknown;
    const qsizetype at = arguments->indexOf(QStringLiteral("--token-file"));
    // The comparison is by exact text. For root "/r" the next argument must be
    // "/r/.cloudflared-token"; "--token-file=/r/.cloudflared-token" as one word gives foreign. The
    // size test covers a flag that stands last with nothing behind it.
    if (at >= 0 && at + 1 < arguments->size() && arguments->at(at + 1) == tokenPath(root))
        return TunnelUnit::ours;
    return TunnelUnit::foreign;
}

std::optional<QStringList> portalHosts(const TunnelFound &found) {
    if (found.kind == TunnelFound::Kind::absent)
        return QStringList();
    if (found.kind == TunnelFound::Kind::unknown)
        return std::nullopt;
    const Result<QJsonValue> parsed = json::parse(found.data);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonValue hosts = parsed->toObject().value(QStringLiteral("portal_host"));
    // A missing or non-string "portal_host" is passed on as nullopt, so hostList decides what it
    // means; it is not treated here as an unreadable file.
    return OwnerBootstrap::hostList(hosts.isString() ? std::optional(hosts.toString()) : std::nullopt);
}

bool accepting(const QString &socket) {
    const QByteArray path = socket.toUtf8();
    // The limit counts UTF-8 bytes, not characters. At most 103 bytes pass, which leaves room in a
    // 104-byte sun_path for the closing zero; the zero-initialised address supplies that byte, as
    // memcpy copies none.
    if (path.size() >= kSocketPathLimit)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    bool connected = false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // The socket is non-blocking, so connect may return while the attempt is still under way;
        // after EINTR it also carries on in the background. Either way the outcome shows once the
        // socket becomes writable. A timeout or a poll error leaves connected false.
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, kConnectTimeoutMs) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            // Writable only means that the attempt has ended. SO_ERROR holds its result: 0 for a
            // connection, otherwise the error, such as ECONNREFUSED.
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(fd);
    return connected;
}

bool hasCloudflared(const QString &searchPath) {
    // Empty entries are skipped, although a shell reads them as the current directory:
    // "/usr/bin::/bin" tries two folders.
    for (const QString &directory : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (ProcessRunner::isExecutable(directory + QStringLiteral("/cloudflared")))
            return true;
    return false;
}

QString tunnelDomain() { return QStringLiteral(TOVREL_BUILD_TUNNEL_DOMAIN); }

bool acceptableHost(const QString &host, const QString &domain) {
    // With an empty domain the pattern below would accept a bare UUID followed by a dot.
    if (domain.isEmpty())
        return false;
    // \z, not $: "$" would also match before a final line break.
    const QRegularExpression form(
        QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.") +
        QRegularExpression::escape(domain) + QStringLiteral("\\z"));
    // escape() keeps the dots of the domain literal, so "example.com" does not let "exampleXcom"
    // through. Matching is case-sensitive, which refuses upper-case hex digits.
    return form.match(host).hasMatch();
}

QString installerPath(const std::optional<QString> &inherited) {
    // An empty value is replaced too; otherwise the result would start with ":", an empty entry.
    // An inherited "/a" gives "/a:/opt/homebrew/bin:/usr/local/bin".
    const QString base = inherited && !inherited->isEmpty() ? *inherited : QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
    return base + QStringLiteral(":/opt/homebrew/bin:/usr/local/bin");
}

QString installerPath() {
    if (!qEnvironmentVariableIsSet("PATH"))
        return installerPath(std::nullopt);
    return installerPath(qEnvironmentVariable("PATH"));
}

} // namespace tovrel::TunnelProbes
