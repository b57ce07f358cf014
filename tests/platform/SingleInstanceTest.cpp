#include "platform/SingleInstance.h"
#include "support/Fifo.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tovrel;

namespace {

constexpr char ack = '\x06';
constexpr char nak = '\x15';

// Runs `work` on a worker thread while this thread's event loop serves the
// running instance, and gives its result.
template <typename F>
auto offThread(F work) {
    auto future = QtConcurrent::run(std::move(work));
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.result();
}

// What a client that is not the app sends: the raw bytes, and the one byte
// answered (0 when none came).
char sendRaw(const QString &path, const QByteArray &bytes) {
    return offThread([path, bytes] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(test::kPatienceMs))
            return char(0);
        socket.write(bytes);
        socket.waitForBytesWritten(test::kPatienceMs);
        while (socket.bytesAvailable() < 1)
            if (!socket.waitForReadyRead(test::kPatienceMs))
                return char(0);
        char reply = 0;
        socket.getChar(&reply);
        return reply;
    });
}

// A local socket bound to `path`, not yet listening; -1 when that failed.
int boundSocket(const QString &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// A socket file left behind, as by an instance that crashed.
bool leaveStaleSocket(const QString &path) {
    const int fd = boundSocket(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool setMode(const QString &path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir; // 0700 and ours
    QString path() const { return dir.filePath(QStringLiteral("instance")); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The first start runs; every later start hands over what it was started
    // for and leaves: a URL, or the request to show the main window.
    void laterStartsHandOverToTheRunningOne() {
        SingleInstance running(path());
        QCOMPARE(running.start(QString()), SingleInstance::Start::run);
        QVERIFY(running.isListening());
        QSignalSpy urls(&running, &SingleInstance::urlReceived);
        QSignalSpy shows(&running, &SingleInstance::showRequested);

        const QString p = path();
        QCOMPARE(offThread([p] { return SingleInstance(p).start(QString()); }), SingleInstance::Start::handedOver);
        QTRY_COMPARE_WITH_TIMEOUT(shows.size(), 1, test::kPatienceMs);
        QCOMPARE(urls.size(), 0);

        const QString callback = QStringLiteral("TOVREL://auth/callback?code=c%20d&state=s\u00e9");
        QCOMPARE(offThread([p, callback] { return SingleInstance(p).start(callback); }),
                 SingleInstance::Start::handedOver);
        QTRY_COMPARE_WITH_TIMEOUT(urls.size(), 1, test::kPatienceMs);
        QCOMPARE(urls.first().first().toString(), callback);
        QCOMPARE(shows.size(), 1);
    }

    void aSocketLeftByACrashIsReplaced() {
        QTemporaryDir own;
        const QString p = own.filePath(QStringLiteral("instance"));
        QVERIFY(leaveStaleSocket(p));
        QCOMPARE(SingleInstance::handOver(p, QString(), 500), SingleInstance::Handover::nobody);
        SingleInstance running(p);
        QCOMPARE(running.start(QString()), SingleInstance::Start::run);
        QVERIFY(running.isListening());
        QCOMPARE(offThread([p] { return SingleInstance::handOver(p, QString()); }), SingleInstance::Handover::taken);
    }

    // The lock beside the socket lies in a folder of the user's: a FIFO at
    // its name (nothing writes to it) would hold the application's start for
    // good. The start goes on without the lock, at once.
    void aFifoAtTheLockNeverHoldsTheStart() {
        QTemporaryDir own;
        const QString p = own.filePath(QStringLiteral("instance"));
        QVERIFY(test::makeFifo(p + QStringLiteral(".lock")));
        SingleInstance::Start started = SingleInstance::Start::refused;
        QVERIFY2(test::returnsAtOnce(p + QStringLiteral(".lock"), [&] { started = SingleInstance(p).start(QString(), 500); }),
                 "the start waited on the FIFO");
        QCOMPARE(started, SingleInstance::Start::run);
    }

    void nobodyListeningMeansNotHandedOver() {
        QCOMPARE(SingleInstance::handOver(dir.filePath(QStringLiteral("none")), QStringLiteral("tovrel://auth/callback"), 200),
                 SingleInstance::Handover::nobody);
    }

    // The running instance takes a line only whole, of at most the limit,
    // without NUL and in UTF-8; what it refuses reaches nobody.
    void linesTheRunningInstanceRefuses_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<char>("reply");
        QTest::addColumn<QString>("delivered"); // empty: nothing
        const QByteArray prefix = "tovrel://auth/callback?code=";
        const QByteArray atLimit = prefix + QByteArray(SingleInstance::maxUrlBytes - prefix.size(), 'a');
        QTest::newRow("at the limit") << atLimit + '\n' << ack << QString::fromLatin1(atLimit);
        QTest::newRow("one byte over the limit") << atLimit + "b\n" << nak << QString();
        QTest::newRow("far over the limit, no line break yet") << QByteArray(3 * SingleInstance::maxUrlBytes, 'a') << nak
                                                                << QString();
        QTest::newRow("NUL") << prefix + QByteArray("a\0b\n", 4) << nak << QString();
        QTest::newRow("byte FF") << prefix + "\xff\n" << nak << QString();
        QTest::newRow("overlong slash") << prefix + "\xc0\xaf\n" << nak << QString();
        QTest::newRow("lone surrogate") << prefix + "\xed\xa0\x80\n" << nak << QString();
        QTest::newRow("cut sequence") << prefix + "\xc3\n" << nak << QString();
        QTest::newRow("UTF-8") << prefix + "\xc3\xa9\n" << ack << QString::fromUtf8(prefix + "\xc3\xa9");
        QTest::newRow("another scheme: taken, not passed on") << QByteArray("https://x\n") << ack << QString();
    }
    void linesTheRunningInstanceRefuses() {
        QFETCH(QByteArray, bytes);
        QFETCH(char, reply);
        QFETCH(QString, delivered);
        QTemporaryDir own;
        SingleInstance running(own.filePath(QStringLiteral("instance")));
        QCOMPARE(running.start(QString()), SingleInstance::Start::run);
        QSignalSpy urls(&running, &SingleInstance::urlReceived);
        QSignalSpy shows(&running, &SingleInstance::showRequested);
        QCOMPARE(sendRaw(own.filePath(QStringLiteral("instance")), bytes), reply);
        QTest::qWait(20);
        QCOMPARE(shows.size(), 0);
        if (delivered.isEmpty()) {
            QCOMPARE(urls.size(), 0);
        } else {
            QCOMPARE(urls.size(), 1);
            QCOMPARE(urls.first().first().toString(), delivered);
        }
    }

    // The socket is only used inside a folder nobody else may enter: nothing
    // is sent there, and no instance listens there.
    void aSharedFolderIsNotUsed() {
        QTemporaryDir shared;
        QVERIFY(setMode(shared.path(), 0755));
        const QString p = shared.filePath(QStringLiteral("instance"));
        SingleInstance running(p);
        QCOMPARE(running.start(QString()), SingleInstance::Start::run);
        QVERIFY(!running.isListening());
        QVERIFY(!QFile::exists(p));
        // A listener someone else put there gets nothing.
        QVERIFY(setMode(shared.path(), 0700));
        SingleInstance other(p);
        QCOMPARE(other.start(QString()), SingleInstance::Start::run);
        QVERIFY(setMode(shared.path(), 0777));
        QSignalSpy urls(&other, &SingleInstance::urlReceived);
        QCOMPARE(offThread([p] { return SingleInstance::handOver(p, QStringLiteral("tovrel://auth/callback?code=c")); }),
                 SingleInstance::Handover::unsafe);
        QTest::qWait(20);
        QCOMPARE(urls.size(), 0);
    }

    // A process of another user listening on the socket (possible for root,
    // or through a folder that was once open) must not receive a sign-in code.
    void aListenerOfAnotherUserGetsNothing() {
        if (::geteuid() != 0)
            QSKIP("needs root to listen as another user");
        QTemporaryDir own;
        const QString p = own.filePath(QStringLiteral("instance"));
        const int fd = boundSocket(p);
        QVERIFY(fd >= 0);
        // The listener's credentials are those it had when it began to listen.
        QCOMPARE(::seteuid(65534), 0);
        const int listening = ::listen(fd, 4);
        QCOMPARE(::seteuid(0), 0);
        QCOMPARE(listening, 0);

        QCOMPARE(SingleInstance::handOver(p, QStringLiteral("tovrel://auth/callback?code=secret"), 1000),
                 SingleInstance::Handover::unsafe);
        const int connection = ::accept(fd, nullptr, nullptr);
        QVERIFY(connection >= 0);
        char buffer[64];
        QCOMPARE(::read(connection, buffer, sizeof buffer), ssize_t(0)); // closed, nothing sent
        ::close(connection);
        ::close(fd);
    }

    void socketPathIsInAPrivateFolder_data() {
        QTest::addColumn<QString>("runtime"); // "<none>": no runtime location
        QTest::addColumn<int>("runtimeMode");
        QTest::addColumn<bool>("privateTovrelFolderThere"); // a "tovrel" folder of mode 0755 already exists in it
        QTest::addColumn<QString>("expected");               // relative to the test folder
        QTest::newRow("private runtime") << "run" << 0700 << false << "run/tovrel-instance";
        QTest::newRow("runtime readable by others") << "run" << 0755 << false << "run/tovrel/tovrel-instance";
        QTest::newRow("runtime writable by others") << "run" << 0777 << false << "cache/tovrel/tovrel-instance";
        QTest::newRow("open tovrel folder in the runtime") << "run" << 0755 << true << "cache/tovrel/tovrel-instance";
        QTest::newRow("no runtime") << "<none>" << 0 << false << "cache/tovrel/tovrel-instance";
        QTest::newRow("runtime is a link") << "link" << 0700 << false << "cache/tovrel/tovrel-instance";
    }
    void socketPathIsInAPrivateFolder() {
        QFETCH(QString, runtime);
        QFETCH(int, runtimeMode);
        QFETCH(bool, privateTovrelFolderThere);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("run"));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("run")), root.filePath(QStringLiteral("link"))));
        QVERIFY(setMode(root.filePath(QStringLiteral("run")), mode_t(runtimeMode ? runtimeMode : 0700)));
        if (privateTovrelFolderThere) {
            QVERIFY(QDir(root.path()).mkpath(QStringLiteral("run/tovrel")));
            QVERIFY(setMode(root.filePath(QStringLiteral("run/tovrel")), 0755));
        }
        const QString runtimePath = runtime == QLatin1String("<none>") ? QString() : root.filePath(runtime);
        const Result<QString> path = SingleInstance::pathIn(runtimePath, root.filePath(QStringLiteral("cache")));
        QVERIFY2(path.ok(), qPrintable(path.message()));
        QCOMPARE(*path, root.filePath(expected));
        QVERIFY(SingleInstance::isPrivateFolder(QFileInfo(*path).absolutePath()));
    }

    void noPrivateFolderIsAnError() {
        QTemporaryDir root;
        // Paths longer than a socket address can hold.
        const QString deep = root.filePath(QString(100, QLatin1Char('d')));
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(!SingleInstance::pathIn(deep, deep).ok());
        QVERIFY(setMode(root.path(), 0777));
        const Result<QString> shared = SingleInstance::pathIn(QString(), root.path());
        QVERIFY(!shared.ok());
        QVERIFY(shared.message().contains(root.path()));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
