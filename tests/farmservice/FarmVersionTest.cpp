/*
 * Drives the FarmVersion functions against fake python3 scripts and hand-written service files,
 * and compares the exact texts and statuses they return. The tests follow the layers of that code:
 * first the search for an interpreter and the run of a script, then the sorting of a status and
 * output into a result, then the readers that join the two, and last the daemon's version taken
 * from its service file and VERSION file. A test builds its files in its own FarmSandbox, whose
 * temporary folder goes when the test returns. The fake interpreters append their arguments to a
 * log there, so a test can also check what was started, how often and in which order. Tests that
 * change the process's PATH or current folder put it back before comparing, because a failed check
 * returns from the function at once.
 */
#include "FarmSandbox.h"

#include "farmservice/FarmVersion.h"
#include "platform/ProcessRunner.h"
#include "support/FakeProgram.h"
#include "support/Fifo.h"
#include "support/Patience.h"

#include <QLocalServer>
#include <QProcess>
#include <QTest>
#include <QtConcurrent>

#include <atomic>

using namespace tovrel;
using namespace tovrel::test;
using FarmVersion::ReadResult;
using FarmVersion::UpgradeResult;

// The macro specialises a Qt template, so it has to stand outside the namespaces and name the
// types in full. Without it the types could not be used as test data columns.
Q_DECLARE_METATYPE(tovrel::FarmVersion::ReadResult)
Q_DECLARE_METATYPE(tovrel::FarmVersion::UpgradeResult)

namespace tovrel::FarmVersion {
// QCOMPARE finds this by argument-dependent lookup, which is why it sits in the namespace of the
// type; a failed comparison then prints the kind and text. Both values go into one arg call, so a
// %1 inside the text is not taken for a placeholder. The caller frees the returned array.
char *toString(const ReadResult &r) {
    return QTest::toString(QStringLiteral("ReadResult(%1, %2)").arg(QString::number(int(r.kind)), r.text));
}
char *toString(const UpgradeResult &r) {
    return QTest::toString(QStringLiteral("UpgradeResult(%1, %2)").arg(QString::number(int(r.kind)), r.text.value_or("<none>")));
}
} // namespace tovrel::FarmVersion

namespace {

// Every reading moves time on by a tenth of a second, so a probe that never
// ends meets its deadline after a hundred readings instead of ten seconds.
class SteppingClock final : public Clock {
public:
    // The step is added before the value is returned, so the first reading is 100 and the second
    // 200. A ten second limit is therefore used up by how often the clock is read, not by time
    // that passes.
    qint64 monotonicMs() const override { return m_now += 100; }
    double epochSeconds() const override { return 0; }

private:
    // Mutable because the interface makes reading the clock const, and atomic so that readings
    // from several threads would each still move it on.
    mutable std::atomic<qint64> m_now{0};
};

// A fake python3 in `folder`. "-V" runs `probe`; any other run records its
// arguments and PATH, prints `answer` exactly and exits with `status`.
QString writePython(const QString &folder, const QByteArray &probe, const QString &log, const QString &answer = {},
                    int status = 0) {
    // The probe text has to end the shell itself, by exit or exec. If it ran on past the fi, the
    // probe would be logged as a run of the script. PATH goes to a second file, log + ".path", so
    // that the argument log keeps the form recordedRuns expects.
    const QString path = folder + "/python3";
    writeScript(path, "if [ \"$1\" = -V ]; then\n" + probe + "\nfi\n" + recordArguments(log) + "\nprintf '%s\\n' \"$PATH\" >> " +
                          shellQuote(log + ".path") + "\n" + printExactly(answer) + "\nexit " + QByteArray::number(status));
    return path;
}

// A probe body that prints the text and leaves with the status, so control does not reach the
// recording part of the script written by writePython.
QByteArray says(const QString &text, int status = 0) { return printExactly(text) + "\nexit " + QByteArray::number(status); }

// Starts from this process's environment and replaces PATH alone, so other variables stay as they
// are for the child.
QProcessEnvironment withPath(const QString &path) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", path);
    return env;
}

// The opening of the message given when no interpreter is accepted. The trailing space matters, as
// the records of the candidates follow it directly.
const QString tooOld = QStringLiteral("Cannot run farmctl: Python >= 3.12 is required. ");

} // namespace

