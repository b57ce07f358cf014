/*
 * Exercises SetupWizardModel and WizardTools on temporary support roots, with scripted programs in
 * place of the real python3, osascript, pmset and systemctl. Most tests lay files on disk, await
 * one of the model's tasks and then compare its notes, rows and flags with what is expected. A
 * slot ending in _data fills a table, and Qt runs the slot of the same name once for each of its
 * rows. Log lines of the setup category go through one message handler into a shared list that is
 * emptied before each run, so a test can also check what the model says only in the log.
 */
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmSandbox.h"
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/SetupResume.h"
#include "platform/SecretStore.h"
#include "platform/ServiceManager.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "setup/SetupWizardModel.h"
#include "setup/WizardTools.h"

#include "WizardBench.h"

#include "support/Await.h"
#include "support/FakeProgram.h"
#include "support/Patience.h"
#include "support/ScriptedFixRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;
using namespace tovrel::test;
using K = WizardPhrase::Kind;
using Row = SetupWizardModel::StripRow;
using FS = SetupWizardModel::FreshStatus;

// Lets a test table hold the expected strip rows as a column, since addColumn and QFETCH pass
// values through Qt's meta-type system. The macro specialises a Qt template, so it has to stand
// outside the tovrel and unnamed namespaces.
Q_DECLARE_METATYPE(QList<tovrel::SetupWizardModel::StripRow>)

namespace {

// Filled by the handler that initTestCase installs and emptied by init. Each access takes logLock,
// because Qt calls a message handler on whichever thread logs.
QStringList logLines;
QMutex logLock;

// A machine id, a dot, then the secret. The strip shows only the part before the dot, as the row
// "credential, no record" expects.
const char *const credentialA = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.s3cret-A";

// Compares from the start of a line, so a caller can stop before the part that varies, such as the
// reason inside a bracket. The lock is held for the whole scan, so the list cannot grow while it
// is being walked.
bool logged(const QString &prefix) {
    QMutexLocker lock(&logLock);
    for (const QString &line : std::as_const(logLines))
        if (line.startsWith(prefix))
            return true;
    return false;
}

const QByteArray threeItems = R"({"items":[
  {"name":"python3","ok":true,"version":"3.12.4","fix":"","state":"ok","detail":"fine"},
  {"name":"ffmpeg","ok":false,"version":"","fix":"frobnicate --now","state":"missing","detail":"no ffmpeg on PATH"},
  {"name":"adb","ok":false,"version":"","fix":"","state":"Fail","detail":"adb says no"}]})";

} // namespace

