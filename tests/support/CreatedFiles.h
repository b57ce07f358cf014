#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

namespace tovrel::test {

// The names of the files created directly in `folder` while `action` ran, in
// order, temp files that are gone again included. Empty when the folder
// cannot be watched.
inline QStringList filesCreatedDuring(const QString &folder, const std::function<void()> &action) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return {};
    const int watch = ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE);
    action();
    QStringList names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0)
                names.append(QFile::decodeName(event->name));
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (watch >= 0)
        ::inotify_rm_watch(fd, watch);
    ::close(fd);
    return names;
}

} // namespace tovrel::test
