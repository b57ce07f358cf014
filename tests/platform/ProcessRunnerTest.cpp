#include "platform/ProcessRunner.h"

#include <QTest>

using namespace tovrel;

class ProcessRunnerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsToTheEndWithMergedOutput() {
        ProcessRunner::Request request;
        request.program = "/bin/sh";
        request.arguments = {"-c", "echo out; echo err >&2; read line || echo no-input; echo \"$GREETING\"; exit 3"};
        request.environment.insert("GREETING", "hello");
        const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
        QVERIFY(finished.ok());
        QCOMPARE(finished->status, 3);
        QVERIFY(!finished->crashed);
        QVERIFY(!finished->ok());
        QCOMPARE(finished->output, QByteArray("out\nerr\nno-input\nhello\n"));
    }

    void killedBySignal() {
        ProcessRunner::Request request;
        request.program = "/bin/sh";
        request.arguments = {"-c", "kill -9 $$"};
        request.environment = QProcessEnvironment::systemEnvironment();
        const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
        QVERIFY(finished.ok());
        QVERIFY(finished->crashed);
        QVERIFY(!finished->ok());
    }

    // Only absolute paths start: nothing is looked up on a search path.
    void refusesWhatItCannotStart_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("relative") << "sh";
        QTest::newRow("missing") << "/no/such/program";
    }
    void refusesWhatItCannotStart() {
        QFETCH(QString, program);
        ProcessRunner::Request request;
        request.program = program;
        request.environment = QProcessEnvironment::systemEnvironment();
        const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
        QVERIFY(!finished.ok());
        QVERIFY(!finished.message().isEmpty());
        QVERIFY(!ProcessRunner::isExecutable(program));
    }
};

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "ProcessRunnerTest.moc"
