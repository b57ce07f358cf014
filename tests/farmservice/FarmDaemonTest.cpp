/*
 * Runs FarmDaemon and FarmInstallerCheck against real folders and shell scripts in a throwaway
 * FarmSandbox, covering where a farm is found, what an install copies or moves aside, which
 * installers are refused and how farmd is restarted. A typical test arranges a layout under the
 * sandbox's support root, calls the daemon, then compares both the returned result and what is
 * left on disk. The stub installers record their command lines in a log, so an empty log shows
 * that nothing ran. User-visible messages are compared word for word, so a change of wording in
 * the daemon has to be made here too.
 */
#include "FarmSandbox.h"

#include "core/Clock.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmDaemonError.h"
#include "farmservice/FarmInstallerCheck.h"
#include "platform/ServiceManager.h"
#include "support/FakeProgram.h"

#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// %1 takes the active farm's path as it was found, not resolved: for a versioned farm it ends in
// /current, even when that link dangles.
const QString activeFarmMessage = QStringLiteral(
    "The active farm at %1 is missing farmctl.py or launchd/install.sh. Repair that layout before installing; nothing "
    "was copied or started.");
// FarmPhrase::install recognises a move-aside by this sentence's opening words, so the wording
// ties the daemon to the phrase code as well as to this test.
const QString movedAsideMessage = QStringLiteral("Your previous farm directory was moved to %1 and was left there.");