// Qt Test runs the private slots as tests and calls a slot once for each row of the slot with the
// same name plus _data. Data slots hold paths as placeholders, since the sandbox that supplies the
// real ones is made only when the row runs.
class FarmVersionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row puts one fake python3 per folder on PATH, in order; `accepted`
    // is the folder whose interpreter runs the script, or -1 with `output`.
    void interpreterSearch_data() {
        QTest::addColumn<QList<QByteArray>>("probes");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QString>("output"); // %1, %2: the candidates' paths

        QTest::newRow("3.11.9 refused") << QList<QByteArray>{says("Python 3.11.9\n")} << -1
                                        << tooOld + "%1: Python 3.11.9";
        QTest::newRow("3.12.0") << QList<QByteArray>{says("Python 3.12.0\n")} << 0 << "";
        QTest::newRow("3.13.0rc1") << QList<QByteArray>{says("Python 3.13.0rc1\n")} << 0 << "";
        QTest::newRow("3.12.1+") << QList<QByteArray>{says("Python 3.12.1+\n")} << 0 << "";
        // A carriage return before the line break must not spoil the version, and a version with
        // just two numbers is enough.
        QTest::newRow("4.0") << QList<QByteArray>{says("Python 4.0\r\n")} << 0 << "";
        QTest::newRow("no final line break") << QList<QByteArray>{says("Python 3.12.4")} << 0 << "";
        // The first write ends in "Python 3.1", which taken alone would be refused as older than
        // 3.12. The row passes only if the rest, "2.2", is waited for and joined to it.
        QTest::newRow("line split across reads")
            << QList<QByteArray>{"printf 'Python 3.1'; /bin/sleep 0.3; printf '2.2\\n'; exit 0"} << 0 << "";
        // The version has to open its line. The refused line is still quoted in the message, so
        // the user sees what the candidate said.
        QTest::newRow("text before the version on its line")
            << QList<QByteArray>{says("Found Python 3.12.0\n")} << -1 << tooOld + "%1: Found Python 3.12.0";
        // The exit status counts as well as the text: a sufficient version is refused when the
        // probe fails.
        QTest::newRow("good version, exit 1") << QList<QByteArray>{says("Python 3.12.0\n", 1)} << -1
                                              << tooOld + "%1: Python 3.12.0";
        QTest::newRow("silent") << QList<QByteArray>{says("")} << -1 << tooOld + "%1: no version returned";
        // The 600 letters are cut to 512, so the version line behind them does not show up in the
        // message. Status 1 forces the refusal that makes the message visible.
        QTest::newRow("chatty output kept to 512 characters")
            << QList<QByteArray>{says(QString(600, 'x') + "\nPython 3.12.0\n", 1)} << -1 << tooOld + "%1: " + QString(512, 'x');
        // One letter with its two marks is three UTF-16 units, so 512 characters are 1536 units
        // here. A cut that counted units would stop after 170 letters and two units of the next.
        QTest::newRow("chatty Myanmar output kept to 512 characters, each letter with its marks")
            << QList<QByteArray>{says(QStringLiteral("\u1000\u102D\u102F").repeated(600) + "\nPython 3.12.0\n", 1)} << -1
            << tooOld + "%1: " + QStringLiteral("\u1000\u102D\u102F").repeated(512);
        // Text on earlier lines does not hide a version that starts a later line.
        QTest::newRow("version after long output") << QList<QByteArray>{says(QString(300, 'x') + "\nPython 3.12.0\n")} << 0 << "";
        // With exec the sleep takes the place of the shell, so killing the child ends the sleep
        // too. The search must then go on to the second folder instead of giving up.
        QTest::newRow("hung interpreter is killed, next one runs")
            << QList<QByteArray>{"exec /bin/sleep 600", says("Python 3.12.0\n")} << 1 << "";
        // Refusals are listed in search order with "; " between them, and a timeout has its own
        // wording in place of the probe's output.
        QTest::newRow("records joined")
            << QList<QByteArray>{says("Python 3.11.9\n"), "exec /bin/sleep 600"} << -1
            << tooOld + "%1: Python 3.11.9; %2: Python version probe timed out after 10 seconds";
    }
    void interpreterSearch() {
        QFETCH(QList<QByteArray>, probes);
        QFETCH(int, accepted);
        QFETCH(QString, output);
        FarmSandbox box;
        const QString log = box.path("python.log");
        QStringList folders, pythons;
        for (int i = 0; i < probes.size(); ++i) {
            folders.append(box.path("py" + QString::number(i)));
            // The answer ends in two line breaks, while the comparison below expects none: the
            // output of the script comes back trimmed.
            pythons.append(writePython(folders.last(), probes.at(i), log, "{\"version\": \"1.2.3\"}\n\n"));
        }
        // The limits hold a plain pointer to the clock, so the clock is declared first and
        // outlives the run.
        SteppingClock clock;
        FarmVersion::ProbeLimits limits;
        limits.clock = &clock;
        const std::optional<FarmVersion::Outcome> outcome =
            FarmVersion::run("/farm/farmctl.py", {"version", "--json"}, withPath(folders.join(':')), {}, limits);
        QVERIFY(outcome);
        if (accepted < 0) {
            // Each arg call fills the lowest numbered placeholder left. With two candidates the
            // first path replaces %1 and the second %2, which matches the search order.
            QString expected = output;
            for (const QString &python : pythons)
                expected = expected.arg(python);
            QCOMPARE(outcome->output, expected);
            QCOMPARE(outcome->status, -1);
            QVERIFY(!outcome->ok);
            // The status -1 is not an exit status of the script: the empty log shows that no
            // candidate got as far as running it.
            QVERIFY(recordedRuns(log).isEmpty());
            return;
        }
        QCOMPARE(outcome->output, QStringLiteral("{\"version\": \"1.2.3\"}"));
        QVERIFY(outcome->ok);
        // The log holds exactly one run, and its first word is the interpreter's full path. This
        // proves which candidate was taken, and that the probe was not logged as a run.
        QCOMPARE(recordedRuns(log), (QList<QStringList>{{pythons.at(accepted), "/farm/farmctl.py", "version", "--json"}}));
        // The script sees the interpreter's folder first, then the search list.
        QCOMPARE(FarmSandbox::readFile(log + ".path").trimmed(),
                 (folders.at(accepted) + ':' + folders.join(':')).toUtf8());
    }

    // The same folder is given three times on PATH, plain, with a trailing slash and through "..",
    // and once more as an extra folder. The probe records its own call here, so one logged run
    // means one probe. The message uses the first spelling.
    void eachFolderIsProbedOnce() {
        FarmSandbox box;
        const QString log = box.path("python.log");
        const QString old = box.path("old");
        writePython(old, recordArguments(log) + "\n" + says("Python 3.11.0\n"), log);
        const std::optional<FarmVersion::Outcome> outcome =
            FarmVersion::run("/f.py", {}, withPath(old + ':' + old + "/:" + old + "/../old"), {old});
        QVERIFY(outcome);
        QCOMPARE(outcome->output, tooOld + old + "/python3: Python 3.11.0");
        QCOMPARE(recordedRuns(log).size(), 1);
    }

    // An empty PATH entry stands for the current folder.
    void emptyEntrySearchesTheCurrentFolder() {
        FarmSandbox box;
        const QString log = box.path("python.log");
        // The current folder belongs to the whole process, so it is restored right after the run
        // and before the first check that could leave the function. The recorded interpreter is
        // the full path in that folder, not a relative name.
        const QString here = box.path("here");
        const QString python = writePython(here, says("Python 3.12.3\n"), log, "ok");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(here));
        const std::optional<FarmVersion::Outcome> outcome =
            FarmVersion::run("/f.py", {"doctor"}, withPath(box.path("nothing") + "::" + box.path("nothing2")), {});
        QDir::setCurrent(before);
        QVERIFY(outcome);
        QCOMPARE(outcome->output, QStringLiteral("ok"));
        QCOMPARE(recordedRuns(log), (QList<QStringList>{{python, "/f.py", "doctor"}}));
    }

    void noInterpreterAnywhere() {
        FarmSandbox box;
        // None of these folders is created. The message lists where the search went: the PATH
        // entries first, then the extra folders, joined with colons.
        const QString a = box.path("a"), b = box.path("b");
        const std::optional<FarmVersion::Outcome> outcome =
            FarmVersion::run("/f.py", {}, withPath(a + ':' + b), {box.path("x"), box.path("y")});
        QVERIFY(outcome);
        QCOMPARE(outcome->output, tooOld + "No executable python3 found in " + a + ':' + b + ':' + box.path("x") + ':' + box.path("y"));
        QCOMPARE(outcome->status, -1);

        // Without PATH the default search path is listed before the extra folders.
        for (const char *folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
            if (ProcessRunner::isExecutable(QString::fromLatin1(folder) + "/python3"))
                QSKIP("this machine has a python3 on the default search path");
        // The variable is removed, not emptied, since an empty PATH would be a different case. The
        // skip above is needed because a real python3 in a default folder would be found and run.
        QProcessEnvironment noPath = QProcessEnvironment::systemEnvironment();
        noPath.remove("PATH");
        const std::optional<FarmVersion::Outcome> defaulted = FarmVersion::run("/f.py", {}, noPath, {box.path("x")});
        QCOMPARE(defaulted->output, tooOld + "No executable python3 found in /usr/bin:/bin:/usr/sbin:/sbin:" + box.path("x"));
    }

    // The script's output is decoded leniently and trimmed; its status kept.
    void scriptOutcome() {
        FarmSandbox box;
        const QString folder = box.path("py");
        // The byte 377 octal is never valid in UTF-8 and comes back as one replacement character.
        // The spaces, tab and line breaks around the text are trimmed, and status 2 is kept while
        // the outcome is not ok.
        writeScript(folder + "/python3",
                    "if [ \"$1\" = -V ]; then echo 'Python 3.12.0'; exit 0; fi\nprintf '  \\n\\tbad \\377 byte\\n\\n'; exit 2");
        const std::optional<FarmVersion::Outcome> outcome = FarmVersion::run("/f.py", {}, withPath(folder), {});
        QVERIFY(outcome);
        QCOMPARE(outcome->output, QStringLiteral("bad \uFFFD byte"));
        QCOMPARE(outcome->status, 2);
        QVERIFY(!outcome->ok);
    }

    // Quitting kills a hung script: the worker waiting on it returns.
    void hungScriptIsKilledAtQuit() {
        FarmSandbox box;
        const QString folder = box.path("py");
        const QString started = box.path("started");
        // The marker file is touched after the -V branch, so its presence means the script itself
        // is running and not the probe. Touch and sleep are called by full path because PATH holds
        // just the fake interpreter's folder.
        writeScript(folder + "/python3", "if [ \"$1\" = -V ]; then echo 'Python 3.12.0'; exit 0; fi\n/usr/bin/touch " +
                                             shellQuote(started) + "\nexec /bin/sleep 600");
        // The environment is copied into the lambda, as it runs on another thread.
        QFuture<std::optional<FarmVersion::Outcome>> running =
            QtConcurrent::run([env = withPath(folder)] { return FarmVersion::run("/f.py", {}, env, {}); });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), test::kPatienceMs);
        // The worker registers the child just after it started: kill until it returns.
        QTRY_VERIFY_WITH_TIMEOUT((ProcessRunner::killRunning(), running.isFinished()), test::kPatienceMs);
        const std::optional<FarmVersion::Outcome> outcome = running.result();
        QVERIFY(outcome);
        QVERIFY(!outcome->ok);
    }

    void classify_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<ReadResult>("expected");
        const QString notJson = QStringLiteral("farmctl exited 0 but did not answer the JSON `version` returns: ");
        QTest::newRow("version") << 0 << R"({"version": "1.4.2"})" << ReadResult::value("1.4.2");
        // An empty version counts as none, and farm_version is used instead; the next row shows
        // the same for a version that is not a string.
        QTest::newRow("empty version, farm_version") << 0 << R"({"version": "", "farm_version": "2.0.1"})"
                                                     << ReadResult::value("2.0.1");
        QTest::newRow("version not a string") << 0 << R"({"version": 3, "farm_version": "2.0.1"})" << ReadResult::value("2.0.1");
        // An object without a version is still a proper answer, so the result is unknown and not
        // an error. The layout, when there is one, is added to the text.
        QTest::newRow("layout only") << 0 << R"({"layout": "flat"})"
                                     << ReadResult::unknown("the farm reported no version (flat layout)");
        QTest::newRow("empty object") << 0 << "{}" << ReadResult::unknown("the farm reported no version");
        QTest::newRow("plain text") << 0 << "hello" << ReadResult::error(notJson + "hello");
        QTest::newRow("a list") << 0 << "[1]" << ReadResult::error(notJson + "[1]");
        // The whole output has to be one JSON object. A good object with text after it is refused,
        // and the version in it is not used.
        QTest::newRow("text after the object") << 0 << R"({"version": "1.0.0"} done)"
                                               << ReadResult::error(notJson + R"({"version": "1.0.0"} done)");
        QTest::newRow("long text cut to 400") << 0 << QString(500, 'y') << ReadResult::error(notJson + QString(400, 'y'));
        // The accented letter is an e followed by a combining mark, so 399 letters and this one
        // make 400 characters in 401 units. The cut keeps the mark and drops the three letters
        // after it.
        QTest::newRow("cut keeps whole characters") << 1 << QString(399, 'a') + "e\u0301zzz"
                                                    << ReadResult::error("farmctl exited 1: " + QString(399, 'a') + "e\u0301");
        // An argument parser that does not know the command exits with 2 and names it as an
        // invalid choice. Both signs are needed, as the next row has status 2 with other text and
        // stays an error.
        QTest::newRow("no such command") << 2 << "usage: farmctl\nfarmctl: error: argument cmd: invalid choice: 'version' (choose from 'doctor')"
                                         << ReadResult::commandAbsent();
        QTest::newRow("status 2, other text") << 2 << "bad flag" << ReadResult::error("farmctl exited 2: bad flag");
        // A status other than 0 decides before the output is parsed, so the version inside is
        // ignored.
        QTest::newRow("status 1 with JSON") << 1 << R"({"version": "1"})" << ReadResult::error(R"(farmctl exited 1: {"version": "1"})");
        // This is the outcome run gives when no interpreter is accepted. Its message passes
        // through whole, so the user learns why nothing ran.
        QTest::newRow("no interpreter") << -1 << tooOld + "No executable python3 found in /x"
                                        << ReadResult::error("farmctl exited -1: " + tooOld + "No executable python3 found in /x");
    }
    void classify() {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(ReadResult, expected);
        QCOMPARE(FarmVersion::classify(status, output, "version"), expected);
    }

    void upgradeClassify_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<UpgradeResult>("expected");
        QTest::newRow("ok true") << 0 << R"({"ok": true, "from": "1.0.0"})" << UpgradeResult::ok(R"({"ok": true, "from": "1.0.0"})");
        // Only the JSON value true counts as success; the text "true" and the number 1 are
        // refusals. A refusal keeps the full output, and with it any reason the farm gave.
        QTest::newRow("ok as text") << 0 << R"({"ok": "true"})" << UpgradeResult::refused(R"({"ok": "true"})");
        QTest::newRow("ok as number") << 0 << R"({"ok": 1})" << UpgradeResult::refused(R"({"ok": 1})");
        QTest::newRow("ok false") << 0 << R"({"ok": false, "reason": "dirty"})" << UpgradeResult::refused(R"({"ok": false, "reason": "dirty"})");
        QTest::newRow("not JSON") << 0 << "done"
                                  << UpgradeResult::error("farmctl exited 0 but did not answer the JSON `upgrade` returns: done");
        QTest::newRow("no such command") << 2 << "invalid choice: 'upgrade'" << UpgradeResult::commandAbsent();
        // The invalid choice has to name the command that was asked for. Here the complaint is
        // about version while upgrade was run, so it is an ordinary error.
        QTest::newRow("status 2, other text") << 2 << "invalid choice: 'version'" << UpgradeResult::error("farmctl exited 2: invalid choice: 'version'");
        QTest::newRow("status 5") << 5 << R"({"ok": true})" << UpgradeResult::error(R"(farmctl exited 5: {"ok": true})");
    }
    void upgradeClassify() {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(UpgradeResult, expected);
        QCOMPARE(FarmVersion::upgradeClassify(status, output, "upgrade"), expected);
    }

    // The readers run the script with their own commands under this process's
    // environment.
    void readersRunTheirCommands() {
        FarmSandbox box;
        const QString log = box.path("python.log");
        const QString folder = box.path("py");
        // In the script $1 is the farm script, so the command and its flag are $2 and $3. Each
        // reader gets an answer only for its own pair; with a wrong flag it would get empty
        // output.
        writeScript(folder + "/python3", "if [ \"$1\" = -V ]; then echo 'Python 3.12.0'; exit 0; fi\n" + recordArguments(log) +
                                             "\ncase \"$2 $3\" in\n"
                                             "'version --json') echo '{\"version\": \"1.2.3\"}';;\n"
                                             "'upgrade --help') echo 'usage: farmctl upgrade';;\n"
                                             "'upgrade --json') echo '{\"ok\": true}';;\n"
                                             "esac");
        const QByteArray path = qgetenv("PATH");
        // The readers take no environment argument, so PATH is changed for the whole process. All
        // three calls are made before it is restored, and the comparisons wait until after that.
        qputenv("PATH", folder.toUtf8());
        const ReadResult version = FarmVersion::read("/farm/farmctl.py");
        const FarmVersion::CommandAvailability available = FarmVersion::upgradeAvailability("/farm/farmctl.py");
        const UpgradeResult upgraded = FarmVersion::upgrade("/farm/farmctl.py");
        qputenv("PATH", path);
        QCOMPARE(version, ReadResult::value("1.2.3"));
        QCOMPARE(available, FarmVersion::CommandAvailability::available());
        QCOMPARE(upgraded, UpgradeResult::ok(R"({"ok": true})"));
        const QString python = folder + "/python3";
        QCOMPARE(recordedRuns(log), (QList<QStringList>{{python, "/farm/farmctl.py", "version", "--json"},
                                                        {python, "/farm/farmctl.py", "upgrade", "--help"},
                                                        {python, "/farm/farmctl.py", "upgrade", "--json"}}));
    }

    void upgradeAvailabilityAnswers() {
        FarmSandbox box;
        const QString folder = box.path("py");
        const QByteArray path = qgetenv("PATH");
        // Rewrites the fake interpreter with a new reply, asks once and restores PATH before
        // returning, so a failed comparison cannot leave the changed PATH behind.
        const auto availability = [&](const QByteArray &script) {
            writeScript(folder + "/python3", "if [ \"$1\" = -V ]; then echo 'Python 3.12.0'; exit 0; fi\n" + script);
            qputenv("PATH", folder.toUtf8());
            const FarmVersion::CommandAvailability result = FarmVersion::upgradeAvailability("/f.py");
            qputenv("PATH", path);
            return result;
        };
        QCOMPARE(availability("echo \"farmctl: error: invalid choice: 'upgrade'\"; exit 2"),
                 FarmVersion::CommandAvailability::commandAbsent());
        QCOMPARE(availability("echo 'Traceback'; exit 1"),
                 FarmVersion::CommandAvailability::error("farmctl upgrade --help exited 1: Traceback"));
    }

    // FARM_DIR from the daemon's service file, then its VERSION file. Rows
    // name the service file's form: a systemd unit, or a launchd property
    // list written as XML or (through plistutil) in binary.
    void daemonVersion_data() {
        QTest::addColumn<QString>("form");    // "unit", "xml", "bin"
        QTest::addColumn<QByteArray>("agent"); // %DIR% stands for the farm folder
        QTest::addColumn<QByteArray>("version"); // the VERSION file; "<dir>" for a folder, "<none>" for none
        QTest::addColumn<ReadResult>("expected"); // %DIR%, %AGENT% as above

        const QByteArray unit = "[Unit]\nDescription=farm\n\n[Service]\nExecStart=/usr/bin/python3 farmd.py\nEnvironment=FARM_DIR=%DIR% OTHER=1\n";
        const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>Label</key><string>io.quorvane.kestrelgrove.farmd</string>"
                                 "<key>EnvironmentVariables</key><dict><key>FARM_DIR</key><string>%DIR%</string></dict>"
                                 "</dict></plist>\n";
        // The two results differ in kind: a service file that cannot be parsed is an error, while
        // one that parses but names no farm folder is unknown.
        const ReadResult unreadable = ReadResult::error("farmd LaunchAgent is not a readable property list: %AGENT%");
        const ReadResult noFarmDir = ReadResult::unknown("farmd's plist carries no FARM_DIR — an older installer wrote it");

        QTest::newRow("unit") << "unit" << unit << QByteArray("1.4.2\n") << ReadResult::value("1.4.2");
        QTest::newRow("xml plist") << "xml" << plist << QByteArray("1.4.2") << ReadResult::value("1.4.2");
        QTest::newRow("binary plist") << "bin" << plist << QByteArray(" 3.0.1 \n") << ReadResult::value("3.0.1");
        // The quotes enclose the whole assignment, name included, and a backslash at the end of
        // the line joins the next one to it.
        QTest::newRow("quoted assignment, continued line")
            << "unit" << QByteArray("[Service]\nEnvironment=\"FARM_DIR=%DIR%\" \\\n  A=\"b c\"\n") << QByteArray("1.2") << ReadResult::value("1.2");
        // The first value points to a folder with no farm, so taking it would not give 1.2.
        QTest::newRow("later assignment wins") << "unit" << QByteArray("[Service]\nEnvironment=FARM_DIR=/nowhere\nEnvironment=FARM_DIR=%DIR%\n")
                                               << QByteArray("1.2") << ReadResult::value("1.2");
        QTest::newRow("FARM_DIR in another section") << "unit" << QByteArray("[Install]\nEnvironment=FARM_DIR=%DIR%\n")
                                                     << QByteArray("1.2") << noFarmDir;
        QTest::newRow("empty FARM_DIR") << "unit" << QByteArray("[Service]\nEnvironment=FARM_DIR=\n") << QByteArray("1.2") << noFarmDir;
        QTest::newRow("plist without environment") << "xml" << QByteArray("<plist version=\"1.0\"><dict><key>Label</key><string>x</string></dict></plist>")
                                                    << QByteArray("1.2") << noFarmDir;
        QTest::newRow("plist environment not a dict")
            << "xml" << QByteArray("<plist version=\"1.0\"><dict><key>EnvironmentVariables</key><string>%DIR%</string></dict></plist>")
            << QByteArray("1.2") << noFarmDir;
        QTest::newRow("unit that does not parse") << "unit" << QByteArray("[Service]\nthis is not a unit\n") << QByteArray("1.2") << unreadable;
        QTest::newRow("unit with an open quote") << "unit" << QByteArray("[Service]\nEnvironment=\"FARM_DIR=%DIR%\n") << QByteArray("1.2") << unreadable;
        QTest::newRow("unit not UTF-8") << "unit" << QByteArray("[Service]\nEnvironment=FARM_DIR=\xff\n") << QByteArray("1.2") << unreadable;
        QTest::newRow("plist whose root is a list") << "xml" << QByteArray("<plist version=\"1.0\"><array><string>x</string></array></plist>")
                                                    << QByteArray("1.2") << unreadable;
        QTest::newRow("plist that is not a plist") << "xml" << QByteArray("FARM_DIR=%DIR%") << QByteArray("1.2") << unreadable;
        // The length 6 keeps the NUL, which a plain string literal would lose. The placeholder
        // inside is filled later, so the path in the file ends in a NUL, and the whole list is
        // then unreadable.
        QTest::newRow("plist with a NUL in FARM_DIR")
            << "xml" << QByteArray(plist).replace("%DIR%", QByteArray("%DIR%\0", 6)) << QByteArray("1.2") << unreadable;
        QTest::newRow("no VERSION") << "unit" << unit << QByteArray("<none>")
                                    << ReadResult::unknown("the daemon's payload at %DIR% carries no VERSION file");
        QTest::newRow("VERSION is a folder") << "unit" << unit << QByteArray("<dir>")
                                             << ReadResult::unknown("the daemon's payload at %DIR% carries no VERSION file");
        // The byte c3 opens a two-byte sequence, but 28 cannot continue it. VERSION is decoded
        // strictly, unlike the output of a script, where a bad byte is replaced.
        QTest::newRow("VERSION not UTF-8") << "unit" << unit << QByteArray("1.\xc3\x28")
                                           << ReadResult::error("the daemon's VERSION exists but could not be read: %DIR%/VERSION");
        // The check on the version is loose: digits and dots are enough, even two dots in a row,
        // and the next row shows digits of another script. A lone 7 without a dot is not accepted.
        QTest::newRow("two dots") << "unit" << unit << QByteArray("2..3") << ReadResult::value("2..3");
        QTest::newRow("other numerals") << "unit" << unit << QByteArray("\xd9\xa1.\xd9\xa2") << ReadResult::value("\u0661.\u0662");
        QTest::newRow("one number") << "unit" << unit << QByteArray("7\n")
                                    << ReadResult::unknown("VERSION at %DIR% does not hold a version: 7");
        QTest::newRow("letter in front") << "unit" << unit << QByteArray("v1.2")
                                         << ReadResult::unknown("VERSION at %DIR% does not hold a version: v1.2");
        QTest::newRow("long text cut to 64") << "unit" << unit << QByteArray(100, 'z')
                                             << ReadResult::unknown("VERSION at %DIR% does not hold a version: " + QString(64, 'z'));
    }
    void daemonVersion() {
        QFETCH(QString, form);
        QFETCH(QByteArray, agent);
        QFETCH(QByteArray, version);
        QFETCH(ReadResult, expected);
        FarmSandbox box;
        const QString dir = box.path("farmdir");
        QDir().mkpath(dir);
        // The two markers stand for states that bytes cannot express: a folder in place of the
        // file, and no file at all.
        if (version == "<dir>")
            QDir().mkpath(dir + "/VERSION");
        else if (version != "<none>")
            FarmSandbox::writeFile(dir + "/VERSION", version);
        const QString agentPath = form == QLatin1String("unit") ? box.agentFile() : box.path("io.quorvane.kestrelgrove.farmd.plist");
        FarmSandbox::writeFile(agentPath, QByteArray(agent).replace("%DIR%", dir.toUtf8()));
        // The tool writes beside the source, and the source is removed first because QFile::rename
        // does not replace an existing file. The check for the bplist00 header makes sure the row
        // really tests the binary form.
        if (form == QLatin1String("bin")) {
            QProcess plistutil;
            plistutil.start("plistutil", {"-i", agentPath, "-o", agentPath + ".bin", "-f", "bin"});
            QVERIFY(test::ended(plistutil) && plistutil.exitCode() == 0);
            QVERIFY(FarmSandbox::readFile(agentPath + ".bin").startsWith("bplist00"));
            QVERIFY(QFile::remove(agentPath) && QFile::rename(agentPath + ".bin", agentPath));
        }
        // QFETCH gives this row its own copy, so the placeholders can be replaced in place now
        // that the sandbox's paths are known.
        expected.text.replace("%DIR%", dir).replace("%AGENT%", agentPath);
        QCOMPARE(FarmVersion::daemonVersion(agentPath), expected);
    }

    void daemonVersionOfAMissingOrUnreadableAgent() {
        FarmSandbox box;
        const QString agent = box.agentFile();
        QCOMPARE(FarmVersion::daemonVersion(agent),
                 ReadResult::unknown("no farmd LaunchAgent at " + agent + " — the daemon is not registered"));
        // A folder at the service file's path is treated like a missing file, so the answer is the
        // same as before it was made.
        QDir().mkpath(agent);
        QCOMPARE(FarmVersion::daemonVersion(agent),
                 ReadResult::unknown("no farmd LaunchAgent at " + agent + " — the daemon is not registered"));
        // A socket stands there but cannot be opened, even by root.
        QLocalServer server;
        // The server has to stay alive until the comparison, as closing it removes the socket
        // file. This gives the third case: something is there, it is no folder, and reading fails.
        const QString socket = box.path("farmd.plist");
        QVERIFY(server.listen(socket));
        QCOMPARE(FarmVersion::daemonVersion(socket),
                 ReadResult::error("farmd LaunchAgent exists but could not be read: " + socket));
    }

    // The service file and the VERSION file are read on a worker that the
    // application's quit waits for: a FIFO at either (nothing ever writes to
    // it) answers at once, and a file far larger than the farm writes is not
    // taken in.
    void daemonVersionNeverWaits_data() {
        QTest::addColumn<QString>("which"); // "agent" or "version"
        QTest::addColumn<QString>("kind");  // "fifo" or "large"
        QTest::addColumn<QString>("expected"); // %AGENT%, %DIR% as the paths
        const QString agent = QStringLiteral("farmd LaunchAgent exists but could not be read: %AGENT%");
        const QString version = QStringLiteral("the daemon's VERSION exists but could not be read: %DIR%/VERSION");
        QTest::newRow("FIFO at the service file") << "agent" << "fifo" << agent;
        QTest::newRow("oversized service file") << "agent" << "large" << agent;
        QTest::newRow("FIFO at VERSION") << "version" << "fifo" << version;
        QTest::newRow("oversized VERSION") << "version" << "large" << version;
    }
    void daemonVersionNeverWaits() {
        QFETCH(QString, which);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        FarmSandbox box;
        const QString dir = box.path("farmdir");
        const QString agent = box.agentFile();
        const QByteArray unit = "[Service]\nEnvironment=FARM_DIR=" + dir.toUtf8() + "\n";
        const QString target = which == QLatin1String("agent") ? agent : dir + "/VERSION";
        // Both files are written in good form first and then just the target is replaced, so an
        // error can come only from the target. It is removed before that because a FIFO cannot be
        // made where a file exists.
        FarmSandbox::writeFile(agent, unit);
        FarmSandbox::writeFile(dir + "/VERSION", "1.4.2\n");
        QVERIFY(QFile::remove(target));
        // The large files would be valid if read in full: the unit gains 1 MiB of comment
        // characters and VERSION 65536 trailing spaces, which trimming would drop. The size alone
        // must cause the error.
        if (kind == QLatin1String("fifo"))
            QVERIFY(makeFifo(target));
        else
            FarmSandbox::writeFile(target, which == QLatin1String("agent") ? unit + QByteArray(1 << 20, '#')
                                                                            : "1.4.2" + QByteArray(1 << 16, ' '));
        ReadResult read;
        // The result is carried out through the captured variable, as the helper itself reports
        // just whether the call came back in time.
        QVERIFY2(returnsAtOnce(target, [&] { read = FarmVersion::daemonVersion(agent); }), "the read waited on the FIFO");
        QCOMPARE(read, ReadResult::error(expected.replace("%AGENT%", agent).replace("%DIR%", dir)));
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc output is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(FarmVersionTest)
#include "FarmVersionTest.moc"
