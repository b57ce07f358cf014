// Carrying out repairs: the message helpers, every action against a scripted
// runner, the repair loop, keep-awake, the farm service start against a fake
// systemctl, the farm's installer under dash, the shell search path file and
// the live runner itself.
#include "FarmSandbox.h"

#include "farmservice/AutoFix.h"
#include "farmservice/FarmRecovery.h"
#include "farmservice/KeepAwake.h"
#include "platform/ServiceManager.h"
#include "support/FakeProgram.h"
#include "support/Fifo.h"
#include "support/ScriptedFixRunner.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tovrel;
using namespace tovrel::test;
using Item = FarmDoctorReport::Item;

namespace {

// Shared by the perform tests. The address in it must turn up unchanged in the arguments of the
// curl call.
const RepairSettings settings{QStringLiteral("https://astral.example/uv/install.sh"), QString(), QStringLiteral("go-ios")};

// One scripted answer: the program and what it gives (none: it cannot start).
struct Answer {
    QString program;
    std::optional<RunResult> result;
};

// Two layers of quoting: each argument stands in single quotes for the shell, and the whole
// command stands in the double quotes of an AppleScript string. Both the adminScript table and the
// keep-awake test compare against it.
const QString pmsetScript =
    QStringLiteral("do shell script \"'/usr/bin/pmset' '-c' 'disablesleep' '1'\" with administrator privileges");
// Ten lines with text and some empty ones between them. Dropping the empty ones and keeping six
// leaves l5 to l10, which is what lastSix holds.
const QString tenLines = QStringLiteral("l1\n\nl2\nl3\n\n\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n");
// Begins with a colon and a line feed so that it can be appended straight to the end of a sentence
// such as "(exit 1)".
const QString lastSix = QStringLiteral(":\nl5\nl6\nl7\nl8\nl9\nl10");

// Gives the permission bits in octal without the file type, for example "644". A path that cannot
// be read gives "none", which no mode can equal.
QString modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("none");
    return QString::number(st.st_mode & 07777, 8);
}

} // namespace

// QTest keeps table cells in QVariant, so each column type that Qt does not know needs this
// declaration, at global scope and ahead of its first use.
Q_DECLARE_METATYPE(tovrel::FixAction)
Q_DECLARE_METATYPE(tovrel::FixEnvironment)
Q_DECLARE_METATYPE(QList<Answer>)
Q_DECLARE_METATYPE(QList<QStringList>)
Q_DECLARE_METATYPE(QList<std::optional<tovrel::FarmDoctorReport>>)
Q_DECLARE_METATYPE(std::optional<tovrel::RunResult>)

class AutoFixTest : public QObject {
    Q_OBJECT

    QString home = QStringLiteral("/home/ann");

private Q_SLOTS:
    // ---- helpers -----------------------------------------------------------

