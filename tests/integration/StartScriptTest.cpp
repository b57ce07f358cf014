#include "support/FreePort.h"
#include "support/Patience.h"
#include "support/SourceTree.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

// scripts/start-app.sh in a terminal of its own (a pseudo-terminal), with the
// farm simulator standing in for the farm: Ctrl+C in that terminal, or the
// terminal closed, ends the app the way its Quit does, and the farm
// simulator stays up until the app is gone, so the control leases the app
// gives back on its way out still reach a farm. The app is held still for a
// moment after the signal, as a quit waiting on the farm's answers would be.
class StartScriptTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    static std::optional<qint64> childRunning(qint64 parent, const QString &programEnd) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
        if (!children.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty())
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
            if (cmdline.open(QIODevice::ReadOnly) &&
                QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0)).endsWith(programEnd))
                return pid.trimmed().toLongLong();
        }
        return std::nullopt;
    }

    // Running and not yet reaped by its parent.
    static bool alive(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const QByteArray state = text.mid(text.lastIndexOf(')') + 2, 1);
        return state != "Z" && state != "X";
    }

    // The app has taken up SIGTERM: from now on a signal quits it its own way.
    static bool catchesTermination(qint64 pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        return false;
    }

    static quint16 freePort() { return tovrel::test::freePort(); }

    QString tree(const QString &path) const { return tmp.filePath(QStringLiteral("tree/") + path); }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a display (run under scripts/xvfb-test.sh)");
        QVERIFY2(!tovrel::test::sourceDir().isEmpty(), tovrel::test::kNoSourceDir);
        QVERIFY(tmp.isValid());
        // The script starts the app and the farm simulator of the default
        // build beside it: a tree of its own, its scripts the source tree's
        // and its default build this build's programs, whichever folder this
        // build is in.
        QDir dir(tmp.path());
        for (const char *sub : {"tree/build/default/src/app", "tree/build/default/tools/farmsim"})
            QVERIFY(dir.mkpath(QString::fromLatin1(sub)));
        QVERIFY(QFile::link(tovrel::test::sourceDir() + QStringLiteral("/scripts"), tree(QStringLiteral("scripts"))));
        QVERIFY(QFile::link(QStringLiteral(TOVREL_APP_PATH), tree(QStringLiteral("build/default/src/app/tovrel"))));
        QVERIFY(QFile::link(QStringLiteral(FARMSIM_PATH), tree(QStringLiteral("build/default/tools/farmsim/farmsim"))));
    }

    void theFarmOutlivesTheAppsQuit_data() {
        QTest::addColumn<bool>("hangUp");
        QTest::newRow("Ctrl+C") << false;
        QTest::newRow("the terminal closed") << true;
    }
    void theFarmOutlivesTheAppsQuit() {
        QFETCH(bool, hangUp);
        const QString home = tmp.filePath(QString::fromLatin1(QTest::currentDataTag()));
        for (const char *sub : {"home", "state", "runtime"})
            QVERIFY(QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub)));
        QVERIFY(QFile::setPermissions(home + QStringLiteral("/runtime"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const quint16 port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/home/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TOVREL_FARM_URL"), QStringLiteral("http://127.0.0.1:%1/").arg(port));
        // A portal is named, so the script starts no portal simulator.
        env.insert(QStringLiteral("TOVREL_PORTAL_BASE"), QStringLiteral("https://127.0.0.1:9/"));
        env.insert(QStringLiteral("KESTRELGROVE_SUPABASE_URL"), QStringLiteral("https://127.0.0.1:9/"));
        env.insert(QStringLiteral("KESTRELGROVE_SUPABASE_ANON_KEY"), QStringLiteral("anon"));
        // Nor does the app look up the built-in release feed's host.
        env.insert(QStringLiteral("TOVREL_RELEASE_FEED_HOST"), QStringLiteral("127.0.0.1:9"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QList<QByteArray> envStrings;
        for (const QString &entry : env.toStringList())
            envStrings.append(entry.toLocal8Bit());
        std::vector<char *> envp;
        for (QByteArray &entry : envStrings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const QByteArray script = QFile::encodeName(tree(QStringLiteral("scripts/start-app.sh")));

        int terminal = -1;
        const pid_t shell = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        QVERIFY(shell >= 0);
        if (shell == 0) {
            char *argv[] = {const_cast<char *>(script.constData()), nullptr};
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
        QByteArray said;
        const auto drain = [&] {
            char bytes[4096];
            ssize_t n;
            while (terminal >= 0 && (n = ::read(terminal, bytes, sizeof bytes)) > 0)
                said.append(bytes, n);
        };
        bool reaped = false;
        const auto cleanUp = qScopeGuard([&] {
            if (terminal >= 0)
                ::close(terminal);
            if (!reaped) {
                ::kill(shell, SIGKILL);
                ::waitpid(shell, nullptr, 0);
            }
        });

        std::optional<qint64> app, farm;
        QTRY_VERIFY2_WITH_TIMEOUT((drain(), app = childRunning(shell, QStringLiteral("/src/app/tovrel")),
                                   farm = childRunning(shell, QStringLiteral("/farmsim")), app && farm),
                                  said.constData(), tovrel::test::kPatienceMs);
        QTRY_VERIFY2_WITH_TIMEOUT((drain(), catchesTermination(*app)), said.constData(), tovrel::test::kPatienceMs);

        ::kill(pid_t(*app), SIGSTOP);
        if (hangUp) {
            ::close(terminal);
            terminal = -1;
        } else {
            QCOMPARE(::write(terminal, "\x03", 1), ssize_t(1));
        }
        QTest::qWait(1000);
        drain();
        QVERIFY2(alive(*app), "the app ended before it could give its leases back");
        QVERIFY2(alive(*farm), "the farm simulator was stopped while the app was still quitting");

        ::kill(pid_t(*app), SIGCONT);
        // Asked again once more after it holds: the end is noted, not waited for twice.
        bool ended = false;
        QTRY_VERIFY2_WITH_TIMEOUT((drain(), ended = ended || ::waitpid(shell, nullptr, WNOHANG) == shell),
                                  said.constData(), tovrel::test::kPatienceMs);
        reaped = true;
        QVERIFY(!alive(*app));
        QVERIFY(!alive(*farm)); // and the script stopped the simulator once the app was gone
    }
};

QTEST_GUILESS_MAIN(StartScriptTest)
#include "StartScriptTest.moc"