// A moved-aside name carries a new UUID in its canonical upper-case form.
const QRegularExpression &movedAsideName() {
    // Compiled on the first call and kept, so the returned reference stays valid. The anchors make
    // it a match for a bare file name, which is why the caller strips the folder first.
    static const QRegularExpression pattern(
        QStringLiteral("^farm\\.superseded-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern;
}

// Makes the link's parent folder first, because QFile::link does not. The target need not exist,
// which is how the dangling layout is built. A failed QVERIFY in this helper returns from the
// helper only; the calling test is marked failed but runs on.
void makeLink(const QString &target, const QString &link) {
    QDir().mkpath(QFileInfo(link).absolutePath());
    QVERIFY(QFile::link(target, link));
}

// chmod sets exactly these bits whatever the umask is, unlike a mode given when a file is created.
// It follows links, so it changes the target and not the link.
void chmodPath(const QString &path, mode_t mode) { QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0); }

// lchown changes a link itself rather than its target. It returns false when the process may not
// give files away, and the callers then skip their row instead of failing.
bool chownToNobody(const QString &path) { return ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0; }

// Sets access and modification time alike, in whole seconds. AT_SYMLINK_NOFOLLOW dates a link
// itself, which the sweep test needs for its linked staging entry.
void setModified(const QString &path, double epoch) {
    const struct timespec times[2] = {{time_t(epoch), 0}, {time_t(epoch), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The farm layouts a support root can be in, by name.
void buildLayout(const FarmSandbox &box, const QString &layout) {
    const QString root = box.root();
    // A name that matches no branch below, such as "empty", leaves just this bare folder.
    QDir().mkpath(root);
    if (layout == QLatin1String("current dangling")) {
        // Nothing creates versions/9, so the link exists while its target does not.
        makeLink(root + "/versions/9", root + "/current");
    } else if (layout == QLatin1String("current and farm")) {
        // The second argument becomes the content of farmctl.py, so a test can tell from the file
        // which farm it is looking at.
        box.writeFarm(root + "/versions/1", "versioned");
        makeLink(root + "/versions/1", root + "/current");
        box.writeFarm(root + "/farm", "flat");
    } else if (layout == QLatin1String("current plain folder")) {
        box.writeFarm(root + "/current", "plain");
        box.writeFarm(root + "/farm", "flat");
    } else if (layout == QLatin1String("farm without installer")) {
        FarmSandbox::writeFile(root + "/farm/farmctl.py", "flat");
    } else if (layout == QLatin1String("farm is a file")) {
        FarmSandbox::writeFile(root + "/farm", "not a folder");
    } else if (layout == QLatin1String("flat farm")) {
        box.writeFarm(root + "/farm", "flat");
    }
}

} // namespace

// QtTest finds the private slots by reflection and calls a slot once for each row of its _data
// partner. The object holds no fields, so the tests share nothing and do not depend on their
// order.
class FarmDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where the farm is found under a root, for each layout the root can hold.
    void locations_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("installed"); // relative to the root; "" for none
        QTest::addColumn<bool>("isInstalled");
        QTest::addColumn<QString>("farmctl");      // relative to the root, or absolute
        QTest::addColumn<QString>("installation"); // relative to the root; "!" for the active-farm refusal

        // With no farm at all, the control script comes from the development tree and a new farm
        // would go to "farm" under the root.
        QTest::newRow("nothing") << "empty" << "" << false << "/dev/tree/farm/farmctl.py" << "farm";
        // A dangling link still names the active farm, so installation is refused rather than
        // falling back to "farm"; yet isInstalled is false, since no farmctl.py can be reached
        // through it.
        QTest::newRow("dangling current link") << "current dangling" << "current" << false << "current/farmctl.py" << "!";
        QTest::newRow("current link wins over farm") << "current and farm" << "current" << true << "current/farmctl.py"
                                                     << "current";
        QTest::newRow("current as plain folder is ignored") << "current plain folder" << "farm" << true
                                                            << "farm/farmctl.py" << "farm";
        // farmctl.py alone is enough to count as installed, but installing over the farm also
        // needs launchd/install.sh, hence the refusal.
        QTest::newRow("farm without installer") << "farm without installer" << "farm" << true << "farm/farmctl.py" << "!";
        // A regular file does not count as a farm, yet its path is still the target: install()
        // moves the file aside to make room.
        QTest::newRow("farm is a regular file") << "farm is a file" << "" << false << "/dev/tree/farm/farmctl.py" << "farm";
    }
    void locations() {
        QFETCH(QString, layout);
        QFETCH(QString, installed);
        QFETCH(bool, isInstalled);
        QFETCH(QString, farmctl);
        QFETCH(QString, installation);
        FarmSandbox box;
        buildLayout(box, layout);
        const QString root = box.root();
        // Turns a column's value into a full path: "farm" becomes root/farm, while
        // "/dev/tree/farm/farmctl.py" begins with a slash and stays as it is.
        const auto under = [&root](const QString &p) { return p.startsWith('/') ? p : root + '/' + p; };

        QCOMPARE(FarmDaemon::installedFarm(root), installed.isEmpty() ? std::nullopt : std::optional<QString>(under(installed)));
        QCOMPARE(FarmDaemon::isInstalled(root), isInstalled);
        // The test makes no folder for this tree. The static form takes the tree as given;
        // ownership and modes are a matter for developmentRoot(), tested below.
        QCOMPARE(FarmDaemon::farmctlPath(root, QStringLiteral("/dev/tree")), under(farmctl));
        const Result<QString> target = FarmDaemon::installationFarm(root);
        if (installation == QLatin1String("!")) {
            QVERIFY(!target.ok());
            QVERIFY(FarmDaemonError::is(target.error()));
            QCOMPARE(target.message(), activeFarmMessage.arg(under(installed)));
        } else {
            // On an error valueOr({}) yields an empty string, so an unexpected refusal fails this
            // comparison instead of reading a value that is not there.
            QCOMPARE(target.valueOr({}), under(installation));
        }
    }

    // Without a usable development root the control script and the user's
    // files fall back to the support root itself.
    void developmentRootCountsOnlyWhileItIsOurs_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("usable");
        QTest::newRow("own, closed tree") << "" << true;
        // Tree and farm folder are judged separately: here the farm inside is still 0755, and the
        // open tree alone rules the root out.
        QTest::newRow("group-writable tree") << "tree 0775" << false;
        QTest::newRow("world-writable farm") << "farm 0757" << false;
        QTest::newRow("no farm folder") << "no farm" << false;
        QTest::newRow("missing tree") << "no tree" << false;
        QTest::newRow("farm owned by someone else") << "farm nobody" << false;
    }
    void developmentRootCountsOnlyWhileItIsOurs() {
        QFETCH(QString, change);
        QFETCH(bool, usable);
        FarmSandbox box;
        const QString tree = box.path("src");
        QDir().mkpath(tree + "/farm");
        // mkpath leaves the modes to the umask. Under a umask of 002 the folders would be 0775 and
        // even the unchanged row would be refused, so both start from a known 0755.
        chmodPath(tree, 0755);
        chmodPath(tree + "/farm", 0755);
        if (change == QLatin1String("tree 0775"))
            chmodPath(tree, 0775);
        else if (change == QLatin1String("farm 0757"))
            chmodPath(tree + "/farm", 0757);
        else if (change == QLatin1String("no farm"))
            QVERIFY(QDir(tree + "/farm").removeRecursively());
        else if (change == QLatin1String("no tree"))
            QVERIFY(QDir(tree).removeRecursively());
        else if (change == QLatin1String("farm nobody") && !chownToNobody(tree + "/farm"))
            QSKIP("changing a folder's owner needs root");

        FarmPlaces places = box.places();
        places.developmentTree = tree;
        const FarmDaemon daemon(places);
        QCOMPARE(daemon.developmentRoot(), usable ? std::optional<QString>(tree) : std::nullopt);
        // No farmctl.py is ever written to the tree, so the path says where the script belongs and
        // not that it exists. The fallback is the place an installed farm would have.
        QCOMPARE(daemon.farmctlPath(), usable ? tree + "/farm/farmctl.py" : box.root() + "/farm/farmctl.py");
        QCOMPARE(daemon.filesRoot(), usable ? tree : box.root());

        // An installed farm always wins, and the files live beside it.
        box.writeFarm(box.root() + "/farm");
        // The same daemon object now answers differently, so the farm is looked up on every call
        // and not remembered from construction.
        QCOMPARE(daemon.farmctlPath(), box.root() + "/farm/farmctl.py");
        QCOMPARE(daemon.filesRoot(), box.root());
    }

    // The sandbox's places name no development tree. The control script's path then points under
    // the support root, although no farm has been put there.
    void releaseBuildHasNoDevelopmentRoot() {
        FarmSandbox box;
        const FarmDaemon daemon(box.places());
        QCOMPARE(daemon.developmentRoot(), std::nullopt);
        QCOMPARE(daemon.farmctlPath(), box.root() + "/farm/farmctl.py");
    }

    void bundleAndRegistration() {
        FarmSandbox box;
        FarmPlaces noResources = box.places();
        noResources.resources.reset();
        // Without a resources folder there is no bundle path at all, which differs from the case
        // below, where the path is known before anything exists at it.
        QCOMPARE(FarmDaemon(noResources).bundledFarm(), std::nullopt);
        QVERIFY(!FarmDaemon(noResources).isInstallable());

        const FarmDaemon daemon(box.places());
        QCOMPARE(daemon.bundledFarm(), std::optional<QString>(box.resources() + "/farm"));
        QVERIFY(!daemon.isInstallable());
        // Half a bundle is not installable: farmctl.py alone leaves the answer false, and only the
        // complete bundle written next turns it true.
        FarmSandbox::writeFile(box.resources() + "/farm/farmctl.py", "x");
        QVERIFY(!daemon.isInstallable());
        box.writeBundle();
        QVERIFY(daemon.isInstallable());

        QVERIFY(!daemon.isRegistered());
        // Registration is judged by the agent file being present. Nothing is loaded or started for
        // it.
        FarmSandbox::writeFile(box.agentFile(), "[Service]\n");
        QVERIFY(daemon.isRegistered());
    }

    void installIntoAnEmptyRoot() {
        FarmSandbox box;
        box.writeBundle();
        const FarmDaemon daemon(box.places());
        // The result has two layers: the outer one says whether the install succeeded, the inner
        // optional holds the path of whatever stood at the farm's place and was moved aside.
        // Success with nullopt means that nothing was in the way.
        const Result<std::optional<QString>> installed = daemon.install();
        QVERIFY2(installed.ok(), qPrintable(installed.message()));
        QCOMPARE(*installed, std::nullopt);
        QCOMPARE(FarmSandbox::readFile(box.root() + "/farm/farmctl.py"), QByteArray("bundled"));
        QCOMPARE(FarmSandbox::readFile(box.root() + "/mcp/kestrelgrove_mcp.py"), QByteArray("mcp"));
        // The whole command line is compared, which also shows that a plain install passes no mode
        // argument to the script.
        QCOMPARE(recordedSourcedRuns(box.installerLog()),
                 (QList<QStringList>{sourcedRun({"/bin/sh", box.root() + "/farm/launchd/install.sh"})}));
        // The listing has to match exactly, so a staging or moved-aside folder left behind would
        // fail here.
        QCOMPARE(FarmSandbox::entries(box.root()), QStringList({"farm", "mcp"}));
    }

    void installMovesAFileAtFarmAside() {
        FarmSandbox box;
        box.writeBundle();
        buildLayout(box, "farm is a file");
        const Result<std::optional<QString>> installed = FarmDaemon(box.places()).install();
        QVERIFY2(installed.ok(), qPrintable(installed.message()));
        // Must come before the double dereference below: the first star opens the Result, the
        // second the optional, and an empty optional may not be read.
        QVERIFY(installed->has_value());
        const QString aside = **installed;
        // The old item stays in the support root itself, beside the new farm.
        QCOMPARE(QFileInfo(aside).absolutePath(), box.root());
        QVERIFY2(movedAsideName().match(QFileInfo(aside).fileName()).hasMatch(), qPrintable(aside));
        QCOMPARE(FarmSandbox::readFile(aside), QByteArray("not a folder"));
        QCOMPARE(FarmSandbox::readFile(box.root() + "/farm/farmctl.py"), QByteArray("bundled"));
    }

    // A complete farm in place is never copied over: its own installer runs,
    // and only the MCP tools are refreshed (the old ones moved aside).
    void installOverACompleteFarmRunsItsInstaller() {
        FarmSandbox box;
        box.writeBundle();
        buildLayout(box, "flat farm");
        FarmSandbox::writeFile(box.root() + "/mcp/old.txt", "old");
        const Result<std::optional<QString>> installed = FarmDaemon(box.places()).install();
        QVERIFY2(installed.ok(), qPrintable(installed.message()));
        // The old mcp folder is moved aside in this run too, but the returned path speaks of the
        // farm alone, so it stays empty.
        QCOMPARE(*installed, std::nullopt);
        // "flat" is the text of the farm already in place; "bundled" here would mean it had been
        // overwritten.
        QCOMPARE(FarmSandbox::readFile(box.root() + "/farm/farmctl.py"), QByteArray("flat"));
        QCOMPARE(recordedRuns(box.installerLog()).size(), 1);
        // The name ends in a fresh UUID that the test cannot predict, so the folder is found by
        // its prefix.
        const QStringList aside = FarmSandbox::entries(box.root(), "mcp.superseded-");
        QCOMPARE(aside.size(), 1);
        QCOMPARE(FarmSandbox::readFile(box.root() + '/' + aside.first() + "/old.txt"), QByteArray("old"));
        QCOMPARE(FarmSandbox::readFile(box.root() + "/mcp/kestrelgrove_mcp.py"), QByteArray("mcp"));
    }

    void installOverABrokenVersionedFarmTouchesNothing() {
        FarmSandbox box;
        box.writeBundle();
        buildLayout(box, "current dangling");
        const Result<std::optional<QString>> installed = FarmDaemon(box.places()).install();
        QCOMPARE(installed.message(), activeFarmMessage.arg(box.root() + "/current"));
        // Just the link remains: no mcp folder and no staging were made, so the layout is checked
        // before the first copy.
        QCOMPARE(FarmSandbox::entries(box.root()), QStringList({"current"}));
        QVERIFY(recordedRuns(box.installerLog()).isEmpty());
    }

    void installWithoutAnInstallableBundle() {
        FarmSandbox box;
        FarmSandbox::writeFile(box.resources() + "/farm/farmctl.py", "x");
        const Result<std::optional<QString>> installed = FarmDaemon(box.places()).install();
        QCOMPARE(installed.message(),
                 QStringLiteral("This build carries no farm to install — build.sh stages one into Contents/Resources."));
        // The bundle is judged before the support root is created, so a refused install leaves no
        // empty folder behind.
        QVERIFY(!QFileInfo::exists(box.root()));
    }

    void installWithoutMcpFailsAfterTheInstaller() {
        FarmSandbox box;
        box.writeBundle();
        // Leaves the bundled farm complete, so install() gets past its first check and fails only
        // on reaching the MCP tools.
        QVERIFY(QDir(box.resources() + "/mcp").removeRecursively());
        const Result<std::optional<QString>> installed = FarmDaemon(box.places()).install();
        QVERIFY(!installed.ok());
        // The copy error keeps its own domain instead of being turned into a FarmDaemonError, and
        // its message names the missing source folder.
        QCOMPARE(installed.error().domain, QStringLiteral("FileSystem"));
        QVERIFY2(installed.message().contains(box.resources() + "/mcp"), qPrintable(installed.message()));
        // One recorded run shows the order: the farm is copied, its installer runs, and only then
        // are the MCP tools copied.
        QCOMPARE(recordedRuns(box.installerLog()).size(), 1);
        QVERIFY(QFileInfo::exists(box.root() + "/farm/farmctl.py")); // nothing is rolled back
        QVERIFY(FarmSandbox::entries(box.root(), "farm.incoming-").isEmpty());
    }

    // A failure after a move-aside says where the old item went.
    void installerFailureAfterMoveAside() {
        FarmSandbox box;
        // Six lines here are not empty. The message keeps the last four, so "copying" and "step
        // one" drop out and "step two" comes first; the blank lines between them vanish.
        box.writeBundle("copying\n\nstep one\nstep two\n\nstep three\nstep four\nphone service is already running\n", 1);
        buildLayout(box, "farm is a file");
        const Result<std::optional<QString>> installed = FarmDaemon(box.places()).install();
        QVERIFY(!installed.ok());
        const QStringList aside = FarmSandbox::entries(box.root(), "farm.superseded-");
        QCOMPARE(aside.size(), 1);
        // The installer's own words come first, then a blank line, then the sentence about the
        // moved item. The user needs that path because the failure returns no value to carry it.
        QCOMPARE(installed.message(), QStringLiteral("step two\nstep three\nstep four\nphone service is already running\n\n") +
                                          movedAsideMessage.arg(box.root() + '/' + aside.first()));
        QVERIFY(FarmDaemonError::is(installed.error()));
    }

    void installerOutcomes_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // "" for success
        QTest::newRow("exit 0") << "all done\n" << 0 << "";
        // Blank lines are dropped before counting: of one to six, the last four are three, four,
        // five and six. The last line counts although no newline ends it.
        QTest::newRow("last four non-empty lines") << "one\n\ntwo\nthree\n\n\nfour\nfive\nsix" << 1
                                                   << "three\nfour\nfive\nsix";
        // A lone carriage return, as progress output uses, ends a line, and \r\n adds no extra
        // one. That gives five lines, of which "one" falls away.
        QTest::newRow("carriage returns end lines too") << "one\rtwo\rthree\r\nfour\rfive" << 1 << "two\nthree\nfour\nfive";
        QTest::newRow("silent failure") << "" << 3 << "The farm installer exited 3 without saying why.";
        QTest::newRow("blank lines only") << "\n\n" << 4 << "The farm installer exited 4 without saying why.";
    }
    void installerOutcomes() {
        QFETCH(QString, output);
        QFETCH(int, status);
        QFETCH(QString, message);
        FarmSandbox box;
        const QString farm = box.root() + "/farm";
        // The last two arguments set what the stub installer prints and the status it exits with.
        box.writeFarm(farm, "flat", output, status);
        const Status ran = FarmDaemon(box.places()).runInstaller({"/bin/sh", farm + "/launchd/install.sh", "--add-machinelink"});
        // A successful Status has an empty message, so one comparison covers success and failure
        // alike.
        QCOMPARE(ran.message(), message);
        QCOMPARE(recordedSourcedRuns(box.installerLog()),
                 (QList<QStringList>{sourcedRun({"/bin/sh", farm + "/launchd/install.sh", "--add-machinelink"})}));
    }

    // The installer gets the fixed search path in front of the application's.
    void installerSearchPath() {
        // The home folder is put into the first and fourth entries, and the application's own PATH
        // follows the fixed four.
        QCOMPARE(FarmDaemon::installerPath(QStringLiteral("/a:/b"), "/h"),
                 QStringLiteral("/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/h/.npm-global/bin:/a:/b"));
        // An unset PATH and an empty one both give the system folders. Appending an empty PATH
        // would end the list in a colon, which a shell reads as the current folder.
        for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())})
            QCOMPARE(FarmDaemon::installerPath(none, "/h"),
                     QStringLiteral("/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/h/.npm-global/bin:/usr/bin:/bin:/usr/sbin:/sbin"));

        FarmSandbox box;
        const QString farm = box.root() + "/farm";
        box.writeFarm(farm);
        // Replaces the stub installer with one that writes out the PATH it sees. printf adds no
        // newline, so the file can be compared as it is.
        writeScript(farm + "/launchd/install.sh", "printf '%s' \"$PATH\" > " + shellQuote(box.path("path.txt")));
        QVERIFY(FarmDaemon(box.places()).runInstaller({"/bin/sh", farm + "/launchd/install.sh"}).ok());
        QCOMPARE(QString::fromUtf8(FarmSandbox::readFile(box.path("path.txt"))),
                 FarmDaemon::installerPath(qEnvironmentVariable("PATH"), box.home()));
    }

    // Nothing runs unless the farm and its installer are this user's (or
    // root's) and writable by nobody else, and the installer lies inside the farm.
    void unsafeInstallersNeverRun_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("group-writable install.sh") << "installer 0775";
        QTest::newRow("world-writable launchd folder") << "launchd 0777";
        QTest::newRow("group-writable farm folder") << "farm 0775";
        QTest::newRow("install.sh links out of the farm") << "link out";
        QTest::newRow("install.sh owned by nobody") << "installer nobody";
        QTest::newRow("install.sh missing") << "no installer";
        QTest::newRow("not a farm installer") << "other script";
    }
    void unsafeInstallersNeverRun() {
        QFETCH(QString, change);
        FarmSandbox box;
        const QString farm = box.root() + "/farm";
        box.writeFarm(farm);
        const QString installer = farm + "/launchd/install.sh";
        QStringList argv{"/bin/sh", installer};
        // The untouched farm has to pass first; otherwise the refusals below could have some cause
        // other than the row's change.
        QVERIFY(FarmInstallerCheck::installer(farm).has_value());
        if (change == QLatin1String("installer 0775")) {
            chmodPath(installer, 0775);
        } else if (change == QLatin1String("launchd 0777")) {
            chmodPath(farm + "/launchd", 0777);
        } else if (change == QLatin1String("farm 0775")) {
            chmodPath(farm, 0775);
        } else if (change == QLatin1String("link out")) {
            // The link leads to a complete farm of the same user, so its place outside this farm
            // is the only thing left to refuse.
            box.writeFarm(box.path("elsewhere"));
            // QFile::link does not overwrite, so the real installer has to go before the link can
            // take its name.
            QVERIFY(QFile::remove(installer));
            makeLink(box.path("elsewhere/launchd/install.sh"), installer);
        } else if (change == QLatin1String("installer nobody")) {
            if (!chownToNobody(installer))
                QSKIP("changing a file's owner needs root");
        } else if (change == QLatin1String("no installer")) {
            QVERIFY(QFile::remove(installer));
        } else if (change == QLatin1String("other script")) {
            argv = QStringList{"/bin/sh", farm + "/farmctl.py"};
        }
        // In the "other script" row the farm itself is in order and only the command is wrong, so
        // the folder check would pass and is left out.
        if (argv.at(1) == installer)
            QCOMPARE(FarmInstallerCheck::installer(farm), std::nullopt);
        const Status ran = FarmDaemon(box.places()).runInstaller(argv);
        // One refusal text serves all the rows, so the message does not tell the user which rule
        // was broken.
        QCOMPARE(ran.message(), FarmInstallerCheck::refusal());
        QVERIFY(FarmDaemonError::is(ran.error()));
        QVERIFY(recordedRuns(box.installerLog()).isEmpty());
    }

    // Whoever may write to any folder from the support root down could put
    // another farm in place of this one: such an installer never runs. A
    // folder above the support root (here the test's own temporary folder)
    // is not the farm's to judge.
    void everyFolderFromTheSupportRootDown_data() {
        QTest::addColumn<QString>("layout"); // "flat", "versioned", or "linked out" (current leads out of the root)
        QTest::addColumn<QString>("opened"); // the folder, relative to the sandbox, opened to others
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("runs");
        // Has to name the same folder as box.root(), but relative to the sandbox, because the rows
        // are turned into paths with box.path().
        const QString root = QStringLiteral("home/.local/share/Kestrelgrove");
        QTest::newRow("flat, closed") << "flat" << "" << 0 << true;
        QTest::newRow("world-writable support root") << "flat" << root << 0777 << false;
        QTest::newRow("group-writable support root") << "flat" << root << 0775 << false;
        // The sticky bit stops others from renaming or deleting entries they do not own, but not
        // from adding one. A new "current" link would win over "farm", so this mode is refused as
        // well.
        QTest::newRow("sticky world-writable support root") << "flat" << root << 01777 << false;
        QTest::newRow("versioned, closed") << "versioned" << "" << 0 << true;
        QTest::newRow("versioned, world-writable support root") << "versioned" << root << 0777 << false;
        QTest::newRow("versioned, world-writable versions folder") << "versioned" << root + "/versions" << 0777 << false;
        QTest::newRow("versioned, group-writable version") << "versioned" << root + "/versions/2" << 0775 << false;
        // A current link may lead out of the support root. What counts is that both the root and
        // the farm it reaches are closed to others, as the next two rows show.
        QTest::newRow("linked out, closed") << "linked out" << "" << 0 << true;
        QTest::newRow("linked out, world-writable support root") << "linked out" << root << 0777 << false;
        QTest::newRow("linked out, world-writable farm") << "linked out" << "elsewhere/farm" << 0777 << false;
        QTest::newRow("world-writable folder above the root") << "flat" << "home/.local" << 0777 << true;
    }
    void everyFolderFromTheSupportRootDown() {
        QFETCH(QString, layout);
        QFETCH(QString, opened);
        QFETCH(int, mode);
        QFETCH(bool, runs);
        FarmSandbox box;
        QString farm = box.root() + "/farm";
        if (layout == QLatin1String("flat")) {
            box.writeFarm(farm);
        } else {
            // The farm is written at its real place and reached through current, and the command
            // below names the link and not the target.
            const QString target = layout == QLatin1String("versioned") ? box.root() + "/versions/2" : box.path("elsewhere/farm");
            box.writeFarm(target);
            makeLink(target, box.root() + "/current");
            farm = box.root() + "/current";
        }
        if (!opened.isEmpty())
            chmodPath(box.path(opened), mode_t(mode));
        // Both results are stored and compared only after the mode is put back, since a failing
        // QCOMPARE returns at once and would leave the folder open.
        const bool checked = FarmInstallerCheck::inRoots({box.root()}).has_value();
        const Status ran = FarmDaemon(box.places()).runInstaller({"/bin/sh", farm + "/launchd/install.sh"});
        if (!opened.isEmpty())
            chmodPath(box.path(opened), 0755);
        QCOMPARE(checked, runs);
        QCOMPARE(ran.message(), runs ? QString() : FarmInstallerCheck::refusal());
        QCOMPARE(recordedRuns(box.installerLog()).size(), runs ? 1 : 0);
    }

    // What runs is the file that was checked: a farm folder put in another's
    // place after the check, before the shell starts, changes nothing.
    void aSwapAfterTheCheckRunsTheCheckedInstaller_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("flat farm swapped") << "flat";
        QTest::newRow("version behind current swapped") << "versioned";
    }
    void aSwapAfterTheCheckRunsTheCheckedInstaller() {
        QFETCH(QString, layout);
        FarmSandbox box;
        // This is the real folder that gets replaced. In the versioned layout the command goes
        // through current, so the link stays as it was while its target changes underneath.
        const QString swapped = layout == QLatin1String("flat") ? box.root() + "/farm" : box.root() + "/versions/2";
        box.writeFarm(swapped);
        const QString farm = layout == QLatin1String("flat") ? swapped : box.root() + "/current";
        if (farm != swapped)
            makeLink(swapped, farm);
        const QString foreignLog = box.path("foreign.log");

        // Swaps the farm when asked to run, then runs as the live runner does.
        class SwappingRunner final : public ProcessRunner {
        public:
            std::function<void()> swap;
            // The daemon calls its runner once the installer has been checked, so swapping here
            // falls between the check and the start of the shell.
            Result<Finished> run(const Request &request) override {
                swap();
                return ProcessRunner::live().run(request);
            }
            // Passes the call on without a swap; the test depends on runInstaller() going through
            // run().
            Result<Streamed> stream(const Request &request, qint64 deadlineMs, const Clock &clock,
                                    const std::function<void(const QByteArray &)> &onOutput) override {
                return ProcessRunner::live().stream(request, deadlineMs, clock, onOutput);
            }
        } runner;
        runner.swap = [&] {
            // The checked farm is renamed and not deleted, so its files still exist. The foreign
            // script is written after writeFarm(), which puts its own install.sh in the same
            // place.
            QVERIFY(QDir().rename(swapped, swapped + ".old"));
            box.writeFarm(swapped);
            writeScript(swapped + "/launchd/install.sh", recordCommandLine(foreignLog));
        };
        // Only the runner is replaced. The port is a plain pointer, so the runner has to outlive
        // the daemon using it.
        FarmDaemon::Ports ports;
        ports.runner = &runner;
        const Status ran = FarmDaemon(box.places(), ports).runInstaller({"/bin/sh", farm + "/launchd/install.sh"});
        QVERIFY2(ran.ok(), qPrintable(ran.message()));
        // Each farm's installer has its own log, so the two counts together tell which script ran:
        // the checked one once, the foreign one not at all.
        QCOMPARE(recordedRuns(box.installerLog()).size(), 1);
        QCOMPARE(recordedRuns(foreignLog), QList<QStringList>());
    }

    // The installer check gives the canonical path, through a versioned link,
    // and looks only at the first root that has a farm.
    void installerCheckOverRoots() {
        FarmSandbox box;
        const QString versions = box.root() + "/versions/2";
        box.writeFarm(versions);
        makeLink(versions, box.root() + "/current");
        const QString clean = box.path("dev");
        box.writeFarm(clean + "/farm");
        // The farm is found through current, but the path returned is the resolved one, with
        // versions/2 in it.
        QCOMPARE(FarmInstallerCheck::inRoots({box.root(), clean}),
                 std::optional<QString>(QFileInfo(versions + "/launchd/install.sh").canonicalFilePath()));
        // Group write on the first root's installer gives no answer at all. The second root's good
        // farm is not tried, since the first root does have a farm.
        chmodPath(versions + "/launchd/install.sh", 0664);
        QCOMPARE(FarmInstallerCheck::inRoots({box.root(), clean}), std::nullopt);
        // A root without any farm is passed over, so here the second one is used.
        QCOMPARE(FarmInstallerCheck::inRoots({box.path("none"), clean}),
                 std::optional<QString>(QFileInfo(clean + "/farm/launchd/install.sh").canonicalFilePath()));
    }

    void installerCommands_data() {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<bool>("accepted");
        // Nothing exists at this path; the commands are judged by their words alone.
        const QString farm = QStringLiteral("/s/Kestrelgrove/current");
        QTest::newRow("the machine-link command") << FarmDaemon::machineLinkInstallCommand(farm) << true;
        QTest::newRow("a fourth argument") << QStringList{"/bin/sh", farm + "/launchd/install.sh", "--add-machinelink", "x"} << false;
        QTest::newRow("another shell") << QStringList{"/bin/bash", farm + "/launchd/install.sh", "--add-machinelink"} << false;
        // The installer has to belong to the same farm as the farmctl.py given below: current and
        // farm are different farms even under one root.
        QTest::newRow("another farm's installer") << QStringList{"/bin/sh", "/s/Kestrelgrove/farm/launchd/install.sh", "--add-machinelink"} << false;
        QTest::newRow("no mode argument") << QStringList{"/bin/sh", farm + "/launchd/install.sh"} << false;
        QTest::newRow("another mode") << QStringList{"/bin/sh", farm + "/launchd/install.sh", "--add-tunnel"} << false;
    }
    void installerCommands() {
        QFETCH(QStringList, argv);
        QFETCH(bool, accepted);
        // The farm is taken from the folder of this farmctl.py path, and the three words must then
        // match exactly: shell, installer and mode.
        QCOMPARE(FarmDaemon::isInstallerMode(argv, "/s/Kestrelgrove/current/farmctl.py"), accepted);
        QCOMPARE(FarmDaemon::machineLinkInstallCommand("/f"), QStringList({"/bin/sh", "/f/launchd/install.sh", "--add-machinelink"}));
        // The user id and the label form launchd's service target, and -k makes launchctl stop a
        // running instance before starting it again.
        QCOMPARE(FarmDaemon::restartCommand("501", FarmDaemon::label),
                 QStringList({"/bin/launchctl", "kickstart", "-k", "gui/501/io.quorvane.kestrelgrove.farmd"}));
    }

    // Stranded staging folders go once an hour old; moved-aside folders stay,
    // and a linked staging entry goes without what it points at.
    void sweepRemovesOnlyStaleStaging() {
        FarmSandbox box;
        const QString root = box.root();
        // A fixed present makes the ages exact, whatever time the test runs at.
        const double now = 1'750'000'000;
        for (const char *name : {"farm.incoming-59", "farm.incoming-61", "farm.superseded-OLD", "mcp.superseded-OLD"})
            FarmSandbox::writeFile(root + '/' + name + "/file", "x");
        FarmSandbox::writeFile(box.path("target/keep.txt"), "keep");
        makeLink(box.path("target"), root + "/farm.incoming-LINK");
        // The times are set after all files are written, because adding a file to a folder renews
        // the folder's own time. 59 minutes is 3540 seconds, under the hour, so it stays; 61
        // minutes is 3660 and goes.
        setModified(root + "/farm.incoming-59", now - 59 * 60);
        setModified(root + "/farm.incoming-61", now - 61 * 60);
        // A day old and still kept: these are the user's earlier files, spared by their name and
        // not by their age.
        setModified(root + "/farm.superseded-OLD", now - 86400);
        setModified(root + "/mcp.superseded-OLD", now - 86400);
        // Two hours on the link itself; the folder it points to keeps its recent time.
        setModified(root + "/farm.incoming-LINK", now - 7200);

        ManualClock clock(0, now);
        FarmDaemon::sweepStrandedStaging(root, clock);
        QCOMPARE(FarmSandbox::entries(root), QStringList({"farm.incoming-59", "farm.superseded-OLD", "mcp.superseded-OLD"}));
        QCOMPARE(FarmSandbox::readFile(box.path("target/keep.txt")), QByteArray("keep"));
        FarmDaemon::sweepStrandedStaging(box.path("no/such/root"), clock); // never fails
    }

    void restartFarmd() {
        FarmSandbox box;
        const QString systemctl = box.path("bin/systemctl");
        const QString log = box.path("systemctl.log");
        writeScript(systemctl, recordArguments(log) + "\nexit $(/bin/cat " + shellQuote(box.path("status")) + ")");
        FarmSandbox::writeFile(box.path("status"), "0");
        SystemdUserServices services(systemctl, QFileInfo(box.agentFile()).absolutePath());
        FarmDaemon::Ports ports;
        ports.services = &services;
        const FarmDaemon daemon(box.places(), ports);

        const Status unregistered = daemon.restartFarmd();
        QCOMPARE(unregistered.message(),
                 QStringLiteral("The farmd LaunchAgent is not registered, so there is nothing to restart. Install the "
                                "farm first; the portal gate re-runs when it starts."));
        // The missing agent file is noticed before systemctl is called at all.
        QVERIFY(recordedRuns(log).isEmpty());

        FarmSandbox::writeFile(box.agentFile(), "[Service]\n");
        QVERIFY(daemon.restartFarmd().ok());
        // The log holds exactly one entry, so a restart is one command, aimed at the user's own
        // service manager.
        QCOMPARE(recordedRuns(log), (QList<QStringList>{{systemctl, "--user", "restart", "io.quorvane.kestrelgrove.farmd"}}));

        FarmSandbox::writeFile(box.path("status"), "1");
        QCOMPARE(daemon.restartFarmd().message(),
                 QStringLiteral("The farm's restart did not go through (exit 1); the portal stays down until the farm restarts."));

        // Now the program cannot even be started, which is a different failure from the exit
        // status 1 above.
        QVERIFY(QFile::remove(systemctl));
        const Status missing = daemon.restartFarmd();
        QVERIFY(!missing.ok());
        QVERIFY(!FarmDaemonError::is(missing.error())); // the system's own description passes through
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(FarmDaemonTest)
#include "FarmDaemonTest.moc"
