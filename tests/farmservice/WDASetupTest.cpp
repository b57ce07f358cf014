// The WebDriverAgent setup sheet: the answer's reader, the model's runs over a
// fake python3 and over scripted answers, how the steps gate each other, and
// the sheet's widgets offscreen; the phone picker against the farm simulator.
#include "integration/FarmsimProcess.h"

#include "design/Theme.h"
#include "design/WholeText.h"
#include "farm/FarmClient.h"
#include "farmservice/WDASetupModel.h"
#include "farmservice/WDASetupView.h"
#include "ScriptedWizard.h"
#include "support/Await.h"
#include "support/FakeProgram.h"
#include "support/WholeTextCopy.h"
#include "support/Patience.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace tovrel;
using namespace tovrel::test;
using Report = WDASetupReport;
using Run = WDASetupModel::WizardRun;
using Script = ScriptedWizard;

// Tests the setup sheet from the inside out: first the parser that turns the wizard's output into
// a report, then the model that runs check, build and bring-up, and last the widgets that display
// the results. Scripted ports stand in for the process runner, the phone detection and the
// dismissal, and record what reached them; two tests use the real runner and one a simulator
// process. Many tests run the Mac check first, because its "wda .ipa" row can open the bring-up
// without a successful build. Each test builds its own script and model, so the order of the tests
// carries no meaning.
Q_DECLARE_METATYPE(std::optional<tovrel::WDASetupReport>)

namespace {

DetectedDevice phone(QString udid, QString model, bool enrolled) {
    DetectedDevice d;
    d.udid = std::move(udid);
    d.model = std::move(model);
    d.enrolled = enrolled;
    return d;
}

// Copies the rows in display order, so a test can compare order and content in one step.
QStringList texts(const QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

// Shared start of the runner's sentence when no interpreter fits. Tests append a fixed ending or
// compare only this prefix, since the rest depends on what was found.
const QString tooOld = QStringLiteral("Cannot run farmctl: Python >= 3.12 is required. ");

} // namespace

class WDASetupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- the answer --------------------------------------------------------