// The class has no members: each test builds its own Bench or temporary folder, and the log list
// above is the state they share.
class SetupWizardModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt runs this once, before the first test. The umask comes first so that the modes of files
    // made later do not depend on the shell that started the run.
    void initTestCase() {
        ::umask(022);
        // Replaces the handler in force and keeps no copy of it, so messages of other categories
        // are dropped rather than printed. The lambda captures nothing, which lets it convert to
        // the plain function pointer Qt wants; that is why the list and its lock live at file
        // level.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
            // The category is a C string; wrapping it compares the characters and not the
            // pointers.
            if (QByteArray(context.category) != "io.quorvane.kestrelgrove.setup")
                return;
            QMutexLocker lock(&logLock);
            logLines.append(message);
        });
    }
    // Qt calls this before each test function and again before each row of a table, so logged()
    // cannot match a line left by an earlier row.
    void init() {
        QMutexLocker lock(&logLock);
        logLines.clear();
    }

    // What the strip says for what is on disk; the registration row shows
    // the last refresh.
    void strip_data() {
        // Parts joined by "|", which strip() takes apart: "record:" with JSON behind it,
        // "credential", "badcredential", "staged" or "allowlist". An empty string writes nothing.
        // The JSON itself must not contain "|", or it would be split too.
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QList<Row>>("rows");
        // A title, whether the step is done, and an optional detail. These four rows stay the same
        // wherever only the registration differs.
        const Row tools{"Bundled tools staged or installed", false, QString("not yet")};
        const Row account{"Portal account", false, std::nullopt};
        const Row allowlist{"Operator allowlist written", false, QString("missing")};
        const Row daemon{"Farm daemon installed", false, QString("not installed")};
        // Puts the varying registration row third of five. The lists are compared in order, and
        // strip() looks at index 2 for it.
        const auto rows = [&](Row registration) { return QList<Row>{tools, account, registration, allowlist, daemon}; };
        QTest::newRow("nothing") << "" << rows({"Machine registration", false, QString("not yet")});
        // The record holds both a name and an id; the name wins, so the detail is "into Harbor"
        // and not "into o-1".
        QTest::newRow("registered, named org")
            << "record:{\"version\":1,\"orgId\":\"o-1\",\"orgName\":\"Harbor\",\"machineId\":\"m\",\"credentialSaved\":true}|credential"
            << rows({"Machine registered", true, QString("into Harbor")});
        // The portal's name for it: one line, fenced off from "into".
        QTest::newRow("registered, an org name from outside")
            << "record:{\"version\":1,\"orgId\":\"o-1\",\"orgName\":\"\\u202eHar\\nbor\",\"machineId\":\"m\",\"credentialSaved\":true}|credential"
            << rows({"Machine registered", true, QStringLiteral("into \u2068\u202EHar bor\u2069")});
        // Without a name the id takes its place. The record says nothing about credentialSaved
        // either, yet the credential file makes the row count as done.
        QTest::newRow("registered, org id only") << "record:{\"version\":1,\"orgId\":\"o-1\"}|credential"
                                                 << rows({"Machine registered", true, QString("into o-1")});
        // With neither name nor id the row is still done, only without a detail.
        QTest::newRow("registered, neither") << "record:{\"version\":1}|credential"
                                             << rows({"Machine registered", true, std::nullopt});
        // A known machine id with no credential file is not a finished registration, and the
        // detail names the machine so that it can be recognised.
        QTest::newRow("machine without credential")
            << "record:{\"version\":1,\"machineId\":\"m-7\",\"credentialSaved\":false}"
            << rows({"Machine registered, credential NOT stored", false, QString("m-7")});
        // A registration that was started but got no usable answer looks like this:
        // credentialSaved is false and there is no machine id to show.
        QTest::newRow("unfinished") << "record:{\"version\":1,\"orgId\":\"o\",\"credentialSaved\":false}"
                                    << rows({"Machine registered, credential NOT stored", false, QString("unknown machine")});
        // With no record to name an organisation, the detail falls back on the id in front of the
        // credential's dot.
        QTest::newRow("credential, no record")
            << "credential" << rows({"Credential stored (no resume record)", false, QString("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0")});
        // A file that does not parse as a credential leaves the row as it is on an empty disk.
        QTest::newRow("malformed credential is none") << "badcredential" << rows({"Machine registration", false, QString("not yet")});
        // This is valid JSON, but without a version it counts as unreadable rather than as a fresh
        // start.
        QTest::newRow("record without version") << "record:{\"orgId\":\"o\"}"
                                                << rows({"Resume record unreadable", false, std::nullopt});
        // The account row is expected undone even here, because none of the disk parts signs
        // anyone in.
        QTest::newRow("everything done")
            << "staged|allowlist|record:{\"version\":1,\"orgId\":\"o\"}|credential"
            << QList<Row>{{"Bundled tools staged or installed", true, std::nullopt},
                          account,
                          {"Machine registered", true, QString("into o")},
                          {"Operator allowlist written", true, std::nullopt},
                          {"Farm daemon installed", true, std::nullopt}};
    }
    void strip() {
        QFETCH(QString, disk);
        QFETCH(QList<Row>, rows);
        Bench bench;
        // Skipping empty parts makes the empty string of the first row give no parts at all,
        // instead of a single empty one.
        for (const QString &part : disk.split('|', Qt::SkipEmptyParts)) {
            // mid(7) cuts off the seven characters of "record:" and leaves the JSON with its own
            // colons intact.
            if (part.startsWith("record:"))
                bench.record(part.mid(7).toUtf8());
            else if (part == "credential")
                bench.credential(credentialA);
            else if (part == "badcredential")
                bench.credential("not a credential");
            else if (part == "staged")
                bench.stageByHand();
            else if (part == "allowlist")
                FarmSandbox::writeFile(bench.root() + "/.project/farm_operators.json", "{}");
        }
        // Has to follow the writes: a refresh made earlier would leave the row describing the disk
        // as it was before them.
        bench.model->refreshRegistrationResume();
        QCOMPARE(bench.model->stripRows(), rows);
        // The unreadable case must also block the button and reach the log. The expected line ends
        // at the opening bracket, which leaves the reason behind it free to vary.
        if (rows[2].title == "Resume record unreadable") {
            QVERIFY(bench.model->registrationBlocked());
            QVERIFY(logged("Set up this Mac, setup resume record: The setup resume record could not be read ("));
        }
    }

    // What counts as staged: the active farm's script and the MCP script,
    // tested by path; a "current" link wins over a "farm" folder.
    void tools_data() {
        QTest::addColumn<QStringList>("files"); // "link" makes current -> farm2
        QTest::addColumn<bool>("staged");
        QTest::newRow("nothing") << QStringList{} << false;
        // The farm folder exists but holds no farmctl.py, so the folder alone is not enough.
        QTest::newRow("farm without script") << QStringList{"farm/other.py", "mcp/kestrelgrove_mcp.py"} << false;
        QTest::newRow("no mcp script") << QStringList{"farm/farmctl.py", "mcp/other.py"} << false;
        QTest::newRow("both") << QStringList{"farm/farmctl.py", "mcp/kestrelgrove_mcp.py"} << true;
        // Writing "farmctl.py/x" turns farmctl.py into a folder. Only the existence of the path is
        // asked for, so this counts as staged.
        QTest::newRow("script as a folder counts") << QStringList{"farm/farmctl.py/x", "mcp/kestrelgrove_mcp.py/x"} << true;
        // The farm folder has its script, but current leads to farm2, which holds only a readme.
        // There is no falling back to farm, hence false.
        QTest::newRow("current link to an empty farm wins")
            << QStringList{"farm/farmctl.py", "farm2/readme", "mcp/kestrelgrove_mcp.py", "link"} << false;
        // There is no farm folder at all here; the script is reached through the link alone.
        QTest::newRow("current link to a farm") << QStringList{"farm2/farmctl.py", "mcp/kestrelgrove_mcp.py", "link"} << true;
    }
    // Both functions take the root as an argument, so a bare temporary folder will do and no model
    // is needed.
    void tools() {
        QFETCH(QStringList, files);
        QFETCH(bool, staged);
        QTemporaryDir dir;
        for (const QString &file : files) {
            if (file == "link")
                QVERIFY(QFile::link(dir.path() + "/farm2", dir.path() + "/current"));
            else
                FarmSandbox::writeFile(dir.path() + "/" + file, "x");
        }
        QCOMPARE(WizardTools::staged(dir.path()), staged);
        // With true as its first argument installEnabled agrees with staged() for each row; with
        // false it stays off whatever is on disk.
        QCOMPARE(WizardTools::installEnabled(true, dir.path()), staged);
        QVERIFY(!WizardTools::installEnabled(false, dir.path()));
    }

    // Whether the register button is off, by what the disk says and the switch.
    void blocked_data() {
        // An empty value means that no record file is written at all.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("credential");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("fresh") << QByteArray() << false << false;
        // A record can exist for the tunnel's sake alone, and that must not stand in the way of a
        // first registration.
        QTest::newRow("tunnel only") << QByteArray(R"({"version":1,"tunnelHostname":"a.example"})") << false << false;
        // Nothing here points to a machine, neither an id nor a credential file, so the button
        // stays on despite the saved flag.
        QTest::newRow("saved, no machine, no credential") << QByteArray(R"({"version":1,"credentialSaved":true})") << false << false;
        QTest::newRow("machine, no credential") << QByteArray(R"({"version":1,"machineId":"m"})") << false << true;
        // An explicit false blocks although a missing flag, as in "tunnel only", does not: false
        // marks a registration whose outcome is open.
        QTest::newRow("unfinished") << QByteArray(R"({"version":1,"credentialSaved":false})") << false << true;
        // The credential file is enough to block, with a record beside it here and without one in
        // the next row.
        QTest::newRow("registered") << QByteArray(R"({"version":1})") << true << true;
        QTest::newRow("stored unrecorded") << QByteArray() << true << true;
        // A lone brace is not valid JSON. A record that cannot be read might describe a machine,
        // so it blocks.
        QTest::newRow("unreadable") << QByteArray("{") << false << true;
    }
    void blocked() {
        QFETCH(QByteArray, record);
        QFETCH(bool, credential);
        QFETCH(bool, blocked);
        Bench bench;
        QVERIFY(!bench.model->registrationBlocked()); // not read yet
        if (!record.isEmpty())
            bench.record(record);
        if (credential)
            bench.credential(credentialA);
        bench.model->refreshRegistrationResume();
        QCOMPARE(bench.model->registrationBlocked(), blocked);
        // The switch lifts the block for each row, the unreadable record included. That last case
        // is still refused, but only when the registration is pressed, as unreadableRecordRefuses
        // in SetupWizardSimTest shows.
        bench.model->toggleAnotherMachine();
        QVERIFY(!bench.model->registrationBlocked());
    }

    // Stage 1 from a bundle with and without its fingerprints, and a bundle
    // that carries no MCP tools.
    void staging() {
        Bench bench;
        bench.box.writeBundle();
        bench.writeManifest();
        QVERIFY(bench.model->installable());
        test::await(bench.model->stageTools());
        QVERIFY(!bench.model->staging());
        // The same count stands in both notes: three files were copied, and all three were checked
        // against the manifest.
        QCOMPARE(bench.model->stagingResult(), WizardPhrase::counting(K::copiedFarmAndMcp, 3));
        QCOMPARE(bench.model->stagingCheck(), WizardPhrase::counting(K::fingerprinted, 3));
        QVERIFY(WizardTools::staged(bench.root()));

        // Again: nothing to copy, no check line.
        test::await(bench.model->stageTools());
        QCOMPARE(bench.model->stagingResult(), WizardPhrase::of(K::nothingCopied));
        // The check line of the first run must be cleared, or it would claim a check for a run
        // that copied nothing.
        QCOMPARE(bench.model->stagingCheck(), std::nullopt);

        // A missing manifest does not stop the staging; the check line just says that the files
        // were not fingerprinted.
        Bench unchecked;
        unchecked.box.writeBundle();
        test::await(unchecked.model->stageTools());
        QCOMPARE(unchecked.model->stagingCheck(), WizardPhrase::of(K::notFingerprinted));

        Bench damaged;
        damaged.box.writeBundle();
        damaged.writeManifest();
        // Written after the manifest, so the file no longer matches the fingerprint recorded for
        // it. In the other order the test would not show a mismatch for certain.
        FarmSandbox::writeFile(damaged.box.resources() + "/mcp/kestrelgrove_mcp.py", "altered");
        test::await(damaged.model->stageTools());
        QCOMPARE(damaged.model->stagingError(), WizardPhrase::of(K::stageMismatch));
        QCOMPARE(damaged.model->stagingResult(), std::nullopt);
        // One bad file refuses the staging as a whole: after the refusal the root must not pass
        // for staged.
        QVERIFY(!WizardTools::staged(damaged.root()));
        QVERIFY(logged("Set up this Mac, staging refused: "));
    }

    // The probe stages what is missing, runs the staged script with the
    // check's arguments and shows its rows; an answer it cannot read goes to
    // the log whole.
    void probe() {
        Bench bench;
        bench.box.writeBundle();
        bench.answerWith(threeItems);
        // Nothing is staged yet; a bundle to stage from is enough for the button to be offered.
        QVERIFY(bench.model->probeOffered());
        test::await(bench.model->probe());
        QVERIFY(!bench.model->probing());
        QCOMPARE(bench.model->stagingResult(), WizardPhrase::counting(K::copiedFarmAndMcp, 3));
        // Comparing the whole list proves a single run, with the python3 of the bench's bin folder
        // and the staged farmctl.py instead of the bundle's. The outer parentheses keep the commas
        // in the braces from splitting the macro's arguments.
        QCOMPARE(bench.pythonRuns(),
                 (QList<QStringList>{{bench.bin() + "/python3", bench.root() + "/farm/farmctl.py", "doctor", "--prereqs", "--json"}}));
        QVERIFY(bench.model->doctor());
        QCOMPARE(bench.model->doctor()->items.size(), 3);
        QCOMPARE(bench.model->doctorNote(), std::nullopt);
        // The line is put together from the item's name, its state in brackets and its detail.
        QVERIFY(logged("Set up this Mac, prerequisite ffmpeg (missing): no ffmpeg on PATH"));

        // This answer is plain text and not JSON. The report of the first probe has to go, or old
        // rows would stand beside a note saying that the answer could not be read.
        bench.answerWith("Cannot run farmctl: something went wrong");
        test::await(bench.model->probe());
        QCOMPARE(bench.model->doctor(), std::nullopt);
        QCOMPARE(bench.model->doctorNote(), WizardPhrase::of(K::probeUnreadable));
        QVERIFY(logged("Set up this Mac, prerequisites answer: Cannot run farmctl: something went wrong"));
    }

    void probeWithoutAFarm() {
        // With neither staged tools nor a bundle there is no script to run, so the button is not
        // offered.
        Bench nothing;
        QVERIFY(!nothing.model->probeOffered());

        // A bundle without its MCP half cannot stage: the check does not run.
        Bench incomplete;
        incomplete.box.writeFarm(incomplete.box.resources() + "/farm");
        test::await(incomplete.model->probe());
        QCOMPARE(incomplete.model->stagingError(), WizardPhrase::of(K::stageNoPayload));
        // Two notes for one cause: the staging note says what was lacking, this one that the check
        // was not run for that reason.
        QCOMPARE(incomplete.model->doctorNote(), WizardPhrase::of(K::probeNotRunStaging));
        QVERIFY(incomplete.pythonRuns().isEmpty());
    }

    // A repair holds every Fix and the probe button until the list has been
    // measured again, whatever the repair's verdict.
    void fixMeasuresAgain() {
        Bench bench;
        bench.stageByHand();
        bench.answerWith(threeItems);
        test::await(bench.model->probe());
        // A copy and not a reference: the probe that follows the repair replaces the report this
        // item came from.
        const FarmDoctorReport::Item ffmpeg = bench.model->doctor()->items.at(1);
        // Starts true and can only be lowered, so one change during the probe with a different
        // fixing() value is enough to fail. sawProbe catches the opposite case, in which no probe
        // ran and nothing was compared.
        bool heldWhileProbing = true;
        bool sawProbe = false;
        // The handler runs inside each emission and so sees the states in between, which are gone
        // by the time runFix has finished.
        connect(bench.model.get(), &SetupWizardModel::changed, this, [&] {
            if (bench.model->probing()) {
                sawProbe = true;
                heldWhileProbing = heldWhileProbing && bench.model->fixing() == QString("ffmpeg");
            }
        });
        test::await(bench.model->runFix(ffmpeg));
        QVERIFY(sawProbe);
        QVERIFY(heldWhileProbing);
        QCOMPARE(bench.model->fixing(), std::nullopt);
        // The item's fix, "frobnicate --now", is not one the app can carry out, so the verdict is
        // negative. The second measurement takes place all the same.
        QCOMPARE(bench.model->fixNote(), WizardPhrase::of(K::fixDidNotFinish));
        // One run for the probe above and one for the measurement after the repair.
        QCOMPARE(bench.pythonRuns().size(), 2);
        QVERIFY(logged("Set up this Mac, fix: ffmpeg: This version of Tovrel can't fix that automatically."));
    }

    // Install runs the farm's own installer under dash; a restart without a
    // registered phone service fails and says so only in the log.
    void daemon() {
        Bench bench;
        bench.box.writeBundle();
        QVERIFY(!bench.model->installEnabled()); // not staged yet
        test::await(bench.model->stageTools());
        QVERIFY(bench.model->installEnabled());
        test::await(bench.model->installDaemon());
        QCOMPARE(bench.model->installFailure(), std::nullopt);
        QCOMPARE(bench.model->daemonMessage(), WizardPhrase::of(K::installed));
        // The record names install.sh below the support root, which shows that the staged copy
        // ran, and ran once.
        QCOMPARE(recordedSourcedRuns(bench.box.installerLog()),
                 (QList<QStringList>{sourcedRun({"/bin/sh", bench.root() + "/farm/launchd/install.sh"})}));

        test::await(bench.model->restartDaemon());
        // Install and restart share one message, so the failed restart takes the place of
        // "installed".
        QCOMPARE(bench.model->daemonMessage(), WizardPhrase::of(K::restartFailed));
        QVERIFY(logged("Set up this Mac, restart: The farmd LaunchAgent is not registered"));

        Bench refused;
        // This bundle's installer prints the sentence and exits with 1, and the model turns that
        // into the phrase for a service that is already running.
        refused.box.writeBundle("A phone service is already running here.", 1);
        test::await(refused.model->stageTools());
        test::await(refused.model->installDaemon());
        QCOMPARE(refused.model->installFailure(), FarmPhrase::of(FarmPhrase::Kind::installRefusedRunning));
        QVERIFY(logged("Set up this Mac, install: "));
        // A restart clears the install's failure line.
        test::await(refused.model->restartDaemon());
        QCOMPARE(refused.model->installFailure(), std::nullopt);
    }

    // A registered phone service restarts through the user's service manager.
    void restartThroughTheServiceManager_data() {
        QTest::addColumn<int>("status");
        // Phrase kinds travel through the table as int, a type Qt's meta-type system knows, and
        // are cast back with K(phrase).
        QTest::addColumn<int>("phrase");
        QTest::newRow("restarted") << 0 << int(K::restarted);
        QTest::newRow("exit 3") << 3 << int(K::restartFailed);
    }
    void restartThroughTheServiceManager() {
        QFETCH(int, status);
        QFETCH(int, phrase);
        // The status becomes the exit code of the scripted systemctl, and a bench made this way
        // has a registered service.
        Bench bench(status);
        test::await(bench.model->restartDaemon());
        QCOMPARE(bench.model->daemonMessage(), WizardPhrase::of(K(phrase)));
        const QList<QStringList> runs = recordedRuns(bench.box.path("systemctl.log"));
        // One call even when the exit code is 3: a failed restart is not tried again.
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs[0].contains("restart") && runs[0].contains("--user"));
        // Checks both directions at once: the line must be there for status 3 and must be absent
        // for status 0.
        QCOMPARE(logged("Set up this Mac, restart: The farm's restart did not go through (exit 3)"), status == 3);
    }

    // Stage 6 writes the build's identity and the owner bound by address; the
    // farm cannot restart here, which the card tells apart from a failed write.
    void freshConfig() {
        Bench bench;
        // Read the card as form shown, check-mark line shown, outcome of the last press. A root
        // without an allowlist starts with the form.
        QCOMPARE(bench.model->freshCard(), (SetupWizardModel::FreshCard{true, false, FS::none}));
        // White space alone counts as no address.
        bench.model->setFreshEmail(" \t ");
        QVERIFY(!bench.model->freshButtonEnabled());
        bench.model->setFreshEmail("  owner@harbor.example  ");
        QVERIFY(bench.model->freshButtonEnabled());
        // Must be on disk before the press, because portal_host is taken from this record. It is
        // lower-cased on the way: "Farm-1.Tunnel.Example" ends up as "farm-1.tunnel.example".
        bench.record(R"({"version":1,"tunnelHostname":"Farm-1.Tunnel.Example"})");
        test::await(bench.model->runFreshConfig());

        const QJsonObject secrets = QJsonDocument::fromJson(FarmSandbox::readFile(bench.root() + "/.project/secrets.local.json")).object();
        QCOMPARE(secrets.value("supabase_url").toString(), QString("https://built.example"));
        QCOMPARE(secrets.value("supabase_anon_key").toString(), QString("built-anon-key"));
        QCOMPARE(secrets.value("portal_host").toString(), QString("farm-1.tunnel.example"));
        QCOMPARE(secrets.value("portal_public_login").toBool(), true);
        const QJsonObject allowlist =
            QJsonDocument::fromJson(FarmSandbox::readFile(bench.root() + "/.project/farm_operators.json")).object();
        // Exactly one key, and without the spaces that surrounded the typed address.
        QCOMPARE(allowlist.keys(), QStringList{"owner@harbor.example"});
        QCOMPARE(allowlist.value("owner@harbor.example").toObject(),
                 (QJsonObject{{"role", "owner"}, {"email", "owner@harbor.example"}, {"devices", "all"}}));
        // After a write whose restart failed, neither the form nor the check-mark line shows. Only
        // a write that did not happen, as for "nobody" below, brings the form back.
        QCOMPARE(bench.model->freshCard(), (SetupWizardModel::FreshCard{false, false, FS::restartFailed}));
        QVERIFY(logged("Set up this Mac, fresh config: The portal configuration was written, but restarting the farm failed"));

        // A second press finds the allowlist: the check-mark line, no form.
        test::await(bench.model->runFreshConfig());
        QCOMPARE(bench.model->freshCard(), (SetupWizardModel::FreshCard{false, true, FS::none}));

        Bench invalid;
        invalid.model->setFreshEmail("nobody");
        test::await(invalid.model->runFreshConfig());
        QCOMPARE(invalid.model->freshCard(), (SetupWizardModel::FreshCard{true, false, FS::notWritten}));
        // The address is checked before the first file is written, so a refused press leaves no
        // half-made configuration.
        QVERIFY(!QFileInfo::exists(invalid.root() + "/.project/secrets.local.json"));
        QVERIFY(logged("Set up this Mac, fresh config: Enter the email address the owner account will use"));

        Bench existing;
        FarmSandbox::writeFile(existing.root() + "/.project/farm_operators.json", "{}");
        // The file was put there after the model was made and no refresh was called, so the card
        // looks at the disk when asked. Even an empty allowlist counts as written.
        QCOMPARE(existing.model->freshCard(), (SetupWizardModel::FreshCard{false, true, FS::none}));
    }

    // The sleep setting: what a change and the read back leave on the card.
    void keepAwake_data() {
        // The test uses only the first entry of this list and of readAnswers.
        QTest::addColumn<QList<int>>("setAnswer"); // status; -1: could not start
        QTest::addColumn<QString>("setOutput");
        QTest::addColumn<QList<int>>("readAnswers");
        QTest::addColumn<QString>("readOutput");
        QTest::addColumn<int>("note");   // a WizardPhrase::Kind, -1 for none
        QTest::addColumn<QString>("state"); // empty: no label
        QTest::newRow("set and protected") << QList<int>{0} << "" << QList<int>{0} << " disablesleep 1\n"
                                           << int(K::keepAwakeSet) << "protected";
        // osascript exits with 1 here and in the next row alike; the text with -128 is what tells
        // a cancelled prompt from a failure.
        QTest::newRow("cancelled prompt") << QList<int>{1} << "execution error: User canceled. (-128)" << QList<int>{0}
                                          << " sleep 1" << int(K::keepAwakeCancelled) << "unprotected";
        // When change and read both fail, the note is about the change, and without a reading
        // there is no label.
        QTest::newRow("failed, failed read keeps it") << QList<int>{1} << "boom" << QList<int>{1} << "" << int(K::keepAwakeFailed)
                                                      << "";
        QTest::newRow("set, read fails") << QList<int>{0} << "" << QList<int>{1} << "" << int(K::keepAwakeReadFailed) << "";
        // A program that could not be started ends in the same note as one that ran and failed.
        QTest::newRow("no osascript here") << QList<int>{-1} << "" << QList<int>{-1} << "" << int(K::keepAwakeFailed) << "";
    }
    void keepAwake() {
        QFETCH(QList<int>, setAnswer);
        QFETCH(QString, setOutput);
        QFETCH(QList<int>, readAnswers);
        QFETCH(QString, readOutput);
        QFETCH(int, note);
        QFETCH(QString, state);
        Bench bench;
        QCOMPARE(bench.model->keepAwake(), std::nullopt);
        // Turns a status from the table into the runner's answer: below zero gives nullopt,
        // anything else an exit code with its output.
        const auto answer = [&](const QString &program, int status, const QString &output) {
            if (status < 0)
                bench.runner.answer(program, std::nullopt);
            else
                bench.runner.answer(program, status, output);
        };
        answer("/usr/bin/osascript", setAnswer[0], setOutput);
        answer("/usr/bin/pmset", readAnswers[0], readOutput);
        test::await(bench.model->setKeepAwake());
        // The change and the read back belong to one task, so both flags must be down once it has
        // finished.
        QVERIFY(!bench.model->settingKeepAwake() && !bench.model->probingKeepAwake());
        QCOMPARE(bench.model->keepAwakeNote(), note < 0 ? std::nullopt : std::optional(WizardPhrase::of(K(note))));
        QCOMPARE(bench.model->keepAwake(), state.isEmpty() ? std::nullopt : std::optional(state));
        // Call 0 was the change and call 1 is the read back. This holds for all rows, so the
        // setting is read even after a change that failed or did not start.
        QCOMPARE(bench.runner.argvs().at(1), (QStringList{"/usr/bin/pmset", "-g"}));
        QVERIFY(logged("Set up this Mac, keep awake: "));

        // A working read afterwards removes only the read failure.
        bench.runner.answer("/usr/bin/pmset", 0, "disablesleep 1");
        test::await(bench.model->probeKeepAwake());
        QCOMPARE(bench.model->keepAwake(), QString("protected"));
        // A note about the change outlives a good read: in the cancelled row the label turns to
        // "protected" while the cancelled note stays.
        if (note == int(K::keepAwakeReadFailed))
            QCOMPARE(bench.model->keepAwakeNote(), std::nullopt);
        else
            QCOMPARE(bench.model->keepAwakeNote(), std::optional(WizardPhrase::of(K(note))));
    }

    // The sheet's jobs hold the model: dropping the sheet's reference while a
    // job runs leaves the job to finish.
    void jobsHoldTheModel() {
        Bench bench;
        bench.box.writeBundle();
        // A QPointer does not own the model and turns null when it is destroyed, which makes its
        // lifetime visible from outside.
        QPointer<SetupWizardModel> watched = bench.model.get();
        // A QCoro task starts running at the call, so the job is under way before the reference is
        // dropped in the next line.
        QCoro::Task<void> staging = bench.model->stageTools();
        bench.model.reset();
        QVERIFY(watched);
        test::await(std::move(staging));
        // Waits instead of checking once, as the last reference may be let go a little after the
        // task reports its end. It also proves that the job does not keep the model for good.
        QTRY_VERIFY_WITH_TIMEOUT(!watched, kPatienceMs);
        QVERIFY(WizardTools::staged(bench.root()));
    }
};

// The class is defined in a .cpp file, so the moc output has to be included below it; without that
// its meta-object code would be missing at link time.
QTEST_MAIN(SetupWizardModelTest)
#include "SetupWizardModelTest.moc"
