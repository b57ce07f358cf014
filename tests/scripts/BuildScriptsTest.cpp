#include "support/FakeProgram.h"
#include "support/Patience.h"
#include "support/SourceTree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;

// ./run.sh and ./test.sh build in one tree, build/default, and configure it
// exactly alike: configured each its own way (tests and warnings as errors
// off for the one, on for the other), each rebuilt the whole tree after the
// other, and ./run.sh dropped the test programs from it. ./run.sh builds the
// application and the two simulators it may start, ./test.sh everything.
//
// The real scripts run in a copy of the tree's top, with stand-ins for the
// installer and the start script, and for cmake and ctest, which write down
// how they were called.
class BuildScriptsTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    QString path(const QString &name) const { return tmp.filePath(name); }

    // Runs `script` of the copied tree; its exit status.
    int run(const QString &script) {
        QProcess p;
        p.setWorkingDirectory(path(QStringLiteral("tree")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/bin/bash"), {script});
        if (!test::ended(p))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        QVERIFY2(!test::sourceDir().isEmpty(), test::kNoSourceDir);
        for (const char *file : {"run.sh", "test.sh", "scripts/configure.sh"}) {
            const QString name = QString::fromLatin1(file);
            QVERIFY(QDir().mkpath(QFileInfo(path(QStringLiteral("tree/") + name)).path()));
            QVERIFY(QFile::copy(test::sourceDir() + QLatin1Char('/') + name, path(QStringLiteral("tree/") + name)));
        }
        const QString log = path(QStringLiteral("calls"));
        QVERIFY(test::writeScript(path(QStringLiteral("tree/scripts/setup.sh")), "exit 0"));
        QVERIFY(test::writeScript(path(QStringLiteral("tree/scripts/start-app.sh")), test::recordArguments(log)));
        QVERIFY(test::writeScript(path(QStringLiteral("bin/cmake")), test::recordArguments(log)));
        QVERIFY(test::writeScript(path(QStringLiteral("bin/ctest")), test::recordArguments(log)));
    }

    void bothScriptsConfigureTheTreeAlike() {
        const QString log = path(QStringLiteral("calls"));
        QFile::remove(log);
        QCOMPARE(run(QStringLiteral("run.sh")), 0);
        const qsizetype byRun = test::recordedRuns(log).size();
        QCOMPARE(run(QStringLiteral("test.sh")), 0);

        // Each call without the path it was called by.
        QList<QStringList> calls;
        for (const QStringList &call : test::recordedRuns(log))
            calls << QStringList{QFileInfo(call.value(0)).fileName()} + call.mid(1);
        const QList<QStringList> runCalls = calls.mid(0, byRun);
        const QList<QStringList> testCalls = calls.mid(byRun);
        QCOMPARE(runCalls.size(), 3);
        QCOMPARE(testCalls.size(), 3);

        // Configured alike, with the tests in and warnings as errors.
        const QStringList configure = runCalls.at(0);
        QCOMPARE(configure.mid(0, 3), (QStringList{"cmake", "--preset", "default"}));
        QCOMPARE(testCalls.at(0), configure);
        QVERIFY2(configure.contains(QStringLiteral("-DTOVREL_TESTS=ON")), qPrintable(configure.join(' ')));
        QVERIFY2(configure.contains(QStringLiteral("-DTOVREL_WERROR=ON")), qPrintable(configure.join(' ')));

        QCOMPARE(runCalls.at(1),
                 (QStringList{"cmake", "--build", "--preset", "default", "--target", "tovrel", "farmsim", "portalsim"}));
        QCOMPARE(runCalls.at(2).value(0), QStringLiteral("start-app.sh"));
        QCOMPARE(testCalls.at(1), (QStringList{"cmake", "--build", "--preset", "default", "--", "-k", "0"}));
        QCOMPARE(testCalls.at(2).mid(0, 3), (QStringList{"ctest", "--preset", "default"}));
    }
};

QTEST_GUILESS_MAIN(BuildScriptsTest)
#include "BuildScriptsTest.moc"
