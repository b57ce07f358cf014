#include "support/Patience.h"

#include <QFile>
#include <QProcess>
#include <QTest>

// tovrel_test_guard, which every test command runs under: once the command
// has ended, however it ended, nothing it started runs on, and the command's
// end is told as it was.
class TestGuardTest : public QObject {
    Q_OBJECT

    // A sleeper of the command's, told apart from any other process by its
    // argument, should its number be taken again.
    static bool sleeping(qint64 pid) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(QByteArray("sleep\0" "86399", 11));
    }

private Q_SLOTS:
    void whatTheCommandLeftIsEnded_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<int>("exitCode");
        // Each prints its sleeper's number, then waits for a line to end.
        const QString sleeper = QStringLiteral("sleep 86399 </dev/null >/dev/null 2>&1 & echo $!; read -r _; ");
        QTest::newRow("ended by itself, its child left") << sleeper + QStringLiteral("exit 3") << false << 3;
        QTest::newRow("killed, its child's child left under a parent still running")
            << QStringLiteral("(sleep 86399 </dev/null >/dev/null 2>&1 & echo $!; wait) & read -r _; kill -KILL $$") << true
            << 0;
        QTest::newRow("aborted, its child left") << QStringLiteral("ulimit -c 0; ") + sleeper + QStringLiteral("kill -ABRT $$")
                                                 << true << 0;
    }
    void whatTheCommandLeftIsEnded() {
        QFETCH(QString, script);
        QFETCH(bool, crashed);
        QFETCH(int, exitCode);
        QProcess guard;
        QVERIFY(tovrel::test::startProgram(guard, QStringLiteral(TOVREL_TEST_GUARD_PATH),
                                           {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}));
        const qint64 pid = tovrel::test::nextLine(guard).value_or(QString()).toLongLong();
        QVERIFY(pid > 0);
        // Its number is told before it has become the sleeper.
        QTRY_VERIFY_WITH_TIMEOUT(sleeping(pid), tovrel::test::kPatienceMs);
        guard.write("\n");
        QVERIFY(tovrel::test::ended(guard));
        QCOMPARE(guard.exitStatus() == QProcess::CrashExit, crashed);
        if (!crashed)
            QCOMPARE(guard.exitCode(), exitCode);
        QVERIFY2(!sleeping(pid), "the sleeper the command started still runs");
        QVERIFY2(guard.readAllStandardError().contains("sleep 86399"), "the guard did not say what it ended");
    }
};

QTEST_GUILESS_MAIN(TestGuardTest)
#include "TestGuardTest.moc"
