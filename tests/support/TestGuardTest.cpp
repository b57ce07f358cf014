#include "support/Patience.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <signal.h>
#include <sys/types.h>

// tovrel_test_guard, which every test command runs under: once the command
// has ended, however it ended, nothing it started runs on, and the command's
// end is told as it was. This test runs without the guard (its verdict must
// not pass through what it judges), so it ends what it started itself.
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
        // A guard that failed to end the sleeper leaves it to this test.
        const auto endSleeper = qScopeGuard([pid] {
            if (sleeping(pid))
                ::kill(pid_t(pid), SIGKILL);
        });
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

    // A QtTest program that checked nothing, every function of it skipped,
    // ends as skipped (77), with the reason; one that ran a function, or
    // failed one, ends as it ended. What it wrote comes through whole.
    void aProgramThatSkippedEverythingEndsSkipped_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("guardExit");
        const QString totals = QStringLiteral("Totals: %1 passed, %2 failed, %3 skipped, 0 blacklisted, 3ms\n");
        const QString init = QStringLiteral("PASS   : T::initTestCase()\n");
        const QString cleanup = QStringLiteral("PASS   : T::cleanupTestCase()\n");
        QTest::newRow("skipped in initTestCase")
            << QStringLiteral("SKIP   : T::initTestCase() needs a display\n") + totals.arg(0).arg(0).arg(1) << 0 << 77;
        QTest::newRow("every function skipped")
            << init + QStringLiteral("SKIP   : T::a() no network\nSKIP   : T::b(row) no network\n") + cleanup +
                   totals.arg(2).arg(0).arg(2)
            << 0 << 77;
        QTest::newRow("some functions skipped")
            << init + QStringLiteral("SKIP   : T::a() no network\nPASS   : T::b(row)\n") + cleanup +
                   totals.arg(3).arg(0).arg(1)
            << 0 << 0;
        QTest::newRow("a function expected to fail")
            << init + QStringLiteral("SKIP   : T::a() no network\nXFAIL  : T::b() known\n") + cleanup +
                   totals.arg(3).arg(0).arg(1)
            << 0 << 0;
        QTest::newRow("a failure beside skips")
            << init + QStringLiteral("SKIP   : T::a() no network\nFAIL!  : T::b() wrong\n") + cleanup +
                   totals.arg(2).arg(1).arg(1)
            << 1 << 1;
        QTest::newRow("skipped, then ended with an error")
            << QStringLiteral("SKIP   : T::initTestCase() needs a display\n") + totals.arg(0).arg(0).arg(1) << 3 << 3;
        QTest::newRow("no QtTest output") << QStringLiteral("SKIP   : not a test's line\n") << 0 << 0;
    }
    void aProgramThatSkippedEverythingEndsSkipped() {
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(int, guardExit);
        QProcess guard;
        QVERIFY(tovrel::test::startProgram(guard, QStringLiteral(TOVREL_TEST_GUARD_PATH),
                                           {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                            QStringLiteral("printf '%s' \"$0\"; exit %1").arg(exitCode), output}));
        QVERIFY(tovrel::test::ended(guard));
        QCOMPARE(guard.exitStatus(), QProcess::NormalExit);
        QCOMPARE(guard.exitCode(), guardExit);
        const QString said = QString::fromUtf8(guard.readAllStandardOutput());
        QVERIFY2(said.startsWith(output), qPrintable(said));
        if (guardExit == 77) {
            const QString reason = output.section(QStringLiteral("SKIP   : "), 1, 1).section(QLatin1Char('\n'), 0, 0);
            QCOMPARE(said.mid(output.size()).trimmed(),
                     QStringLiteral("skipped: every test function was skipped, the first for: ") + reason);
        } else {
            QCOMPARE(said, output);
        }
    }
};

QTEST_GUILESS_MAIN(TestGuardTest)
#include "TestGuardTest.moc"
