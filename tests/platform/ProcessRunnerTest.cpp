/*
 * Starts real child processes through ProcessRunner and checks what comes back: merged output,
 * exit status, killing signal or a refusal. Two answers are kept apart throughout: the Result
 * tells whether the child was started at all, and the ok() of the value inside it tells whether
 * that child ended well. The last test also shuts down the worker pools and the runner, which is
 * state shared by the process, so it reopens the runner before it ends.
 */
#include "core/Clock.h"
#include "platform/ProcessRunner.h"
#include "platform/WorkerPools.h"
#include "support/Patience.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QTest>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

using namespace tovrel;

class ProcessRunnerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsToTheEndWithMergedOutput() {
        ProcessRunner::Request request;
        request.program = "/bin/sh";
        // Each command shows one thing: both streams land in one output in order, `read` fails at
        // once because the child has no input to wait for, and GREETING comes from the request's
        // environment.
        request.arguments = {"-c", "echo out; echo err >&2; read line || echo no-input; echo \"$GREETING\"; exit 3"};
        request.environment.insert("GREETING", "hello");
        const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
        QVERIFY(finished.ok());
        QCOMPARE(finished->status, 3);
        QVERIFY(!finished->crashed);
        // Status 3 makes the run a failure although the Result is ok.
        QVERIFY(!finished->ok());
        QCOMPARE(finished->output, QByteArray("out\nerr\nno-input\nhello\n"));
    }

    void killedBySignal() {
        ProcessRunner::Request request;
        request.program = "/bin/sh";
        // `$$` is the shell's own process id, so the shell itself dies by the signal.
        request.arguments = {"-c", "kill -9 $$"};
        request.environment = QProcessEnvironment::systemEnvironment();
        const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
        QVERIFY(finished.ok());
        QVERIFY(finished->crashed);
        QVERIFY(!finished->ok());
    }

    // A streamed run hands over the merged output as it comes and ends with
    // the exit status; one still running at its deadline is killed.
    void streamsOutputUntilTheDeadline() {
        ProcessRunner::Request request;
        request.program = "/bin/sh";
        request.arguments = {"-c", "echo out; echo err >&2; exit 4"};
        QByteArray seen;
        // Where the chunks are cut is not fixed, so they are joined and only the whole is
        // compared.
        const Result<ProcessRunner::Streamed> ran =
            ProcessRunner::live().stream(request, 60'000, Clock::system(), [&](const QByteArray &chunk) { seen += chunk; });
        QVERIFY(ran.ok());
        QVERIFY(!ran->timedOut);
        QCOMPARE(ran->status, 4);
        QVERIFY(!ran->ok());
        QCOMPARE(seen, QByteArray("out\nerr\n"));

        // This clock is never moved on and the deadline is 0, so it is reached at the start and
        // the test does not wait for `sleep 600`.
        ManualClock clock;
        ProcessRunner::Request hung;
        hung.program = "/bin/sleep";
        hung.arguments = {"600"};
        const Result<ProcessRunner::Streamed> late =
            ProcessRunner::live().stream(hung, 0, clock, [](const QByteArray &) {});
        QVERIFY(late.ok());
        QVERIFY(late->timedOut);
        QVERIFY(!late->ok());

        // A relative name is refused by stream() as well: the Result itself fails, unlike a
        // timeout.
        request.program = "sh";
        QVERIFY(!ProcessRunner::live().stream(request, 1000, clock, [](const QByteArray &) {}).ok());
    }

    // A descriptor opened close-on-exec reaches a child only when the request
    // passes it, under its own number; the parent's stays close-on-exec.
    void passesOnlyTheDescriptorsItIsGiven() {
        QTemporaryDir dir;
        QFile file(dir.filePath("passed"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("from the parent");
        file.close();
        // The number must lie above the standard streams, which a child has in any case.
        const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd > STDERR_FILENO);
        ProcessRunner::Request request;
        request.program = "/bin/sh";
        // If the number is not open in the child, `cat` fails, its message is dropped and `closed`
        // is printed instead.
        request.arguments = {"-c", "cat /dev/fd/" + QString::number(fd) + " 2>/dev/null || echo closed"};
        const Result<ProcessRunner::Finished> unpassed = ProcessRunner::live().run(request);
        request.passedDescriptors = {fd};
        const Result<ProcessRunner::Finished> passed = ProcessRunner::live().run(request);
        // Read after both runs and before the close. The checks follow the close, because a
        // failing QVERIFY returns at once and would leave the descriptor open.
        const int flags = ::fcntl(fd, F_GETFD);
        ::close(fd);
        QVERIFY(unpassed.ok() && passed.ok());
        QCOMPARE(unpassed->output, QByteArray("closed\n"));
        QCOMPARE(passed->output, QByteArray("from the parent"));
        QVERIFY(flags & FD_CLOEXEC);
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

    // The application's end must not outlive its workers: a worker waiting on
    // a hung child returns because the child is killed, queued work never
    // starts, and a child started while closing down dies at once.
    void finishingEndsWorkersAndTheirChildren() {
        QTemporaryDir dir;
        const QString started = dir.filePath("started");
        // With one thread, the second job has to queue behind the hung first one.
        QThreadPool &pool = WorkerPools::make("test", 1);
        std::atomic<int> status{-1};
        std::atomic<bool> queuedRan{false};
        pool.start([&] {
            ProcessRunner::Request request;
            request.program = "/bin/sh";
            // `sh` becomes `$0` and the path `$1`. The file tells that the child runs, and `exec`
            // puts the sleep in the shell's place, so the kill ends the sleep itself.
            request.arguments = {"-c", "echo > \"$1\"; exec sleep 600", "sh", started};
            const Result<ProcessRunner::Finished> finished = ProcessRunner::live().run(request);
            status = finished && finished->crashed ? finished->status : -2;
        });
        pool.start([&] { queuedRan = true; });
        // Without this wait the pools could be finished before the first job had a child to kill.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), test::kPatienceMs);

        WorkerPools::finishAll();
        QCOMPARE(status.load(), 9); // SIGKILL
        QVERIFY(!queuedRan);
        QCOMPARE(pool.activeThreadCount(), 0);

        ProcessRunner::closeDown();
        ProcessRunner::Request late;
        late.program = "/bin/sleep";
        late.arguments = {"600"};
        const Result<ProcessRunner::Finished> lateRun = ProcessRunner::live().run(late);
        // Reopened before the checks, so that a failing one cannot leave the runner closed.
        ProcessRunner::reopen();
        QVERIFY(lateRun.ok());
        QVERIFY(lateRun->crashed);

        ProcessRunner::Request quick;
        quick.program = "/bin/true";
        const Result<ProcessRunner::Finished> afterReopen = ProcessRunner::live().run(quick);
        QVERIFY(afterReopen.ok());
        QVERIFY(afterReopen->ok());
    }
};

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "ProcessRunnerTest.moc"
