#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Small file fixtures for tests that work on a temporary support root.
namespace tovrel::test {

// Writes `bytes` at `path` (making missing folders) with exactly `mode`.
inline void put(const QString &path, const QByteArray &bytes, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

// The file's bytes; "<missing>" when it cannot be read.
inline QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The permission bits, -1 when nothing is there.
inline int modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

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
