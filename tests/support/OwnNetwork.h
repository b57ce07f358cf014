#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrel::test {

// Moves the process into a network of its own, with only its loopback, up:
// every address off the machine then has no route, the same on every
// machine, and nothing leaves it. A process that may make network
// namespaces (CAP_SYS_ADMIN) does it directly; any other, root without that
// capability as a default container runs it among them, through a user
// namespace of its own in which it is root, its own user mapped to it.
// Before any thread starts (a user namespace takes a process of one
// thread), so first thing in main(). False, with the reason in `error`, when
// the system allows neither: a kernel or container that refuses user
// namespaces.
inline bool enterOwnNetwork(QString *error) {
    const auto reason = [](const char *what) {
        return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    };
    if (::unshare(CLONE_NEWNET) != 0) {
        const QString direct = reason("could not make a network of its own");
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *error = direct + QStringLiteral(", nor in a user namespace of its own: ") +
                     QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        const auto write = [](const char *path, const QByteArray &text) {
            QFile f(QString::fromLatin1(path));
            return f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && f.write(text) == text.size();
        };
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
            *error = reason("could not map its user into a user namespace of its own");
            return false;
        }
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &lo) == 0);
    if (!up)
        *error = reason("could not bring its loopback up");
    if (s >= 0)
        ::close(s);
    return up;
}

} // namespace tovrel::test