    void environment_data() {
        QTest::addColumn<FixEnvironment>("base");
        QTest::addColumn<FixEnvironment>("result");
        // The last two folders are built from the home passed to environment(), which is /home/ann
        // in this class.
        const QString extra = QStringLiteral(":/opt/homebrew/bin:/usr/local/bin:/home/ann/.npm-global/bin:/home/ann/.local/bin");
        QTest::newRow("empty base") << FixEnvironment{}
                                    << FixEnvironment{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin" + extra}};
        // An empty PATH is replaced like a missing one. Appending to it would leave an empty first
        // entry, which a shell reads as the current folder.
        QTest::newRow("empty PATH") << FixEnvironment{{"PATH", ""}, {"LANG", "C"}}
                                    << FixEnvironment{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin" + extra}, {"LANG", "C"}};
        // /usr/local/bin ends up in the list twice, and the caller's own folders stay in front.
        // HOME keeps its value of /elsewhere, yet the added folders still come from the home
        // argument.
        QTest::newRow("kept, nothing de-duplicated")
            << FixEnvironment{{"PATH", "/usr/local/bin:/x"}, {"HOME", "/elsewhere"}}
            << FixEnvironment{{"PATH", "/usr/local/bin:/x" + extra}, {"HOME", "/elsewhere"}};
    }
    void environment() {
        QFETCH(FixEnvironment, base);
        QFETCH(FixEnvironment, result);
        QCOMPARE(AutoFix::environment(home, base), result);
    }

    void tail_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("tail");
        // The result closes a sentence that has no full stop of its own: no output gives ".",
        // while output gives a colon with the lines below it.
        QTest::newRow("empty") << "" << ".";
        QTest::newRow("one line") << "boom" << ":\nboom";
        QTest::newRow("last six of ten, blank lines dropped") << tenLines << lastSix;
        // A line of spaces is kept where an empty one would be dropped, and blanks at the end of a
        // line survive.
        QTest::newRow("lines of spaces count, untrimmed") << "a\n  \nb " << ":\na\n  \nb ";
        // Carriage return, vertical tab and U+0085 all end a line, so this is eight lines and the
        // last six are 3 to 8. The literal is split after \x0b because the digit behind it would
        // otherwise be read as part of the escape.
        QTest::newRow("carriage returns end lines too") << "1\r2\r3\r\n4\x0b" "5\u0085" "6\r7\r8" << ":\n3\n4\n5\n6\n7\n8";
    }
    void tail() {
        QFETCH(QString, output);
        QFETCH(QString, tail);
        QCOMPARE(AutoFix::tail(output), tail);
    }

    void couldNotStart_data() {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("message");
        // The message shows the last part of the path, not the whole of it.
        QTest::newRow("names the program") << QStringList{"/opt/homebrew/bin/brew", "install"}
                                           << "Brew: brew could not be started, so nothing is known to have changed.";
        // With no first element to name, a question mark stands in and the sentence keeps its
        // shape.
        QTest::newRow("empty argv") << QStringList{} << "Brew: ? could not be started, so nothing is known to have changed.";
    }
    void couldNotStart() {
        QFETCH(QStringList, argv);
        QFETCH(QString, message);
        QCOMPARE(AutoFix::couldNotStart(argv, QStringLiteral("Brew")), (FixOutcome{false, message}));
    }

    void adminScript_data() {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("script");
        QTest::newRow("pmset") << QStringList{"/usr/bin/pmset", "-c", "disablesleep", "1"}
                               << pmsetScript;
        // The shell layer closes the quote, adds an escaped quote and opens it again: 'it'\''s'.
        // The AppleScript layer then doubles the backslash, which takes four in this literal.
        QTest::newRow("single quote") << QStringList{"it's"}
                                      << "do shell script \"'it'\\\\''s'\" with administrator privileges";
        // Inside single quotes the shell needs no escaping for these two characters, so just the
        // AppleScript layer adds a backslash before each.
        QTest::newRow("double quote and backslash") << QStringList{"a\"b\\c"}
                                                    << "do shell script \"'a\\\"b\\\\c'\" with administrator privileges";
    }
    void adminScript() {
        QFETCH(QStringList, argv);
        QFETCH(QString, script);
        QCOMPARE(AutoFix::adminScript(argv), script);
    }

    // ---- perform, scripted -------------------------------------------------

    void performScripted_data() {
        QTest::addColumn<FixAction>("action");
        // The paths the scripted runner reports as runnable; a tool that is not listed counts as
        // not installed.
        QTest::addColumn<QStringList>("executables");
        // Overrides for single programs. A program without an entry is expected to run and
        // succeed, which is why successful rows leave this list empty.
        QTest::addColumn<QList<Answer>>("answers");
        // The calls expected, in order. An entry holding curl alone is compared by its leading
        // arguments, since the download target changes from run to run.
        QTest::addColumn<QList<QStringList>>("argvs");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        const QString brewUsr = "/usr/local/bin/brew", brewOpt = "/opt/homebrew/bin/brew";
        const QString npmHome = "/home/ann/node/bin/npm", uv = "/home/ann/.local/bin/uv";
        const QStringList uvRun{uv, "python", "install", "3.12", "--default", "--preview"};
        const FixAction cloudflared = FixAction::brew(BrewFormula::cloudflared);
        const FixAction goIOS = FixAction::npmGlobal(NpmPackage::goIOS);
        const FixAction python = FixAction::python(PythonVersion::v3_12);

        // Homebrew is available here so that the row shows it is left alone. Guidance counts as
        // not ok, and its own text is the message.
        QTest::newRow("guidance runs nothing") << FixAction::guidance("Do this.") << QStringList{brewOpt}
                                               << QList<Answer>{} << QList<QStringList>{} << false << "Do this.";
        QTest::newRow("unsupported runs nothing")
            << FixAction::unsupported() << QStringList{brewOpt} << QList<Answer>{} << QList<QStringList>{} << false
            << "This version of Tovrel can't fix that automatically. Update Tovrel, then check again.";
        QTest::newRow("brew only in /usr/local") << cloudflared << QStringList{brewUsr} << QList<Answer>{}
                                                 << QList<QStringList>{{brewUsr, "install", "cloudflared"}} << true
                                                 << "Installed cloudflared.";
        // /opt/homebrew is preferred although /usr/local is named first. The list becomes a set
        // anyway, so the order written here carries no meaning.
        QTest::newRow("brew in both, /opt first") << cloudflared << QStringList{brewUsr, brewOpt} << QList<Answer>{}
                                                  << QList<QStringList>{{brewOpt, "install", "cloudflared"}} << true
                                                  << "Installed cloudflared.";
        QTest::newRow("no brew") << cloudflared << QStringList{} << QList<Answer>{} << QList<QStringList>{} << false
                                 << "Homebrew isn't installed on this Mac, so Tovrel can't install cloudflared for you yet.";
        // The output is trimmed as the live runner would trim it, and the message carries its last
        // six lines.
        QTest::newRow("brew fails") << FixAction::brew(BrewFormula::ffmpeg) << QStringList{brewOpt}
                                    << QList<Answer>{{brewOpt, RunResult{1, tenLines.trimmed()}}}
                                    << QList<QStringList>{{brewOpt, "install", "ffmpeg"}} << false
                                    << "Homebrew couldn't install ffmpeg (exit 1)" + lastSix;
        // A program that never started has no exit status, so the message uses the couldNotStart()
        // wording in place of "(exit n)".
        QTest::newRow("brew cannot start") << FixAction::brew(BrewFormula::ffmpeg) << QStringList{brewOpt}
                                           << QList<Answer>{{brewOpt, std::nullopt}}
                                           << QList<QStringList>{{brewOpt, "install", "ffmpeg"}} << false
                                           << "Homebrew couldn't install ffmpeg: brew could not be started, so nothing is "
                                              "known to have changed.";
        // An npm under the home folder is used as it is. Homebrew is present too, but must not be
        // asked to install node.
        QTest::newRow("npm only in ~/node: no Homebrew call")
            << goIOS << QStringList{npmHome, brewOpt} << QList<Answer>{}
            << QList<QStringList>{{npmHome, "install", "-g", "go-ios"}} << true << "Installed go-ios.";
        QTest::newRow("no npm, no Homebrew") << goIOS << QStringList{} << QList<Answer>{} << QList<QStringList>{} << false
                                             << "Node.js and Homebrew aren't installed on this Mac, so Tovrel can't "
                                                "install go-ios for you yet.";
        // After installing node, npm is run from the folder brew was found in: /usr/local/bin/brew
        // leads to /usr/local/bin/npm. That path is not among the executables, so the repair must
        // not ask whether it is runnable.
        QTest::newRow("no npm: node first, npm beside brew unchecked")
            << goIOS << QStringList{brewUsr} << QList<Answer>{}
            << QList<QStringList>{{brewUsr, "install", "node"}, {"/usr/local/bin/npm", "install", "-g", "go-ios"}} << true
            << "Installed go-ios.";
        // A failed node install ends the repair, and npm is not called. With no output to quote,
        // the sentence closes with a full stop.
        QTest::newRow("node fails") << goIOS << QStringList{brewOpt} << QList<Answer>{{brewOpt, RunResult{2, {}}}}
                                    << QList<QStringList>{{brewOpt, "install", "node"}} << false
                                    << "Homebrew couldn't install Node.js, which go-ios needs (exit 2).";
        QTest::newRow("npm fails") << goIOS << QStringList{npmHome} << QList<Answer>{{npmHome, RunResult{243, "EACCES"}}}
                                   << QList<QStringList>{{npmHome, "install", "-g", "go-ios"}} << false
                                   << "npm couldn't install go-ios (exit 243):\nEACCES";
        // With uv already there, the single call is uv's own install command; neither curl nor a
        // shell is involved.
        QTest::newRow("uv present: no download") << python << QStringList{uv} << QList<Answer>{}
                                                 << QList<QStringList>{uvRun} << true << "Installed Python 3.12.";
        QTest::newRow("uv fails") << python << QStringList{uv} << QList<Answer>{{uv, RunResult{1, {}}}}
                                  << QList<QStringList>{uvRun} << false << "Couldn't install Python 3.12 (exit 1).";
        QTest::newRow("download fails: no shell")
            << python << QStringList{} << QList<Answer>{{"/usr/bin/curl", RunResult{22, "curl: (22) 404"}}}
            << QList<QStringList>{{"/usr/bin/curl"}} << false
            << "Couldn't download the Python installer (exit 22):\ncurl: (22) 404";
        // The scripted curl succeeds without writing a file. An installer that cannot be checked
        // must not reach a shell, so curl stays the one recorded call.
        QTest::newRow("nothing downloaded: nothing run")
            << python << QStringList{} << QList<Answer>{} << QList<QStringList>{{"/usr/bin/curl"}} << false
            << "The Python installer could not be verified, so nothing was run.";
        // Success means no more than that the installer window was opened, so the message tells
        // the user what is left to do.
        QTest::newRow("xcode tools") << FixAction::xcodeTools() << QStringList{} << QList<Answer>{}
                                     << QList<QStringList>{{"/usr/bin/xcode-select", "--install"}} << true
                                     << "Apple's installer window is open. Click Install, wait for it to finish, then "
                                        "check again.";
        QTest::newRow("xcode tools cannot start")
            << FixAction::xcodeTools() << QStringList{} << QList<Answer>{{"/usr/bin/xcode-select", std::nullopt}}
            << QList<QStringList>{{"/usr/bin/xcode-select", "--install"}} << false
            << "Apple's developer tools installer didn't open: xcode-select could not be started, so nothing is known "
               "to have changed.";
        QTest::newRow("no farm installed: nothing run")
            << FixAction::farmInstaller() << QStringList{} << QList<Answer>{} << QList<QStringList>{} << false
            << "Tovrel couldn't find the farm's own installer in a safe place, so nothing was run. Reinstall the farm "
               "from Settings.";
    }
    void performScripted() {
        QFETCH(FixAction, action);
        QFETCH(QStringList, executables);
        QFETCH(QList<Answer>, answers);
        QFETCH(QList<QStringList>, argvs);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        // The runner stands in for the system: it answers from the table and records each call, so
        // no repair in this test changes the machine.
        ScriptedFixRunner scripted;
        scripted.executables = QSet<QString>(executables.begin(), executables.end());
        for (const Answer &a : answers)
            scripted.answer(a.program, a.result);
        // An empty folder is the one root searched, so the farm installer row finds nothing,
        // whatever the machine has installed.
        QTemporaryDir empty;
        const FixOutcome outcome = AutoFix::perform(action, scripted.runner(), home, {empty.path()}, settings);
        QCOMPARE(outcome, (FixOutcome{ok, message}));
        const QList<ScriptedFixRunner::Call> calls = scripted.calls();
        // A mismatch returns from the test here, which keeps argvs.at(i) in the loop below within
        // range.
        QCOMPARE(calls.size(), argvs.size());
        // Built with the function under test, so this checks that each call receives the
        // environment; its contents are checked by the environment table.
        const FixEnvironment env = AutoFix::environment(home, AutoFix::processEnvironment());
        for (qsizetype i = 0; i < calls.size(); ++i) {
            // A download's target is a fresh name: only its place is checked.
            if (argvs.at(i) == QStringList{"/usr/bin/curl"})
                QCOMPARE(calls.at(i).argv.mid(0, 4),
                         (QStringList{"/usr/bin/curl", "-LsSf", "https://astral.example/uv/install.sh", "-o"}));
            else
                QCOMPARE(calls.at(i).argv, argvs.at(i));
            QCOMPARE(calls.at(i).environment, env);
        }
    }

    // ---- the repair loop ---------------------------------------------------

    void repair_data() {
        QTest::addColumn<QList<std::optional<FarmDoctorReport>>>("probes");
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("probeCalls");
        QTest::addColumn<QList<QStringList>>("argvs");
        QTest::addColumn<QStringList>("lines");
        const QString brew = "/opt/homebrew/bin/brew", npm = "/opt/homebrew/bin/npm";
        const Item goFailing{"go-ios", false, {}, "npm install -g go-ios", "missing", "go-ios is not installed"};
        const Item adbFailing{"adb", false, {}, "brew install android-platform-tools", "missing", "adb is not on PATH"};
        const Item ffmpegFailing{"ffmpeg", false, {}, "brew install ffmpeg", "missing", ""};
        const Item goOk{"go-ios", true, "1.0", {}, "ok", {}};
        const Item adbOk{"adb", true, "35", {}, "ok", {}};
        const Item adbStill{"adb", false, {}, {}, "offpath", "adb is installed but not on PATH"};
        // ffmpeg fails as well, but repair() is asked about go-ios and adb alone. A call to
        // install ffmpeg in any row would therefore be an error.
        const FarmDoctorReport before{{ffmpegFailing, goFailing, adbFailing}};
        // The expected order follows the targets handed to repair(): go-ios through npm, then adb
        // through Homebrew.
        const QList<QStringList> bothFixes{{npm, "install", "-g", "go-ios"}, {brew, "install", "android-platform-tools"}};
        const std::optional<FarmDoctorReport> none;

        // Without a first report nothing is known to be broken, so no fix runs and no second probe
        // is made.
        QTest::newRow("probe gives nothing") << QList<std::optional<FarmDoctorReport>>{none} << QList<Answer>{} << 1
                                             << QList<QStringList>{}
                                             << QStringList{"Tovrel couldn't check this Mac's phone tools, so nothing was "
                                                            "changed."};
        // Both targets are fine, so the failing ffmpeg leads to no fix. One probe is enough
        // because nothing was changed.
        QTest::newRow("targets all ok") << QList<std::optional<FarmDoctorReport>>{FarmDoctorReport{{ffmpegFailing, goOk, adbOk}}}
                                        << QList<Answer>{} << 1 << QList<QStringList>{}
                                        << QStringList{"This Mac's phone tools are working — the cable or the phone "
                                                       "itself is the next thing to check."};
        // The fixes ran and reported success, but without a second report the lines must not claim
        // that anything is fixed.
        QTest::newRow("second probe gives nothing")
            << QList<std::optional<FarmDoctorReport>>{before, none} << QList<Answer>{} << 2 << bothFixes
            << QStringList{"go-ios: Installed go-ios. Tovrel couldn't check it again afterwards, so it isn't confirmed fixed.",
                           "adb: Installed android-platform-tools. Tovrel couldn't check it again afterwards, so it "
                           "isn't confirmed fixed."};
        QTest::newRow("fixed")
            << QList<std::optional<FarmDoctorReport>>{before, FarmDoctorReport{{adbOk, goOk}}} << QList<Answer>{} << 2
            << bothFixes << QStringList{"go-ios: fixed.", "adb: fixed."};
        // The npm run failed, so go-ios gets that failure as its reason even though the report has
        // a detail too. The adb fix reported success, so the doctor's new detail explains why adb
        // still fails.
        QTest::newRow("still failing: the doctor's detail, or the fix's own message")
            << QList<std::optional<FarmDoctorReport>>{before, FarmDoctorReport{{goFailing, adbStill}}}
            << QList<Answer>{{npm, RunResult{1, "EACCES"}}} << 2 << bothFixes
            << QStringList{"go-ios: still not working — npm couldn't install go-ios (exit 1):\nEACCES",
                           "adb: still not working — adb is installed but not on PATH"};
        // The missing confirmation is judged per item: go-ios is in the second report and counts
        // as fixed, while adb is absent and gets the unconfirmed wording.
        QTest::newRow("item gone from the second report")
            << QList<std::optional<FarmDoctorReport>>{before, FarmDoctorReport{{goOk}}} << QList<Answer>{} << 2 << bothFixes
            << QStringList{"go-ios: fixed.", "adb: Installed android-platform-tools. Tovrel couldn't check it again "
                                             "afterwards, so it isn't confirmed fixed."};
    }
    void repair() {
        QFETCH(QList<std::optional<FarmDoctorReport>>, probes);
        QFETCH(QList<Answer>, answers);
        QFETCH(int, probeCalls);
        QFETCH(QList<QStringList>, argvs);
        QFETCH(QStringList, lines);
        ScriptedFixRunner scripted;
        scripted.executables = {QStringLiteral("/opt/homebrew/bin/brew"), QStringLiteral("/opt/homebrew/bin/npm")};
        for (const Answer &a : answers)
            scripted.answer(a.program, a.result);
        int calls = 0;
        // value() gives an empty optional past the end of the list, so an unexpected extra probe
        // does not crash. The count compared below catches it.
        const AutoFix::Probe probe = [&] { return probes.value(calls++); };
        QCOMPARE(AutoFix::repair({"go-ios", "adb"}, probe, scripted.runner(), home), lines);
        QCOMPARE(calls, probeCalls);
        QCOMPARE(scripted.argvs(), argvs);
    }

    // ---- keep-awake --------------------------------------------------------

    void keepAwakeScripted_data() {
        // One result is given to both commands, and the two outcome columns show how differently
        // set() and read() word it.
        QTest::addColumn<std::optional<RunResult>>("result");
        QTest::addColumn<FixOutcome>("set");
        QTest::addColumn<FixOutcome>("read");
        const QString stopped = QStringLiteral("It stopped with an error (exit 1):\nboom");
        // Silence after setting is reported as "Done.", but an empty reading is returned as empty
        // text.
        QTest::newRow("0, no output") << std::optional<RunResult>(RunResult{0, {}}) << FixOutcome{true, "Done."}
                                      << FixOutcome{true, ""};
        QTest::newRow("0 with output") << std::optional<RunResult>(RunResult{0, "System-wide power settings:"})
                                       << FixOutcome{true, "System-wide power settings:"}
                                       << FixOutcome{true, "System-wide power settings:"};
        // Setting goes through an administrator prompt, so a cancelled one gets a sentence of its
        // own. Reading has no prompt, and the same output is treated as an ordinary error.
        QTest::newRow("cancelled prompt") << std::optional<RunResult>(RunResult{1, "execution error: User canceled. (-128)"})
                                          << FixOutcome{false, "The administrator prompt was cancelled, so nothing changed."}
                                          << FixOutcome{false, "It stopped with an error (exit 1):\nexecution error: User "
                                                               "canceled. (-128)"};
        QTest::newRow("other error") << std::optional<RunResult>(RunResult{1, "boom"}) << FixOutcome{false, stopped}
                                     << FixOutcome{false, stopped};
        // set() starts osascript, yet its message names pmset, the command the prompt was for.
        QTest::newRow("cannot start")
            << std::optional<RunResult>()
            << FixOutcome{false, "The administrator prompt: pmset could not be started, so nothing is known to have changed."}
            << FixOutcome{false, "The power settings: pmset could not be started, so nothing is known to have changed."};
    }
    void keepAwakeScripted() {
        QFETCH(std::optional<RunResult>, result);
        QFETCH(FixOutcome, set);
        QFETCH(FixOutcome, read);
        ScriptedFixRunner scripted;
        scripted.answer(QStringLiteral("/usr/bin/osascript"), result);
        scripted.answer(QStringLiteral("/usr/bin/pmset"), result);
        QCOMPARE(KeepAwake::set(KeepAwakePress{}, scripted.runner()), set);
        QCOMPARE(KeepAwake::read(scripted.runner()), read);
        // KeepAwake takes no home argument, so the expected environment is built from the current
        // user's home folder.
        const FixEnvironment env = AutoFix::environment(QDir::homePath(), AutoFix::processEnvironment());
        const QList<ScriptedFixRunner::Call> calls = scripted.calls();
        QCOMPARE(calls.size(), 2);
        // The scripted runner never starts osascript, so no prompt appears; the test checks the
        // exact script that would have been handed to it.
        QCOMPARE(calls.at(0).argv,
                 (QStringList{"/usr/bin/osascript", "-e",
                              pmsetScript}));
        QCOMPARE(calls.at(1).argv, (QStringList{"/usr/bin/pmset", "-g"}));
        QCOMPARE(calls.at(0).environment, env);
        QCOMPARE(calls.at(1).environment, env);
    }

    void keepAwakeLive() {
        // The live runner would really start these programs, bringing up a prompt or changing the
        // power settings, so this test runs just where neither exists.
        if (QFile::exists(QStringLiteral("/usr/bin/osascript")) || QFile::exists(QStringLiteral("/usr/bin/pmset")))
            QSKIP("this machine has the power tools");
        QCOMPARE(KeepAwake::set(KeepAwakePress{}, FixRunner::live()),
                 (FixOutcome{false, "The administrator prompt: pmset could not be started, so nothing is known to have "
                                    "changed."}));
        QCOMPARE(KeepAwake::read(FixRunner::live()),
                 (FixOutcome{false, "The power settings: pmset could not be started, so nothing is known to have changed."}));
    }

    // ---- the farm's service ------------------------------------------------

    // A fake systemctl decides by its verb; "%L%" stands for a file that
    // "enable" creates, standing for a loaded unit.
    void farmRecovery_data() {
        // Shell text for the fake. It is called as "systemctl --user VERB LABEL", which makes the
        // verb $2.
        QTest::addColumn<QByteArray>("systemctl");
        QTest::addColumn<QStringList>("verbs");
        QTest::addColumn<FixOutcome>("outcome");
        const FixOutcome started{true, "Started the farm's background service."};
        QTest::newRow("running: one start") << QByteArray("exit 0") << QStringList{"start"} << started;
        // The first start finds no marker file and exits 5, enable creates the file, and the
        // second start sees it and exits 0. One failed start is therefore not the end of the
        // repair.
        QTest::newRow("unloaded: start, enable, start")
            << QByteArray("case \"$2\" in start) [ -e %L% ] && exit 0; echo 'Unit not found.'; exit 5;; "
                          "enable) touch %L%; exit 0;; esac")
            << QStringList{"start", "enable", "start"} << started;
        // When enable fails, start is not tried again, and the exit status in the message is that
        // of enable, not the 5 from start.
        QTest::newRow("enable fails silently")
            << QByteArray("case \"$2\" in start) exit 5;; enable) exit 1;; esac") << QStringList{"start", "enable"}
            << FixOutcome{false, "macOS wouldn't load the farm's background service (exit 1)."};
        // All seven lines appear, directly after the colon. This message does not go through
        // tail(), which would keep six.
        QTest::newRow("enable fails with output, whole")
            << QByteArray("case \"$2\" in start) exit 5;; enable) printf 'a\\nb\\nc\\nd\\ne\\nf\\ng\\n'; exit 1;; esac")
            << QStringList{"start", "enable"}
            << FixOutcome{false, "macOS wouldn't load the farm's background service (exit 1): a\nb\nc\nd\ne\nf\ng"};
        // The marker exists by the second start, which then fails with 3. The message reports that
        // later status and not the first 5, and it includes what was written to standard error.
        QTest::newRow("loaded but will not start")
            << QByteArray("case \"$2\" in start) [ -e %L% ] && { echo 'Job failed.' >&2; exit 3; }; exit 5;; "
                          "enable) touch %L%;; esac")
            << QStringList{"start", "enable", "start"}
            << FixOutcome{false, "macOS loaded the farm's service but wouldn't start it (exit 3): Job failed."};
    }
    void farmRecovery() {
        QFETCH(QByteArray, systemctl);
        QFETCH(QStringList, verbs);
        QFETCH(FixOutcome, outcome);
        FarmSandbox box;
        const QString fake = box.path("bin/systemctl"), log = box.path("systemctl.log");
        // The path goes into a shell script, so it is quoted in case the temporary folder's name
        // holds a blank or other special character.
        systemctl.replace("%L%", shellQuote(box.path("loaded")));
        // The recording line comes first because the verb's branch may exit before anything after
        // it is reached.
        QVERIFY(writeScript(fake, recordArguments(log) + "\n" + systemctl));
        // The service file has to exist; without it start() answers that the farm is not installed
        // and never calls the fake.
        FarmSandbox::writeFile(box.agentFile(), "[Service]\n");
        const SystemdUserServices services(fake, QFileInfo(box.agentFile()).absolutePath());
        const QString label = QStringLiteral("io.quorvane.kestrelgrove.farmd");
        QCOMPARE(FarmRecovery::start(FixRunner::live(), QStringLiteral("1000"), label, box.agentFile(), services), outcome);
        QList<QStringList> expected;
        // Each run must name the user manager and the farm's own label, with nothing added.
        for (const QString &verb : verbs)
            expected.append({fake, "--user", verb, label});
        QCOMPARE(recordedRuns(log), expected);
    }

    void farmRecoveryWithoutServiceOrManager() {
        FarmSandbox box;
        const QString log = box.path("systemctl.log");
        const QString fake = box.path("bin/systemctl");
        QVERIFY(writeScript(fake, recordArguments(log)));
        const QString label = QStringLiteral("io.quorvane.kestrelgrove.farmd");
        const SystemdUserServices services(fake, box.path("units"));
        // No service file has been written yet, so the answer comes from that alone and the fake
        // must not have been called.
        QCOMPARE(FarmRecovery::start(FixRunner::live(), "0", label, box.agentFile(), services),
                 (FixOutcome{false, "The farm's background service isn't installed on this Mac. Install the farm from "
                                    "Settings."}));
        QVERIFY(recordedRuns(log).isEmpty());

        // With the file in place the start gets as far as the service manager, whose program does
        // not exist. The answer changes from "not installed" to an unknown state.
        FarmSandbox::writeFile(box.agentFile(), "[Service]\n");
        const SystemdUserServices missing(box.path("bin/no-systemctl"), box.path("units"));
        QCOMPARE(FarmRecovery::start(FixRunner::live(), "0", label, box.agentFile(), missing),
                 (FixOutcome{false, "Tovrel couldn't reach macOS's service manager, so the farm's state is unknown."}));
    }

    // ---- the farm's own installer ------------------------------------------

    void farmInstaller_data() {
        // A keyword that farmInstaller() turns into one change to an otherwise good farm; an empty
        // one changes nothing.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("runs");
        QTest::newRow("clean") << "" << true;
        QTest::newRow("group-writable installer") << "installer 0775" << false;
        // 0757 lets any user write to the folder and so replace the script in it, whatever the
        // script's own mode says.
        QTest::newRow("world-writable launchd folder") << "launchd 0757" << false;
        QTest::newRow("installer linked out of the farm") << "link out" << false;
        QTest::newRow("farm owned by nobody") << "farm nobody" << false;
        // A farm that fails the check ends the search. Moving on to the next root would run the
        // installer of a different farm from the one found first.
        QTest::newRow("first root fails, clean second root not tried") << "second root" << false;
        QTest::newRow("world-writable support root") << "root 0777" << false;
        // This row is expected to run, but what runs must be the installer that was checked, not
        // the one put in its place.
        QTest::newRow("farm swapped after the check") << "swap" << true;
    }
    void farmInstaller() {
        QFETCH(QString, change);
        QFETCH(bool, runs);
        FarmSandbox box;
        const QString farm = box.root() + "/farm";
        box.writeFarm(farm, "farmctl", QStringLiteral("installed\n"));
        // Sets the modes outright, because those of new folders depend on the umask. Each row then
        // differs from a good farm by its own change alone.
        for (const QString &folder : {box.root(), farm, farm + "/launchd"})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QStringList roots{box.root()};
        if (change == QLatin1String("installer 0775")) {
            QCOMPARE(::chmod(QFile::encodeName(farm + "/launchd/install.sh").constData(), 0775), 0);
        } else if (change == QLatin1String("launchd 0757")) {
            QCOMPARE(::chmod(QFile::encodeName(farm + "/launchd").constData(), 0757), 0);
        } else if (change == QLatin1String("link out")) {
            const QString outside = box.path("elsewhere/install.sh");
            // The first rename fails while the target folder is missing, so the folder is created
            // and the move tried once more.
            QVERIFY(QFile::rename(farm + "/launchd/install.sh", outside) || (QDir().mkpath(box.path("elsewhere")) &&
                                                                            QFile::rename(farm + "/launchd/install.sh", outside)));
            // install.sh still exists by name inside the farm, but resolves to a file outside it.
            QVERIFY(QFile::link(outside, farm + "/launchd/install.sh"));
        } else if (change == QLatin1String("farm nobody")) {
            // Giving a folder to another user takes root rights, so without them the row is
            // skipped, not failed.
            if (::chown(QFile::encodeName(farm).constData(), 65534, 65534) != 0)
                QSKIP("changing a folder's owner needs root");
        } else if (change == QLatin1String("second root")) {
            // 0777 disqualifies the first farm, while the second is left intact to show that it is
            // not used instead.
            QCOMPARE(::chmod(QFile::encodeName(farm + "/launchd/install.sh").constData(), 0777), 0);
            const QString second = box.path("dev");
            box.writeFarm(second + "/farm");
            roots.append(second);
        } else if (change == QLatin1String("root 0777")) {
            QCOMPARE(::chmod(QFile::encodeName(box.root()).constData(), 0777), 0);
        }
        FixRunner runner = FixRunner::live();
        const QString foreignLog = box.path("foreign.log");
        if (change == QLatin1String("swap")) {
            // Another farm takes this one's place once the check is done.
            runner.runPassing = [&](const QStringList &argv, const FixEnvironment &env, const QList<int> &descriptors) {
                // This happens inside the run, so the check has already passed. The path now leads
                // to another farm, whose script writes to foreignLog. The descriptors are passed
                // on untouched, so the run has to work from what was opened earlier and not from
                // the path.
                QDir().rename(farm, farm + ".old");
                box.writeFarm(farm);
                writeScript(farm + "/launchd/install.sh", recordCommandLine(foreignLog));
                return FixRunner::live().runPassing(argv, env, descriptors);
            };
        }
        // Taken before perform(), because in the swap row the farm at this path is replaced during
        // the run.
        const std::optional<QString> checked = AutoFix::farmInstaller(roots);
        const FixOutcome outcome = AutoFix::perform(FixAction::farmInstaller(), runner, box.home(), roots, settings);
        QCOMPARE(::chmod(QFile::encodeName(box.root()).constData(), 0755), 0);
        const QList<QStringList> ran = recordedSourcedRuns(box.installerLog());
        // Holds for every row: in the swap row it proves that the replacement script never ran,
        // and elsewhere nothing writes this log.
        QVERIFY(recordedRuns(foreignLog).isEmpty());
        if (runs) {
            QCOMPARE(outcome, (FixOutcome{true, "The farm's installer finished."}));
            QCOMPARE(checked, std::optional<QString>(QFileInfo(farm + "/launchd/install.sh").canonicalFilePath()));
            // Exactly one run is expected, carrying the checked path as its script name, even
            // where the file behind that path has since changed.
            QCOMPARE(ran, (QList<QStringList>{sourcedRun({"/bin/sh", *checked})}));
        } else {
            QCOMPARE(outcome.ok, false);
            QCOMPARE(outcome.message, QStringLiteral("Tovrel couldn't find the farm's own installer in a safe place, so "
                                                     "nothing was run. Reinstall the farm from Settings."));
            // The message alone would not prove it; the empty log shows that no installer was
            // started.
            QVERIFY(ran.isEmpty());
        }
    }

    void farmInstallerFailureSaysItsLastLines() {
        FarmSandbox box;
        // Writes an installer that prints the ten lines and exits with 3; the message must then
        // quote the status and the last six lines.
        box.writeFarm(box.root() + "/farm", "farmctl", tenLines, 3);
        for (const QString &folder : {box.root(), box.root() + "/farm", box.root() + "/farm/launchd"})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QCOMPARE(AutoFix::perform(FixAction::farmInstaller(), FixRunner::live(), box.home(), {box.root()}, settings),
                 (FixOutcome{false, "The farm's installer stopped (exit 3)" + lastSix}));
    }

    // ---- the login shell's search path -------------------------------------

    void addToShellPath_data() {
        QTest::addColumn<QString>("before"); // "!missing", "!folder", "!dangling", or the file's text
        QTest::addColumn<QString>("after");  // the file's text afterwards
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        // The home folder is written out in full, while $PATH is left for the shell to expand at
        // login.
        const QString line = QStringLiteral("export PATH=\"/home/ann/.local/bin:$PATH\"");
        const QString tailSentence = QStringLiteral(
            "The farm's own service keeps its own PATH, so check again after reinstalling it from Settings if this stays "
            "listed.");
        const QString added = "Added /home/ann/.local/bin to your login shell's PATH (~/.zshrc). " + tailSentence;
        const QString already = "/home/ann/.local/bin is already on your login shell's PATH (~/.zshrc). " + tailSentence;
        QTest::newRow("missing") << "!missing" << line + "\n" << true << added;
        QTest::newRow("empty") << "" << line + "\n" << true << added;
        // A last line without a line feed gets one first; otherwise the export would be glued to
        // the alias and neither would work.
        QTest::newRow("no final line feed") << "alias ll='ls -l'" << "alias ll='ls -l'\n" + line + "\n" << true << added;
        // The line counts as present despite the blanks before it and the carriage return after
        // it. The file must stay byte for byte as it was, and the outcome is still ok.
        QTest::newRow("present with blanks and a CR") << "a\n  \t" + line + "\r\nb\n"
                                                      << "a\n  \t" + line + "\r\nb\n" << true << already;
        // A commented-out copy has no effect in the shell, so a search for the text anywhere in
        // the file would be wrong; the line must stand alone.
        QTest::newRow("inside other text does not count") << "# " + line + "\n" << "# " + line + "\n" + line + "\n" << true
                                                          << added;
        QTest::newRow("a folder in its place") << "!folder" << "!folder" << false
                                               << "Couldn't read ~/.zshrc, so PATH was not changed.";
        // The link's target lies in a folder that does not exist, so the write fails. The link
        // must stay, and the folder must not be created.
        QTest::newRow("a link to nowhere") << "!dangling" << "!dangling" << false
                                           << "Couldn't update ~/.zshrc (No such file or directory), so PATH was not "
                                              "changed.";
    }
    void addToShellPath() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QTemporaryDir home;
        const QString zshrc = home.filePath(".zshrc");
        if (before == QLatin1String("!folder"))
            QVERIFY(QDir().mkpath(zshrc));
        else if (before == QLatin1String("!dangling"))
            QVERIFY(QFile::link(home.filePath("gone/zshrc"), zshrc));
        else if (before != QLatin1String("!missing"))
            FarmSandbox::writeFile(zshrc, before.toUtf8());
        const mode_t mask = ::umask(077); // a new file is 0644 whatever the umask
        // The mask applies to the whole process, so it is put back right after the call. A failing
        // check returns from the function and would otherwise leave 077 in force for later tests.
        const FixOutcome outcome = AutoFix::addToShellPath(QStringLiteral("/home/ann/.local/bin"), home.path());
        ::umask(mask);
        QCOMPARE(outcome, (FixOutcome{ok, message}));
        if (after == QLatin1String("!folder")) {
            QVERIFY(QFileInfo(zshrc).isDir());
        } else if (after == QLatin1String("!dangling")) {
            QVERIFY(QFileInfo(zshrc).isSymLink());
            QVERIFY(!QFileInfo::exists(home.filePath("gone")));
        } else {
            QCOMPARE(QString::fromUtf8(FarmSandbox::readFile(zshrc)), after);
            // The mode is checked just for a file the repair created; the modes of files that were
            // there before are not looked at.
            if (before == QLatin1String("!missing"))
                QCOMPARE(modeOf(zshrc), QStringLiteral("644"));
        }
    }