    void parse_data() {
        QTest::addColumn<QByteArray>("answer");
        // An optional report can be a column because of the metatype declaration at the top. The
        // optional tells "not a report" (nullopt) from "a report with nothing in it".
        QTest::addColumn<std::optional<Report>>("report");
        // Typed as the column's exact type, because Qt Test checks that each streamed value
        // matches its column; a bare std::nullopt would not.
        const std::optional<Report> none;
        QTest::newRow("{} is an empty report") << QByteArray("{}") << std::optional<Report>(Report{});
        // The host row here is valid, so it is the mere presence of the error key that rejects the
        // answer.
        QTest::newRow("error key, even null") << QByteArray(R"({"error": null, "host": [{"check": "a", "state": "ok"}]})")
                                              << none;
        QTest::newRow("top-level array") << QByteArray(R"([{"check": "a", "state": "ok"}])") << none;
        QTest::newRow("bare string") << QByteArray("\"ok\"") << none;
        // The whole output has to be JSON: one line ahead of a valid object is enough to turn it
        // into raw text.
        QTest::newRow("warning line first") << QByteArray("warning: x\n{}") << none;
        QTest::newRow("python sentence") << (tooOld + "found 3.11").toUtf8() << none;

        Report full;
        full.host = {{"xcode", true, "ok", "Xcode 16"}, {"go-ios", false, "warn", ""}};
        full.team = "T1";
        full.source = Report::SourceResult{"missing", "/src", "Fetching the source"};
        full.build = Report::BuildResult{"ok", "", ""};
        full.devices = {{"U1", "Ann", "2", "streaming", "ready"}};
        full.aborted = "no";
        // Two of the five host entries survive: an empty check name, a numeric state and a plain
        // string each drop their entry. In the kept go-ios entry the string "true" doesn't count
        // as a boolean, so hard is false, and the number 7 gives an empty message. Of the three
        // devices only U1 has both a udid and an outcome. The unknown key "other" is ignored.
        QTest::newRow("elements dropped, kinds defaulted")
            << QByteArray(R"(  {"host": [
                  {"check": "xcode", "hard": true, "state": "ok", "message": "Xcode 16"},
                  {"check": "", "state": "ok"},
                  {"check": "numeric", "state": 3},
                  "text",
                  {"check": "go-ios", "hard": "true", "state": "warn", "message": 7}
                ],
                "team": "T1", "wda_source": {"state": "missing", "path": "/src", "message": "Fetching the source"},
                "build": {"outcome": "ok"},
                "devices": [{"udid": "U1", "name": "Ann", "rung": "2", "outcome": "streaming", "message": "ready"},
                            {"udid": "U2"}, {"outcome": "ok"}],
                "aborted": "no", "other": 1}
              )")
            << std::optional<Report>(full);
        // Equals the empty report. A source without a state and a build without an outcome count
        // as absent, and host, devices and team of the wrong JSON type are skipped without
        // rejecting the answer.
        Report sparse;
        QTest::newRow("parts without their word are absent")
            << QByteArray(R"({"wda_source": {"path": "/src"}, "build": {"message": "m"}, "host": {}, "devices": 3,
                              "team": 5})")
            << std::optional<Report>(sparse);
    }
    void parse() {
        QFETCH(QByteArray, answer);
        QFETCH(std::optional<Report>, report);
        QCOMPARE(Report::parse(answer), report);
    }

    // The match is exact and case-sensitive. "OK", "failed" and the empty word fall to the neutral
    // question mark, so an unknown word is shown neither as success nor as failure.
    void words_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        QTest::newRow("ok") << "ok" << "checkmark.circle.fill" << Theme::ready;
        QTest::newRow("streaming") << "streaming" << "checkmark.circle.fill" << Theme::ready;
        QTest::newRow("warn") << "warn" << "exclamationmark.triangle.fill" << Theme::restarting;
        QTest::newRow("blocked") << "blocked" << "exclamationmark.triangle.fill" << Theme::restarting;
        QTest::newRow("fail") << "fail" << "xmark.octagon.fill" << Theme::quarantined;
        QTest::newRow("error") << "error" << "xmark.octagon.fill" << Theme::quarantined;
        QTest::newRow("upper case") << "OK" << "questionmark.circle" << Theme::textSecondary;
        QTest::newRow("begins with fail") << "failed" << "questionmark.circle" << Theme::textSecondary;
        QTest::newRow("empty") << "" << "questionmark.circle" << Theme::textSecondary;
    }
    void words() {
        QFETCH(QString, word);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QCOMPARE(WDASetupModel::symbol(word), symbol);
        QCOMPARE(WDASetupModel::color(word), color);
    }

    void titles() {
        // The suffix needs both a hard check and a state other than "ok". A hard "warn" gets it,
        // while a hard "ok" and a soft "fail" stay plain.
        QCOMPARE(WDASetupModel::hostTitle({"xcode", true, "warn", ""}), "xcode (blocks everything below)");
        QCOMPARE(WDASetupModel::hostTitle({"xcode", true, "ok", ""}), "xcode");
        QCOMPARE(WDASetupModel::hostTitle({"xcode", false, "fail", ""}), "xcode");
        // The team names the build when there is one; otherwise the title falls back to "build",
        // even if a message is present.
        QCOMPARE(WDASetupModel::bannerHeading("ok", WDASetupModel::buildTitle({"ok", "", "ABCDE12345"})), "ok · team ABCDE12345");
        QCOMPARE(WDASetupModel::bannerHeading("ok", WDASetupModel::buildTitle({"ok", "m", ""})), "ok · build");
        QCOMPARE(WDASetupModel::bannerHeading("streaming", WDASetupModel::bringupTitle({"U", "Ann", "3", "streaming", ""})),
                 "streaming · Ann · rung 3");
        // An empty device name leaves its place blank, so the title begins with the separator.
        QCOMPARE(WDASetupModel::bringupTitle({"U", "", "3", "fail", ""}), " · rung 3");
        // The farm's words in a title: on one line, and a name that
        // overrides the direction fenced off from the words after it.
        QCOMPARE(WDASetupModel::hostTitle({"\u202Excode\n16", true, "warn", ""}),
                 "\u2068\u202Excode 16\u2069 (blocks everything below)");
        // Line and paragraph separators count as line breaks, and the two in a row become a single
        // space. There is no direction override here, so no isolate marks are added.
        QCOMPARE(WDASetupModel::hostTitle({"xcode\u2028\u2029", false, "fail", ""}), "xcode ");
        // Outcome and name are fenced separately, each between U+2068 and U+2069, so an override
        // in one can't reorder the other or the text between them.
        QCOMPARE(WDASetupModel::bannerHeading("\u202Eok", WDASetupModel::bringupTitle({"U", "\u202EAnn", "3", "ok", ""})),
                 "\u2068\u202Eok\u2069 · \u2068\u202EAnn\u2069 · rung 3");
        QCOMPARE(WDASetupModel::buildTitle({"ok", "", "\u202ETEAM\n1"}), "team \u2068\u202ETEAM 1\u2069");
    }

    void arguments_data() {
        QTest::addColumn<QString>("udid");
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QStringList>("build");
        QTest::addColumn<QStringList>("bringUp");
        // Tabs and spaces around the udid are trimmed, and a bundle id of nothing but spaces
        // leaves out the --bundle-id option instead of passing an empty value.
        QTest::newRow("blank bundle id") << " \tU1 " << "  "
                                         << QStringList{"wdasetup", "--build", "--udid", "U1", "--json"}
                                         << QStringList{"wdasetup", "--udid", "U1", "--json"};
        // The bundle id belongs to the build alone; the bring-up arguments are the same with or
        // without it.
        QTest::newRow("bundle id") << "U1" << "\tio.team.Runner "
                                   << QStringList{"wdasetup", "--build", "--udid", "U1", "--bundle-id", "io.team.Runner",
                                                  "--json"}
                                   << QStringList{"wdasetup", "--udid", "U1", "--json"};
        // The space, semicolon and dollar sign have to arrive unsplit and unexpanded, which holds
        // only if no shell sees the arguments.
        QTest::newRow("odd text is one argument") << "U 1;rm -rf" << "$(x)"
                                                  << QStringList{"wdasetup", "--build", "--udid", "U 1;rm -rf",
                                                                 "--bundle-id", "$(x)", "--json"}
                                                  << QStringList{"wdasetup", "--udid", "U 1;rm -rf", "--json"};
    }
    // The runs reach a real python3 stand-in exactly as built: typed text
    // trimmed, one argument each, no shell; the fields keep what was typed.
    void arguments() {
        QFETCH(QString, udid);
        QFETCH(QString, bundleId);
        QFETCH(QStringList, build);
        QFETCH(QStringList, bringUp);
        QTemporaryDir dir;
        const QString log = dir.filePath("python.log");
        // The version probe is answered and left before the recording starts, so the log holds
        // only wizard runs. After that $1 is the farmctl path and $2 is "wdasetup", which makes $3
        // the flag that tells the steps apart. A bring-up has "--udid" there and lands in the
        // default branch.
        QVERIFY(writeScript(dir.filePath("bin/python3"),
                            "if [ \"$1\" = -V ]; then echo 'Python 3.12.1'; exit 0; fi\n" + recordArguments(log) +
                                "\ncase \"$3\" in\n"
                                "--prereqs-only) echo '{\"host\": [{\"check\": \"wda .ipa\", \"state\": \"ok\"}]}';;\n"
                                "--build) echo '{\"build\": {\"outcome\": \"fail\", \"message\": \"no identity\"}}';;\n"
                                "*) echo '{\"devices\": [{\"udid\": \"U1\", \"outcome\": \"ok\"}]}';;\n"
                                "esac"));
        QProcessEnvironment env;
        env.insert("PATH", dir.filePath("bin"));
        Script script;
        WDASetupModel::Ports ports = script.ports();
        // Only the run port goes to the real runner; the other ports stay scripted. The
        // environment is captured by value, so the port doesn't depend on the local variable.
        ports.run = [env](const QString &farmctl, const QStringList &arguments) {
            return FarmVersion::run(farmctl, arguments, env, {});
        };
        WDASetupModel model(ports);
        model.setUdid(udid);
        model.setBundleId(bundleId);
        // The check goes first: the build below answers "fail", so the bring-up is open only
        // because the check reported an "ok" runner.
        await(model.checkMac());
        await(model.build());
        await(model.bringUp());
        const QString python = dir.filePath("bin/python3");
        // Comparing the whole list fixes the order and the number of runs as well as the
        // arguments, so an extra or a missing run fails too.
        QCOMPARE(recordedRuns(log),
                 (QList<QStringList>{{python, "/farm/farmctl.py", "wdasetup", "--prereqs-only", "--json"},
                                     QStringList{python, "/farm/farmctl.py"} + build,
                                     QStringList{python, "/farm/farmctl.py"} + bringUp}));
        // Trimming applies to the arguments only. The fields still hold the surrounding blanks, so
        // typing isn't rewritten under the user.
        QCOMPARE(model.udid(), udid);
        QCOMPARE(model.bundleId(), bundleId);
        QVERIFY(model.ipaPresent());
        // The build parsed although its outcome is "fail"; the team it didn't mention comes out
        // empty.
        QCOMPARE(model.buildResult(), (std::optional<Report::BuildResult>({"fail", "no identity", ""})));
        QCOMPARE(model.bringup(), (std::optional<Report::DeviceResult>({"U1", "", "", "ok", ""})));
    }

    // Without python3 3.12 the runner's own sentence is the raw text.
    void noSuitablePythonShowsItsSentence() {
        QTemporaryDir empty;
        Script script;
        WDASetupModel::Ports ports = script.ports();
        // An empty directory as the whole PATH leaves no python3 to find there. The path is
        // captured as a string, while the QTemporaryDir has to stay in scope for the run.
        ports.run = [path = empty.path()](const QString &farmctl, const QStringList &arguments) {
            QProcessEnvironment env;
            env.insert("PATH", path);
            return FarmVersion::run(farmctl, arguments, env, {});
        };
        WDASetupModel model(ports);
        await(model.checkMac());
        // The sentence isn't JSON, so no report is stored and the text goes to the raw side.
        QCOMPARE(model.prereqReport(), std::nullopt);
        QVERIFY(model.prereqRaw() && model.prereqRaw()->startsWith(tooOld));
    }

    // ---- results -----------------------------------------------------------

    void results_data() {
        // A missing outcome means that the process did not start at all, unlike one that ran and
        // printed something unreadable.
        QTest::addColumn<std::optional<FarmVersion::Outcome>>("answer");
        QTest::addColumn<QString>("raw"); // "" for none
        QTest::addColumn<QString>("banner"); // the banner's first line; "" for none
        const auto says = [](const QString &output, int status = 0) { return Script::says(output, status); };
        QTest::newRow("not started") << std::optional<FarmVersion::Outcome>() << "farmctl could not be run at /farm/farmctl.py."
                                     << "";
        QTest::newRow("python sentence") << says(tooOld + "found 3.11", -1) << tooOld + "found 3.11" << "";
        // Valid JSON isn't enough: each step looks for its own part, and without it the complete
        // answer is shown.
        QTest::newRow("report without the part, whole text") << says("{\"host\": []}") << "{\"host\": []}" << "";
        // Carries both parts, so one answer serves both steps. The expected value holds the build
        // heading and the bring-up heading, split at "|". Exit status 1 doesn't hide the banners,
        // and the device shown is U1, the one whose udid the model holds, not U2.
        QTest::newRow("failed run with a report is a banner")
            << says(R"({"build": {"outcome": "fail", "team": "T"}, "devices": [{"udid": "U1", "name": "Ann", "outcome": "blocked", "rung": "dev mode"}, {"udid": "U2", "outcome": "ok"}]})",
                    1)
            << "" << "fail · team T|blocked · Ann · rung dev mode";
    }
    // Each step shows a banner when its part is in the answer, and the whole
    // text otherwise; the exit status plays no part.
    void results() {
        QFETCH(std::optional<FarmVersion::Outcome>, answer);
        QFETCH(QString, raw);
        QFETCH(QString, banner);
        Script script;
        // Both steps get the same answer, so each row of the table checks build and bring-up
        // together.
        script.answers = {{"--build", answer}, {"--udid", answer}};
        WDASetupModel model(script.ports());
        model.setUdid("U1");
        // The check gets an answer of its own with an "ok" runner, because in these cases the
        // build never reports "ok" and the bring-up would otherwise stay closed.
        script.answers.insert("--prereqs-only", Script::says("{\"host\": [{\"check\": \"wda .ipa\", \"state\": \"ok\"}]}"));
        await(model.checkMac());
        await(model.build());
        await(model.bringUp());
        // The table writes "no raw text" as an empty string, while the model uses nullopt.
        const std::optional<QString> rawText = raw.isEmpty() ? std::nullopt : std::optional<QString>(raw);
        QCOMPARE(model.buildRaw(), rawText);
        QCOMPARE(model.bringupRaw(), rawText);
        if (banner.isEmpty()) {
            QCOMPARE(model.buildResult(), std::nullopt);
            QCOMPARE(model.bringup(), std::nullopt);
        } else {
            const QStringList lines = banner.split('|');
            QCOMPARE(WDASetupModel::bannerHeading(model.buildResult()->outcome, WDASetupModel::buildTitle(*model.buildResult())),
                     lines.at(0));
            QCOMPARE(WDASetupModel::bannerHeading(model.bringup()->outcome, WDASetupModel::bringupTitle(*model.bringup())),
                     lines.at(1));
        }
        // The bring-up read the phones again.
        QCOMPARE(script.detects, 1);
    }

    void sourceLabel_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<std::optional<QString>>("label");
        // A label that is present but empty differs from no label: a state other than "ok" yields
        // one even without a message, while "ok" or a missing source yields nullopt.
        QTest::newRow("not ok, empty message") << QByteArray(R"({"wda_source": {"state": "missing"}})")
                                               << std::optional<QString>(QString());
        QTest::newRow("not ok") << QByteArray(R"({"wda_source": {"state": "stale", "message": "Updating"}})")
                                << std::optional<QString>("Updating");
        QTest::newRow("ok") << QByteArray(R"({"wda_source": {"state": "ok", "message": "fine"}})") << std::optional<QString>();
        QTest::newRow("no source") << QByteArray("{}") << std::optional<QString>();
    }
    void sourceLabel() {
        QFETCH(QByteArray, answer);
        QFETCH(std::optional<QString>, label);
        Script script;
        script.answers.insert("--prereqs-only", Script::says(QString::fromUtf8(answer)));
        WDASetupModel model(script.ports());
        await(model.checkMac());
        QCOMPARE(model.sourceLabel(), label);
    }

    // A later answer replaces the earlier one, and one that does not parse
    // clears the rows.
    void secondCheckReplacesTheFirst() {
        Script script;
        script.answers.insert("--prereqs-only", Script::says(R"({"host": [{"check": "xcode", "state": "ok"}]})"));
        WDASetupModel model(script.ports());
        await(model.checkMac());
        QVERIFY(model.prereqReport());
        // Plain text after a good report has to clear the stored report as well as set the raw
        // text; otherwise old rows would stand beside the new output.
        script.answers.insert("--prereqs-only", Script::says("Traceback (most recent call last):"));
        await(model.checkMac());
        QCOMPARE(model.prereqReport(), std::nullopt);
        QCOMPARE(model.prereqRaw(), std::optional<QString>("Traceback (most recent call last):"));
    }

    // ---- gating ------------------------------------------------------------

    void gating_data() {
        // The rules behind the table: both buttons need a udid that isn't blank, and each is
        // closed while its own step runs. The bring-up also needs an "ok" last build or an "ok"
        // runner row, and the hint shows while neither exists. The bundle id field hides only
        // after an "ok" build.
        QTest::addColumn<QString>("udid");
        QTest::addColumn<QString>("build");   // the last build's outcome, "" for none
        QTest::addColumn<QString>("ipa");     // the first "wda .ipa" row's state, "" for no row
        QTest::addColumn<QString>("busy");    // "", "building" or "bringing"
        QTest::addColumn<bool>("canBuild");
        QTest::addColumn<bool>("canBringUp");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("bundleField");
        QTest::newRow("nothing yet") << "" << "" << "" << "" << false << false << true << true;
        // The hint and the bundle field don't look at the udid, so both stay hidden after the "ok"
        // build although the blank udid closes both buttons.
        QTest::newRow("spaces only") << " \t " << "ok" << "ok" << "" << false << false << false << false;
        QTest::newRow("udid, no build") << "U1" << "" << "" << "" << true << false << true << true;
        QTest::newRow("build ok") << "U1" << "ok" << "" << "" << true << true << false << false;
        QTest::newRow("build failed") << "U1" << "fail" << "" << "" << true << false << true << true;
        QTest::newRow("runner in place, no build") << "U1" << "" << "ok" << "" << true << true << false << true;
        // A failed build doesn't take away a runner that is already in place, so the bring-up
        // stays open.
        QTest::newRow("build failed, runner in place") << "U1" << "fail" << "ok" << "" << true << true << false << true;
        // Only the first "wda .ipa" row counts: "fail+ok" becomes two rows, and the later "ok"
        // doesn't open the bring-up.
        QTest::newRow("first ipa row fails, a later one ok") << "U1" << "" << "fail+ok" << "" << true << false << true << true;
        QTest::newRow("building") << "U1" << "ok" << "" << "building" << false << true << false << false;
        QTest::newRow("bringing") << "U1" << "ok" << "" << "bringing" << true << false << false << false;
    }
    void gating() {
        QFETCH(QString, udid);
        QFETCH(QString, build);
        QFETCH(QString, ipa);
        QFETCH(QString, busy);
        QFETCH(bool, canBuild);
        QFETCH(bool, canBringUp);
        QFETCH(bool, hint);
        QFETCH(bool, bundleField);
        Script script;
        QString rows;
        // "fail+ok" gives two rows joined by a comma. An empty value gives no rows, because empty
        // parts are skipped, and the host array stays empty.
        for (const QString &state : ipa.split('+', Qt::SkipEmptyParts))
            rows += (rows.isEmpty() ? "" : ",") + QStringLiteral(R"({"check": "wda .ipa", "state": "%1"})").arg(state);
        script.answers.insert("--prereqs-only", Script::says("{\"host\": [" + rows + "]}"));
        if (!build.isEmpty())
            script.answers.insert("--build", Script::says(QStringLiteral(R"({"build": {"outcome": "%1"}})").arg(build)));
        WDASetupModel model(script.ports());
        // The check and the build run with a usable udid, and the case's own value is set only
        // afterwards. That is how the spaces-only case gets an "ok" build behind a blank udid.
        model.setUdid("U1");
        await(model.checkMac());
        if (!build.isEmpty())
            await(model.build());
        model.setUdid(udid);

        std::optional<QCoro::Task<void>> running;
        if (!busy.isEmpty()) {
            // Holding is switched on only now, after the earlier runs have finished, so just the
            // step started next stops at the gate.
            script.holding = true;
            // QCoro tasks start at once and run to their first suspension, so the busy flag can be
            // checked right after the call. The optional keeps the task for the await below.
            running.emplace(busy == QLatin1String("building") ? model.build() : model.bringUp());
            QCOMPARE(model.building(), busy == QLatin1String("building"));
            QCOMPARE(model.bringing(), busy == QLatin1String("bringing"));
        }
        QCOMPARE(model.canBuild(), canBuild);
        QCOMPARE(model.canBringUp(), canBringUp);
        QCOMPARE(model.bringUpHintShown(), hint);
        QCOMPARE(model.bundleIdShown(), bundleField);
        QVERIFY(model.canCheckMac()); // the steps do not lock each other out
        if (running) {
            QCOMPARE(busy == QLatin1String("building") ? model.buildLabel() : model.bringUpLabel(),
                     busy == QLatin1String("building") ? "Building… (minutes, not seconds)" : "Bringing up…");
            // The gate opens before the await; the other way round, the held run could not finish
            // and the await would not complete.
            script.gate.release();
            await(std::move(*running));
            QVERIFY(!model.building() && !model.bringing());
        }
    }

    // ---- lifetime ----------------------------------------------------------

    // The run goes on to its end, and its answer goes nowhere: the phones are
    // not read again for a sheet that is gone.
    void closedSheetDropsItsResult() {
        Script script;
        script.holding = true;
        script.answers.insert("--udid", Script::says(R"({"devices": [{"udid": "U1", "outcome": "ok"}]})"));
        script.answers.insert("--prereqs-only", Script::says(R"({"host": [{"check": "wda .ipa", "state": "ok"}]})"));
        auto *model = new WDASetupModel(script.ports());
        model->setUdid("U1");
        // Holding is already on, so the first check needs a permit. The semaphore keeps one
        // released in advance, and the check takes it without blocking.
        script.gate.release(); // the check
        await(model->checkMac());
        QCoro::Task<void> check = model->checkMac();
        QCoro::Task<void> bringUp = model->bringUp();
        // Both runs are in flight at once, which makes the deletion below happen in the middle of
        // two unfinished steps.
        QVERIFY(model->checkingMac() && model->bringing());
        delete model;
        // One permit for each held run. Without both, the wait for the workers below would not
        // return.
        script.gate.release(2);
        WDASetupModel::workers().waitForDone();
        // The workers are done, but results posted to this thread may still be queued. Delivering
        // them now gives a late answer its chance to reach the deleted model before the checks.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Two checks and one bring-up were started, so deleting the model did not cancel the runs.
        // A bring-up that completes on a live model reads the phones once; here the count stays 0.
        QCOMPARE(script.runs().size(), 3);
        QCOMPARE(script.detects, 0);
    }

    void doneDismisses() {
        Script script;
        WDASetupModel model(script.ports());
        model.done();
        QCOMPARE(script.dismissed, 1);
    }

    // ---- the sheet offscreen -----------------------------------------------

    void freshSheet() {
        Script script;
        // One enrolled phone and two others: the picker is expected to leave out E1 and keep the
        // rest in order.
        script.phones = {phone("E1", "iPhone 15", true), phone("N1", "iPhone 16", false), phone("N2", "iPad", false)};
        WDASetupView view(script.ports());
        QCOMPARE(view.size(), QSize(620, 660));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // Opening the view reads the phones once, with no action by the user.
        QCOMPARE(script.detects, 1);
        QCOMPARE(view.checkButton()->text(), QStringLiteral("Check this Mac"));
        QVERIFY(view.checkButton()->isEnabled());
        QVERIFY(!view.macResult()->isVisibleTo(&view));
        QVERIFY(!view.buildButton()->isEnabled());
        QVERIFY(!view.bringUpButton()->isEnabled());
        QVERIFY(view.bringUpHint()->isVisibleTo(&view));
        // Row 0 is the prompt and not a phone, so N1 is row 1 and N2 is row 2.
        QCOMPARE(texts(view.phonePicker()), (QStringList{"choose a phone…", "iPhone 16 — N1", "iPad — N2"}));
        QCOMPARE(view.udidField()->placeholderText(), QStringLiteral("…or type the phone's UDID"));

        // Picking fills the field; typing a listed UDID selects its row.
        view.phonePicker()->setCurrentIndex(2);
        // Setting the index in code doesn't emit activated, which Qt sends only for a user's
        // choice, so the test emits it.
        Q_EMIT view.phonePicker()->activated(2);
        QCOMPARE(view.udidField()->text(), QStringLiteral("N2"));
        QVERIFY(view.buildButton()->isEnabled());
        view.udidField()->clear();
        // Simulated keys emit textEdited as real typing does, which setText and clear do not.
        QTest::keyClicks(view.udidField(), "N1");
        QCOMPARE(view.phonePicker()->currentIndex(), 1);
        // "N1x" matches no listed phone, so the picker returns to the prompt while the model keeps
        // the typed text.
        QTest::keyClicks(view.udidField(), "x");
        QCOMPARE(view.phonePicker()->currentIndex(), 0);
        QCOMPARE(view.model().udid(), QStringLiteral("N1x"));
    }

    void sheetShowsAnswers() {
        Script script;
        script.answers.insert("--prereqs-only",
                              Script::says(R"({"host": [{"check": "xcode", "hard": true, "state": "fail", "message": "Install Xcode <b>16</b>"},
                                                        {"check": "wda .ipa", "state": "ok"}],
                                               "wda_source": {"state": "missing", "message": "Will fetch"}})"));
        script.answers.insert("--build", Script::says(R"({"build": {"outcome": "ok", "team": "ABCDE12345", "message": "Signed."}})"));
        script.answers.insert("--udid", Script::says("Traceback: <i>boom</i>", 1));
        WDASetupView view(script.ports());
        view.show();
        view.udidField()->setText("U1");
        // setText doesn't emit textEdited, so the signal is sent by hand to carry the udid to the
        // model.
        Q_EMIT view.udidField()->textEdited("U1");
        await(view.model().checkMac());
        const QList<QWidget *> rows = view.macResult()->findChildren<QWidget *>("hostRow");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0)->findChild<QLabel *>("hostTitle")->text(), "xcode (blocks everything below)");
        // The tags have to come out as typed characters: the wizard's words are text, not markup.
        QCOMPARE(rows.at(0)->findChild<WholeText *>()->text(), "Install Xcode <b>16</b>");
        QVERIFY(view.macResult()->findChild<QWidget *>("sourceLabel"));
        // Nothing has been built yet; the "ok" runner row alone opens the button, and the hard
        // xcode failure doesn't close it.
        QVERIFY(view.bringUpButton()->isEnabled()); // a runner is in place

        await(view.model().build());
        QWidget *banner = view.buildResult()->findChild<QWidget *>("outcomeBanner");
        QVERIFY(banner);
        QCOMPARE(banner->findChild<QLabel *>("bannerHeading")->text(), "ok · team ABCDE12345");
        // Plain text is set explicitly, because a QLabel's default format would detect and render
        // markup in the answer.
        QCOMPARE(banner->findChild<QLabel *>("bannerHeading")->textFormat(), Qt::PlainText);
        QVERIFY(!view.bundleField()->isVisibleTo(&view));

        await(view.model().bringUp());
        QCOMPARE(view.bringupResult()->findChild<WholeText *>("rawText")->text(), "Traceback: <i>boom</i>");
        // A step shows either the raw text or a banner, not both.
        QVERIFY(!view.bringupResult()->findChild<QWidget *>("outcomeBanner"));
    }

    // The raw output is shown verbatim and whole: a traceback's exception,
    // at the end of 5,991 characters, was cut off at 2,200.
    void rawOutputIsShownWhole() {
        QString traceback = QStringLiteral("Traceback (most recent call last):\n");
        // The first line has 35 characters and each repeated one 53, so 112 repeats reach 5,971
        // and end the loop; the exception line brings the text to 6,000. The exception comes last,
        // so any cut at the end would lose it.
        while (traceback.size() < 5950)
            traceback += QStringLiteral("  File \"/opt/farm/farmctl.py\", line 412, in wdasetup\n");
        traceback += QStringLiteral("RuntimeError: iproxy exited 1");
        Script script;
        script.answers.insert("--prereqs-only", Script::says(R"({"host": [{"check": "wda .ipa", "state": "ok"}]})"));
        script.answers.insert("--udid", Script::says(traceback, 1));
        WDASetupView view(script.ports());
        view.resize(620, 660);
        view.show();
        view.udidField()->setText("U1");
        Q_EMIT view.udidField()->textEdited("U1");
        await(view.model().checkMac()); // a runner is in place
        await(view.model().bringUp());
        WholeText *raw = view.bringupResult()->findChild<WholeText *>("rawText");
        // The helper returns a description of what is wrong, or an empty string when the text is
        // shown whole, so a failure prints its own reason.
        const QString wrong = test::notShownWhole(raw, traceback, test::Scrolls::yes);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Return presses "Done", which closes the dialog; the dialog is the
    // sheet's size.
    void dialogDoneCloses() {
        Script script;
        WDASetupDialog dialog(script.ports());
        QCOMPARE(dialog.size(), QSize(620, 660));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, test::kPatienceMs));
        QVERIFY(dialog.view()->doneButton()->isDefault());
        dialog.view()->udidField()->setFocus();
        // The key goes to the udid field, not to the button: a QDialog passes Return on to its
        // default button, which is why the default is checked first.
        QTest::keyClick(dialog.view()->udidField(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(script.dismissed, 0); // the dialog's own dismiss replaced the given one
    }

    // ---- the picker against the farm simulator -----------------------------

    void pickerFromTheFarm() {
        FarmsimProcess sim;
        // Without churn the two starting phones stay as they are, so the count of enrolled phones
        // at the end is fixed at 2.
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--no-churn"), QStringLiteral("--phones"), "2"}));
        QNetworkAccessManager net;
        QNetworkRequest request(sim.base().resolved(QUrl("_sim/phones")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Both phones are plugged in before the view exists, so its first reading can include
        // them. The second one is an Android phone, and the picker is expected to offer it as
        // well.
        for (const char *body : {R"({"action": "plug", "udid": "00008130-AAA", "model": "iPhone 16 Pro"})",
                                 R"({"action": "plug", "udid": "R58M", "model": "Pixel 9", "platform": "android"})"}) {
            QNetworkReply *reply = net.post(request, QByteArray(body));
            // The spy is attached before the event loop runs again, so the finished signal can't
            // slip by before the wait.
            QSignalSpy done(reply, &QNetworkReply::finished);
            QVERIFY(done.wait(test::kPatienceMs));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            reply->deleteLater();
        }
        // Declared before the view and therefore destroyed after it, so the client outlives the
        // view that is built on it.
        FarmClient farm(sim.base());
        WDASetupView view(farm, {});
        view.show();
        // The phones arrive over the network, so the test polls until the list is filled instead
        // of reading it at once.
        QTRY_VERIFY_WITH_TIMEOUT(!view.model().detected().isEmpty(), test::kPatienceMs);
        // The simulator's own fleet is enrolled and stays out of the picker;
        // the phones just plugged in are offered, in the farm's order.
        const QStringList rows = texts(view.phonePicker());
        QCOMPARE(rows.first(), QStringLiteral("choose a phone…"));
        // Only the last two rows are compared, which places the new phones at the end in the order
        // they were plugged in.
        QCOMPARE(rows.mid(rows.size() - 2), (QStringList{"iPhone 16 Pro — 00008130-AAA", "Pixel 9 — R58M"}));
        int enrolled = 0;
        for (const DetectedDevice &d : view.model().detected()) {
            if (!d.enrolled)
                continue;
            ++enrolled;
            // Each phone row ends with its udid, so the ending is enough to catch an enrolled
            // phone in the picker.
            for (const QString &row : rows)
                QVERIFY2(!row.endsWith(d.udid), qPrintable(row));
        }
        // Shows that the loop really met enrolled phones; with none detected, its checks would
        // pass without testing anything.
        QCOMPARE(enrolled, 2);
    }
};

QTEST_MAIN(WDASetupTest)
#include "WDASetupTest.moc"
