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
// ./test.sh ends as ctest ended, and lists each test ctest counted skipped
// with the reason it gave, which ctest does not show.
//
// The real scripts run in a copy of the tree's top, with stand-ins for the
// installer and the start script, and for cmake and ctest, which write down
// how they were called.
class BuildScriptsTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    QString path(const QString &name) const { return tmp.filePath(name); }

    // Runs `script` of the copied tree; its exit status. What it printed
    // goes to `output`, when given.
    int run(const QString &script, QByteArray *output = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(path(QStringLiteral("tree")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/bin/bash"), {script});
        if (!test::ended(p))
            return -1;
        if (output)
            *output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // A test's record in ctest's JUnit results, as ctest writes it.
    static QByteArray testcase(const QByteArray &name, const QByteArray &status, const QByteArray &output) {
        QByteArray record = "\t<testcase name=\"" + name + "\" classname=\"" + name + "\" time=\"0.1\" status=\"" +
                            status + "\">\n";
        if (status == "notrun")
            record += "\t\t<skipped message=\"SKIP_RETURN_CODE=77\"/>\n";
        return record + "\t\t<properties/>\n\t\t<system-out>" + output + "</system-out>\n\t</testcase>\n";
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        QVERIFY2(!test::sourceDir().isEmpty(), test::kNoSourceDir);
        for (const char *file : {"run.sh", "test.sh", "scripts/configure.sh", "scripts/skipped-tests.sh"}) {
            const QString name = QString::fromLatin1(file);
            QVERIFY(QDir().mkpath(QFileInfo(path(QStringLiteral("tree/") + name)).path()));
            QVERIFY(QFile::copy(test::sourceDir() + QLatin1Char('/') + name, path(QStringLiteral("tree/") + name)));
        }
        const QString log = path(QStringLiteral("calls"));
        QVERIFY(test::writeScript(path(QStringLiteral("tree/scripts/setup.sh")), "exit 0"));
        QVERIFY(test::writeScript(path(QStringLiteral("tree/scripts/start-app.sh")), test::recordArguments(log)));
        QVERIFY(test::writeScript(path(QStringLiteral("bin/cmake")), test::recordArguments(log)));
    }

    void bothScriptsConfigureTheTreeAlike() {
        const QString log = path(QStringLiteral("calls"));
        QFile::remove(log);
        QVERIFY(test::writeScript(path(QStringLiteral("bin/ctest")), test::recordArguments(log)));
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

    // The reason is the last line a skipped test began "skipped: " (the
    // guard's), else its last line; tests that ran are not listed, whatever
    // they said.
    void testListsWhatWasSkippedAndWhy_data() {
        QTest::addColumn<QByteArray>("results"); // what ctest writes; none when empty
        QTest::addColumn<int>("ctestExit");
        QTest::addColumn<QStringList>("listed"); // the lines under the heading; no heading when empty
        const QByteArray passed = testcase("test_ran", "run", "PASS   : T::a()\nskipped: not this one\n");
        const QByteArray guarded = testcase(
            "test_guarded", "notrun",
            "SKIP   : T::initTestCase() no display &amp; no &lt;X&gt;\nskipped: every test function was skipped, "
            "the first for: T::initTestCase() no display &amp; no &lt;X&gt;\n");
        const QByteArray quiet = testcase("test_quiet", "notrun", "first\nlast words");
        const QByteArray failed = testcase("test_failed", "fail", "FAIL!  : T::b() wrong\n");
        const auto results = [](const QByteArray &cases) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"tovrel\" tests=\"3\">\n" + cases +
                   "</testsuite>\n";
        };
        QTest::newRow("green, one skipped by the guard")
            << results(passed + guarded) << 0
            << QStringList{"  test_guarded: every test function was skipped, the first for: T::initTestCase() no "
                           "display & no <X>"};
        QTest::newRow("a failure, one skipped without a reason line")
            << results(quiet + failed + passed) << 8 << QStringList{"  test_quiet: last words"};
        QTest::newRow("green, none skipped") << results(passed) << 0 << QStringList{};
        QTest::newRow("ended before any result") << QByteArray() << 8 << QStringList{};
    }
    void testListsWhatWasSkippedAndWhy() {
        QFETCH(QByteArray, results);
        QFETCH(int, ctestExit);
        QFETCH(QStringList, listed);
        // A ctest that writes these results where it is told to, and ends so.
        QByteArray ctest = "while [ $# -gt 0 ]; do [ \"$1\" = --output-junit ] && out=$2; shift; done\n";
        if (!results.isEmpty())
            ctest += "[ -n \"$out\" ] && cat > \"$out\" <<'END'\n" + results + "END\n";
        ctest += "exit " + QByteArray::number(ctestExit);
        QVERIFY(test::writeScript(path(QStringLiteral("bin/ctest")), ctest));
        QVERIFY(QDir().mkpath(path(QStringLiteral("tree/build/default/Testing"))));

        QByteArray output;
        QCOMPARE(run(QStringLiteral("test.sh"), &output), ctestExit);
        const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
        const qsizetype heading = lines.indexOf(QStringLiteral("Skipped tests, with the reason each gave:"));
        QCOMPARE(heading >= 0, !listed.isEmpty());
        if (heading >= 0)
            QCOMPARE(lines.mid(heading + 1, listed.size() + 1), listed + QStringList{QString()});
    }
};

QTEST_GUILESS_MAIN(BuildScriptsTest)
#include "BuildScriptsTest.moc"
