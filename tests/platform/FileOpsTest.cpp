#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tovrel;

namespace {

void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct stat statOf(const QString &path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

void setTimes(const QString &path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

class FileOpsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copyKeepsLinksModesAndTimes() {
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        write(src + "/bin/tool", "#!/bin/sh\n");
        write(src + "/.hidden", "h");
        write(src + "/data/secret", "s");
        QVERIFY(QFile::link("bin/tool", src + "/relative"));
        QVERIFY(QFile::link(dir.filePath("outside"), src + "/dangling"));
        QCOMPARE(::chmod(QFile::encodeName(src + "/bin/tool").constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(src + "/data/secret").constData(), 0600), 0);
        QCOMPARE(::chmod(QFile::encodeName(src + "/data").constData(), 0750), 0);
        setTimes(src + "/bin/tool", 1'000'000'000);
        setTimes(src + "/data", 1'100'000'000);

        const QString dst = dir.filePath("dst");
        QVERIFY(FileOps::copyTree(src, dst).ok());
        QCOMPARE(read(dst + "/bin/tool"), QByteArray("#!/bin/sh\n"));
        QCOMPARE(read(dst + "/.hidden"), QByteArray("h"));
        QCOMPARE(QFile::symLinkTarget(dst + "/relative"), dst + "/bin/tool");
        QCOMPARE(QFileInfo(dst + "/relative").isSymLink(), true);
        QCOMPARE(FileOps::kindNoFollow(dst + "/dangling"), FileOps::Kind::symlink);
        QCOMPARE(int(statOf(dst + "/bin/tool").st_mode & 0777), 0755);
        QCOMPARE(int(statOf(dst + "/data/secret").st_mode & 0777), 0600);
        QCOMPARE(int(statOf(dst + "/data").st_mode & 0777), 0750);
        QCOMPARE(statOf(dst + "/bin/tool").st_mtim.tv_sec, time_t(1'000'000'000));
        QCOMPARE(statOf(dst + "/data").st_mtim.tv_sec, time_t(1'100'000'000));

        // The destination must not exist, not even as an empty folder.
        QDir().mkpath(dir.filePath("empty"));
        QVERIFY(!FileOps::copyTree(src, dir.filePath("empty")).ok());
        QVERIFY(QDir(dir.filePath("empty")).isEmpty());
        QVERIFY(!FileOps::copyTree(dir.filePath("missing"), dir.filePath("dst2")).ok());
    }

    void moveNeverReplaces_data() {
        QTest::addColumn<QString>("destination");
        QTest::newRow("an empty folder") << "folder";
        QTest::newRow("a file") << "file";
        QTest::newRow("a dangling link") << "link";
    }
    void moveNeverReplaces() {
        QFETCH(QString, destination);
        QTemporaryDir dir;
        write(dir.filePath("from/x"), "x");
        const QString to = dir.filePath("to");
        if (destination == QLatin1String("folder"))
            QDir().mkpath(to);
        else if (destination == QLatin1String("file"))
            write(to, "keep");
        else
            QVERIFY(QFile::link(dir.filePath("nowhere"), to));
        const Status moved = FileOps::moveNoReplace(dir.filePath("from"), to);
        QVERIFY(!moved.ok());
        QVERIFY(moved.message().contains(to));
        QCOMPARE(read(dir.filePath("from/x")), QByteArray("x"));
        QVERIFY(FileOps::standsAt(to));
        QVERIFY(!QFileInfo::exists(to + "/x"));

        QVERIFY(FileOps::moveNoReplace(dir.filePath("from"), dir.filePath("fresh")).ok());
        QCOMPARE(read(dir.filePath("fresh/x")), QByteArray("x"));
    }

    // Removing never follows a link: what a link points at stays.
    void removeLeavesLinkTargets() {
        QTemporaryDir dir;
        write(dir.filePath("outside/keep"), "keep");
        write(dir.filePath("tree/sub/file"), "f");
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("tree/sub/link")));
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("toplink")));
        QVERIFY(FileOps::removeTree(dir.filePath("tree")).ok());
        QVERIFY(!FileOps::standsAt(dir.filePath("tree")));
        QVERIFY(FileOps::removeTree(dir.filePath("toplink")).ok());
        QVERIFY(!FileOps::standsAt(dir.filePath("toplink")));
        QCOMPARE(read(dir.filePath("outside/keep")), QByteArray("keep"));
        QVERIFY(!FileOps::removeTree(dir.filePath("never")).ok());
    }

    void makePathAndDropLast() {
        QTemporaryDir dir;
        QVERIFY(FileOps::makePath(dir.filePath("a/b/c")).ok());
        QVERIFY(FileOps::makePath(dir.filePath("a/b/c")).ok());
        QVERIFY(FileOps::isDirectory(dir.filePath("a/b/c")));
        write(dir.filePath("file"), "x");
        QVERIFY(!FileOps::makePath(dir.filePath("file/sub")).ok());

        QCOMPARE(FileOps::dropLast("/s/Kestrelgrove/current/farmctl.py", 2), QStringLiteral("/s/Kestrelgrove"));
        QCOMPARE(FileOps::dropLast("/a/b/", 1), QStringLiteral("/a"));
        QCOMPARE(FileOps::dropLast("/a", 1), QStringLiteral("/"));
    }
};

QTEST_GUILESS_MAIN(FileOpsTest)
#include "FileOpsTest.moc"
