/*
 * Exercises the way a connector token travels from a string into a file under the farm's root and
 * on into an installer run, and the requests that are turned away before that run. Each test that
 * touches disk builds its own TunnelFarm, so the tests share just the umask set at the start and
 * the one transfers object. environmentOf turns a farm into the environment the production code
 * expects, and liveRun wraps that as the callback install takes. Results are then read back from
 * the run records, the files on disk and the returned errors.
 */
#include "machinelink/MachineTunnel.h"
#include "machinelink/TunnelTokenInstall.h"
#include "platform/CurlTransfers.h"
#include "platform/ProcessRunner.h"
#include "platform/ServiceManager.h"

#include "support/Await.h"
#include "support/Files.h"
#include "support/TunnelFarm.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::modeOf;
using tovrel::test::put;
using tovrel::test::recordedRuns;
using tovrel::test::recordedSourcedRuns;
using tovrel::test::sourcedRun;
using tovrel::test::TunnelFarm;

// addColumn and QFETCH carry values by meta-type, so Error needs this declaration before
// refusals_data can use it as a column. The macro has to stand at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(tovrel::Error)

namespace {

// searchPath holds the farm's own bin folder and not this process's PATH, so a cloudflared or brew
// installed on the machine running the tests is not on it.
MachineTunnelEnvironment environmentOf(const TunnelFarm &farm) {
    MachineTunnelEnvironment env;
    env.places = farm.places();
    env.services = std::make_shared<SystemdUserServices>(farm.bin + "/systemctl", farm.agents);
    env.agents = farm.agents;
    env.searchPath = farm.bin;
    env.repairs = farm.brewRunner();
    return env;
}

// The environment is built once, when liveRun is called, and the lambda owns that copy. Changes a
// test makes on disk afterwards still count, but a later change to one of the farm's path members
// would not reach it.
TunnelTokenInstall::Run liveRun(const TunnelFarm &farm) {
    return [env = environmentOf(farm)](const QStringList &argv) { return MachineTunnel::runInstaller(argv, env); };
}

// Hidden is essential: the names start with a dot, and without the flag entryList would skip them
// and the isEmpty checks would pass whatever was there. The pattern does not match the finished
// .cloudflared-token.
QStringList leftovers(const QString &root) {
    return QDir(root).entryList({".cloudflared-token.tmp-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// The connector token's file, the farm installer's "--add-tunnel" run and the
// other live operations, with the installer, systemctl and brew as dash
// scripts.
class TunnelInstallTest : public QObject {
    Q_OBJECT
    CurlTransfers net{"test-transfers"};

private Q_SLOTS:
    // The installer's safety check reads permission bits.
    void initTestCase() { ::umask(022); }

    void tokenFiles() {
        TunnelFarm farm;
        const QString path = farm.root + "/.cloudflared-token";
        // Blanks, tabs and line breaks alone count as no token, and the refusal comes before a
        // file is created.
        QCOMPARE(TunnelTokenInstall::writeToken(farm.root, " \n\t").error(), TunnelTokenInstallError::empty());
        QVERIFY(!QFile::exists(path));

        // The line break at the end is dropped: "tok-1\n" goes in and the five bytes "tok-1" are
        // stored.
        QCOMPARE(TunnelTokenInstall::writeToken(farm.root, "tok-1\n").value(), path);
        QCOMPARE(contents(path), QByteArray("tok-1"));
        // Under the umask of 022 a file created with the usual 0666 would come out as 0644, so
        // this holds only if the writer asks for owner-only access itself.
        QCOMPARE(modeOf(path), 0600);

        // A link in the file's place is replaced, never followed.
        QVERIFY(QFile::remove(path));
        // If the write went through the link, this file would end up holding "tok-2"; it has to
        // keep "old".
        put(farm.top + "/target", "old", 0644);
        QVERIFY(QFile::link(farm.top + "/target", path));
        QVERIFY(TunnelTokenInstall::writeToken(farm.root, "tok-2").ok());
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(contents(path), QByteArray("tok-2"));
        QCOMPARE(contents(farm.top + "/target"), QByteArray("old"));
        QVERIFY(TunnelTokenInstall::reusable(farm.root));
        QVERIFY(leftovers(farm.root).isEmpty());

        // A folder in its place cannot be replaced.
        QVERIFY(QFile::remove(path));
        // The inner folder keeps the outer one from being empty, so neither a rename over it nor a
        // plain rmdir clears the way. The failed write must also take its temporary file with it.
        QDir().mkpath(path + "/inside");
        QCOMPARE(TunnelTokenInstall::writeToken(farm.root, "tok-3").error(), TunnelTokenInstallError::unwritable());
        QVERIFY(leftovers(farm.root).isEmpty());
    }

    // Written then run: exactly the five arguments, the installer's search path.
    void installRunsTheExactCommand() {
        TunnelFarm farm;
        QVERIFY(TunnelTokenInstall::install(farm.root, QStringLiteral("secret-token"), farm.installer, liveRun(farm)).ok());
        const QString token = farm.root + "/.cloudflared-token";
        // Comparing the whole list fixes the number of runs as well as each argument. The secret
        // goes by way of the file; the command line, which process listings show, carries just its
        // path.
        QCOMPARE(recordedSourcedRuns(farm.installerRuns),
                 (QList<QStringList>{sourcedRun({"/bin/sh", farm.installer, "--add-tunnel", "--token-file", token})}));
        QCOMPARE(contents(token), QByteArray("secret-token"));
        // The connector's unit the installer wrote now counts as ours.
        const TunnelFound unit = TunnelProbes::look(farm.agents + "/io.quorvane.kestrelgrove.cloudflared.service", true);
        QCOMPARE(TunnelProbes::connector(unit, farm.root), TunnelUnit::ours);

        // Without a token the file already there is handed over as it is.
        QVERIFY(TunnelTokenInstall::install(farm.root, std::nullopt, farm.installer, liveRun(farm)).ok());
        // Two, since the record adds up both installs of this test.
        QCOMPARE(recordedRuns(farm.installerRuns).size(), 2);
        QCOMPARE(contents(token), QByteArray("secret-token"));
    }

    // The expected messages follow one rule: the last four non-empty lines of output, with
    // undecodable bytes replaced and the token masked, or a sentence with the exit status when
    // there is no output.
    void installerFailures_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reused"); // the token file of an earlier pass, no token handed over
        QTest::addColumn<QString>("message");
        QTest::newRow("silent exit 3") << QByteArray() << 3 << false << "The connector install exited 3 without saying why.";
        QTest::newRow("ten lines keep four") << QByteArray("1\n2\n3\n4\n5\n\n6\n7\n8\n9\n10\n") << 1 << false
                                             << "7\n8\n9\n10";
        // A carriage return ends a line just as a line feed does. That makes six lines, 10% to 50%
        // and "done", of which the last four stay; the "\r\n" after 50% adds no empty line.
        QTest::newRow("progress ended by carriage returns keeps four lines")
            << QByteArray("10%\r20%\r30%\r40%\r50%\r\ndone\n") << 1 << false << "30%\n40%\n50%\ndone";
        // The byte 0xff cannot occur in UTF-8, so it becomes U+FFFD. The space after it also ends
        // the hex escape, which would otherwise swallow the "b" of "byte".
        QTest::newRow("invalid UTF-8 replaced") << QByteArray("bad \xff byte\n") << 2 << false << QString("bad \uFFFD byte");
        QTest::newRow("an echoed token is masked") << QByteArray("token was secret-token\n") << 1 << false
                                                   << "token was [token]";
        // install is given no token in this row, so the text to mask can only be known from the
        // token file.
        QTest::newRow("an echoed reused token is masked") << QByteArray("token was secret-token\n") << 1 << true
                                                          << "token was [token]";
    }
    void installerFailures() {
        QFETCH(QByteArray, output);
        QFETCH(int, status);
        QFETCH(bool, reused);
        QFETCH(QString, message);
        TunnelFarm farm;
        farm.installerSays(output, status);
        std::optional<QString> token = QStringLiteral("secret-token");
        // Writing the file first and then clearing the optional reproduces a later pass: the
        // secret is on disk and install receives nullopt.
        if (reused) {
            QVERIFY(TunnelTokenInstall::writeToken(farm.root, *token).ok());
            token.reset();
        }
        const Status ran = TunnelTokenInstall::install(farm.root, token, farm.installer, liveRun(farm));
        QCOMPARE(ran.message(), message);
        QCOMPARE(ran.error(), TunnelTokenInstallError::installerFailed(message));
        // The token stays for the next pass.
        QCOMPARE(contents(farm.root + "/.cloudflared-token"), QByteArray("secret-token"));
    }

    // Refusals before anything starts.
    void refusals_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<Error>("error");
        // sh could read the script without its execute bit, yet the bit is required, and a script
        // lacking it is reported like one that does not exist.
        QTest::newRow("script not executable") << "0644" << TunnelTokenInstallError::installerMissing();
        QTest::newRow("script missing") << "missing" << TunnelTokenInstallError::installerMissing();
        QTest::newRow("token equals an argument")
            << "token" << TunnelTokenInstallError::installerFailed(TunnelTokenInstallError::namesToken());
        QTest::newRow("another script")
            << "script" << TunnelTokenInstallError::installerFailed(TunnelTokenInstallError::refusal());
        QTest::newRow("group-writable farm")
            << "g+w" << TunnelTokenInstallError::installerFailed(
                            "Tovrel couldn't find the farm's own installer in a safe place, so nothing was run. "
                            "Reinstall the farm from Settings.");
    }
    // Each tag spoils one condition of an otherwise good farm, so the error can be traced to that
    // change alone.
    void refusals() {
        QFETCH(QString, change);
        QFETCH(Error, error);
        TunnelFarm farm;
        QString script = farm.installer;
        QString token = QStringLiteral("secret-token");
        if (change == "0644")
            QVERIFY(::chmod(QFile::encodeName(script).constData(), 0644) == 0);
        if (change == "missing")
            script = farm.farm + "/launchd/nothing.sh";
        if (change == "token")
            token = QStringLiteral("--add-tunnel");
        if (change == "script") {
            // The copy has the same bytes and permissions as the real installer, so its place
            // outside the farm is the one difference.
            script = farm.top + "/install.sh";
            QVERIFY(QFile::copy(farm.installer, script));
        }
        if (change == "g+w")
            QVERIFY(::chmod(QFile::encodeName(farm.farm).constData(), 0775) == 0);
        QCOMPARE(TunnelTokenInstall::install(farm.root, token, script, liveRun(farm)).error(), error);
        // The error alone would not prove that nothing was started; the empty record does.
        QVERIFY(recordedRuns(farm.installerRuns).isEmpty());
    }

    // The installer's check resolves every link of the farm's "current"
    // release; what runs is the file it checked.
    void runsTheInstallerItChecked() {
        // The farm is moved to releases/7 and reached through the "current" link. The recorded
        // script path must name releases/7, so switching "current" after the check could not
        // change which file runs.
        TunnelFarm farm;
        const QString release = farm.root + "/releases/7";
        QVERIFY(QDir().mkpath(farm.root + "/releases"));
        QVERIFY(QDir().rename(farm.farm, release));
        QVERIFY(QFile::link(release, farm.root + "/current"));
        const QString script = farm.root + "/current/launchd/install.sh";
        put(farm.top + "/installer-output", "");
        QVERIFY(TunnelTokenInstall::install(farm.root, QStringLiteral("tok"), script, liveRun(farm)).ok());
        const QString canonical = QFileInfo(release).canonicalFilePath() + "/launchd/install.sh";
        // value(0) gives an empty list if nothing ran, which fails the comparison instead of
        // crashing. The cut to five entries leaves out "--token-file" and its path.
        QCOMPARE(recordedSourcedRuns(farm.installerRuns).value(0).mid(0, 5),
                 sourcedRun({"/bin/sh", canonical, "--add-tunnel"}));
    }

    void addTunnelCommand_data() {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<bool>("accepted");
        const QString farmctl = "/s/farm/farmctl.py";
        QTest::newRow("exact") << QStringList{"/bin/sh", "/s/farm/launchd/install.sh", "--add-tunnel", "--token-file", "/s/.cloudflared-token"} << true;
        QTest::newRow("another token path") << QStringList{"/bin/sh", "/s/farm/launchd/install.sh", "--add-tunnel", "--token-file", "/t/.cloudflared-token"} << false;
        QTest::newRow("another script") << QStringList{"/bin/sh", "/s/other/launchd/install.sh", "--add-tunnel", "--token-file", "/s/.cloudflared-token"} << false;
        QTest::newRow("extra argument") << QStringList{"/bin/sh", "/s/farm/launchd/install.sh", "--add-tunnel", "--token-file", "/s/.cloudflared-token", "-x"} << false;
        QTest::newRow("another shell") << QStringList{"/bin/bash", "/s/farm/launchd/install.sh", "--add-tunnel", "--token-file", "/s/.cloudflared-token"} << false;
    }
    void addTunnelCommand() {
        QFETCH(QStringList, argv);
        QFETCH(bool, accepted);
        // With the root "/s" and farmctl.py in /s/farm, the one accepted command names
        // /s/farm/launchd/install.sh and /s/.cloudflared-token. Nothing creates these paths, and
        // each rejected row departs from the accepted one in a single element.
        QCOMPARE(TunnelTokenInstall::isAddTunnel(argv, "/s/farm/farmctl.py", "/s"), accepted);
    }

    // The live operations over the fake farm: the connector repair, the
    // installer, the farm restart through systemctl --user.
    void liveOperations() {
        // The order matters: each operation is tried before its precondition is met and again
        // after, and the run records keep growing throughout.
        TunnelFarm farm;
        const MachineTunnelPorts ports = MachineTunnelPorts::live(std::nullopt, net, environmentOf(farm));
        QCOMPARE(ports.root(), farm.root);
        QCOMPARE(ports.agents(), farm.agents);
        QVERIFY(!ports.apiBase());

        // No Homebrew: nothing runs and the connector stays missing.
        QVERIFY(!ports.hasCloudflared());
        test::await(ports.fixCloudflared());
        QVERIFY(!ports.hasCloudflared());
        QVERIFY(recordedRuns(farm.brewRuns).isEmpty());
        farm.brewWorks(true);
        test::await(ports.fixCloudflared());
        QVERIFY(ports.hasCloudflared());
        QCOMPARE(recordedRuns(farm.brewRuns), (QList<QStringList>{{farm.brew, "install", "cloudflared"}}));

        QVERIFY(test::await(ports.install(farm.root, QStringLiteral("tok"))).ok());
        // Index 4 and not 2, because the raw record has two entries ahead of "/bin/sh".
        QCOMPARE(recordedRuns(farm.installerRuns).value(0).value(4), QStringLiteral("--add-tunnel"));

        QVERIFY(!ports.farmdRegistered());
        QCOMPARE(test::await(ports.restart()).message(),
                 QStringLiteral("The farmd LaunchAgent is not registered, so there is nothing to restart. Install the "
                                "farm first; the portal gate re-runs when it starts."));
        QVERIFY(recordedRuns(farm.systemctlRuns).isEmpty());
        farm.registerFarmd();
        QVERIFY(ports.farmdRegistered());
        QVERIFY(test::await(ports.restart()).ok());
        // From here on the fake systemctl fails, and its status has to turn up in the message as
        // "exit 4".
        farm.systemctlExits(4);
        QCOMPARE(test::await(ports.restart()).message(),
                 QStringLiteral("The farm's restart did not go through (exit 4); the portal stays down until the farm restarts."));
        // Entry 0 is the restart that succeeded; the one that exited 4 was recorded after it.
        QCOMPARE(recordedRuns(farm.systemctlRuns).value(0),
                 (QStringList{farm.bin + "/systemctl", "--user", "restart", "io.quorvane.kestrelgrove.farmd"}));
        QVERIFY(ports.gateGaps(farm.root).contains("owner_allowlist"));
    }
};

// Starts a QCoreApplication without a GUI, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TunnelInstallTest)
#include "TunnelInstallTest.moc"