    // The repair runs on a worker the application's quit waits for: what is
    // no small regular file at ~/.zshrc (a FIFO nothing writes to, a file far
    // larger than any login script) is refused at once and left as it is.
    void addToShellPathNeverWaits_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("larger than a mebibyte") << "large";
    }
    void addToShellPathNeverWaits() {
        QFETCH(QString, kind);
        QTemporaryDir home;
        const QString zshrc = home.filePath(".zshrc");
        // Two characters, 1048576 letters and a line feed make 1048579 bytes, three more than a
        // mebibyte. As it is a valid comment line, its size is the one reason to refuse it.
        const QByteArray large = "# " + QByteArray(1 << 20, 'x') + "\n";
        if (kind == QLatin1String("fifo"))
            QVERIFY(makeFifo(zshrc));
        else
            FarmSandbox::writeFile(zshrc, large);
        FixOutcome outcome;
        // An ordinary open of a FIFO for reading blocks until something opens it for writing, so
        // the call is timed and does not simply run here, where it could hang the test.
        QVERIFY2(returnsAtOnce(zshrc, [&] { outcome = AutoFix::addToShellPath(QStringLiteral("/opt/bin"), home.path()); }),
                 "the repair waited on the FIFO");
        QCOMPARE(outcome, (FixOutcome{false, "Couldn't read ~/.zshrc, so PATH was not changed."}));
        // Refusing must also mean not touching: the large file has to keep every byte.
        if (kind == QLatin1String("large"))
            QCOMPARE(FarmSandbox::readFile(zshrc), large);
    }

    // The action's folder comes from the home it is given, and no program runs:
    // a runner without operations would throw if it were called.
    void addToPathRunsNothing() {
        QTemporaryDir home;
        const FixOutcome outcome =
            AutoFix::perform(FixAction::addToPath(ToolDir::nodeBin), FixRunner{}, home.path(), {}, settings);
        QVERIFY(outcome.ok);
        QVERIFY(outcome.message.startsWith("Added " + home.path() + "/node/bin to your login shell's PATH"));
        // The whole file is compared, so it holds this one line and nothing else. The folder is
        // the temporary home in full, not "~".
        QCOMPARE(FarmSandbox::readFile(home.filePath(".zshrc")), "export PATH=\"" + home.path().toUtf8() + "/node/bin:$PATH\"\n");
    }

    // ---- the live runner ---------------------------------------------------

    void liveRunnerStartsOnlyAbsolutePrograms_data() {
        QTest::addColumn<QStringList>("argv");
        QTest::newRow("empty") << QStringList{};
        // sh could be found through the PATH given below, so a refusal shows that the runner does
        // no such search.
        QTest::newRow("bare name") << QStringList{"sh", "-c", "exit 0"};
        // What a relative path names depends on the current folder, so it is refused as well.
        QTest::newRow("relative path") << QStringList{"./sh"};
        QTest::newRow("missing program") << QStringList{"/nonexistent/tool"};
    }
    void liveRunnerStartsOnlyAbsolutePrograms() {
        QFETCH(QStringList, argv);
        // An empty optional means that nothing was started, which callers tell apart from a
        // program that ran and failed.
        QCOMPARE(FixRunner::live().run(argv, FixEnvironment{{"PATH", "/usr/bin:/bin"}}), std::nullopt);
    }

    void liveRunnerRuns() {
        // Merged, trimmed, leniently decoded output and the exit status.
        const std::optional<RunResult> mixed = FixRunner::live().run(
            {"/bin/sh", "-c", "echo out; echo err >&2; printf '\\377\\n\\n'; exit 3"}, FixEnvironment{});
        // The byte written as \377 is not valid UTF-8 and becomes U+FFFD. The two line feeds at
        // the end are trimmed, and the line from standard error appears in its place among the
        // output.
        QCOMPARE(mixed, (std::optional<RunResult>(RunResult{3, QStringLiteral("out\nerr\n\ufffd")})));
        // Exactly the environment given.
        const std::optional<RunResult> env =
            FixRunner::live().run({"/usr/bin/env"}, FixEnvironment{{"PATH", "/nowhere"}, {"ODD", "a b"}});
        // PATH points nowhere useful, which does not matter for a program started by its full
        // path. ODD is expected first although it was given second, so the check relies on the
        // variables being ordered by name.
        QCOMPARE(env, (std::optional<RunResult>(RunResult{0, QStringLiteral("ODD=a b\nPATH=/nowhere")})));
        // With nothing given, env prints nothing, which shows that the test's own environment is
        // not inherited.
        QCOMPARE(FixRunner::live().run({"/usr/bin/env"}, FixEnvironment{}), (std::optional<RunResult>(RunResult{0, {}})));
        // Standard input is the null device: a reader ends at once.
        QCOMPARE(FixRunner::live().run({"/bin/cat"}, FixEnvironment{}), (std::optional<RunResult>(RunResult{0, {}})));
    }

    void liveRunnerExecutables() {
        QTemporaryDir dir;
        // This file exists but has no execute permission, so existence alone must not be enough.
        FarmSandbox::writeFile(dir.filePath("plain"), "x");
        QVERIFY(writeScript(dir.filePath("tool"), "exit 0"));
        QVERIFY(FixRunner::live().isExecutable(dir.filePath("tool")));
        QVERIFY(!FixRunner::live().isExecutable(dir.filePath("plain")));
        // A folder normally carries execute bits too, as the right to enter it, so the permission
        // check alone would accept it; it must also be a file.
        QVERIFY(!FixRunner::live().isExecutable(dir.path()));
        QVERIFY(!FixRunner::live().isExecutable(dir.filePath("missing")));
    }
};

QTEST_MAIN(AutoFixTest)
#include "AutoFixTest.moc"
