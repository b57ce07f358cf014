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
// machine, and nothing leaves it. Root does it directly; anyone else
// through a user namespace of their own, as its root. Before any thread
// starts (a user namespace takes a process of one thread), so first thing
// in main(). False, with the reason in `error`, when the system allows
// neither.
inline bool enterOwnNetwork(QString *error) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const int flags = uid == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
    if (::unshare(flags) != 0) {
        *error = QStringLiteral("could not make a network of its own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (uid != 0) {
        const auto write = [](const char *path, const QByteArray &text) {
            QFile f(QString::fromLatin1(path));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
            *error = QStringLiteral("could not map the user into its own namespace");
            return false;
        }
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &lo) == 0);
    if (s >= 0)
        ::close(s);
    if (!up)
        *error = QStringLiteral("could not bring its loopback up: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return up;
}

} // namespace tovrel::test
