/*
 * Checks how the farm's installer script is located, vetted and run, and how the service query and
 * the live ports use the result. The tests build a farm in a temporary root and run real shell
 * scripts that write down what they were given, so a missing record file shows that nothing was
 * started. A command has to match one exact form, and the script and the folders above it must
 * then pass checks on links, permissions and ownership. Small fake systemctl scripts take the
 * place of the service manager.
 */
#include "machinelink/FarmInstallerLink.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/MachineLinkPorts.h"
#include "platform/ServiceManager.h"

#include "support/Await.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::put;
namespace Link = FarmInstallerLink;

namespace {

// A farm tree whose installer records its arguments and search path, prints
// what it is given and exits with the given status.
struct FarmTree {
    // The order of these members matters: they are initialised in declaration order, and root
    // reads dir, while farm and record read root.
    QTemporaryDir dir;
    QString root = dir.path();
    QString farm = root + QStringLiteral("/farm");
    QString record = root + QStringLiteral("/argv.txt");

    // The output becomes the format string of a shell printf inside single quotes, so a backslash
    // followed by n turns into a newline. A percent sign or a single quote in it would change the
    // script.
    explicit FarmTree(const QByteArray &output = {}, int status = 0) {
        put(farm + "/farmctl.py", "");
        // Writes $0 and each argument on a line of its own, then appends PATH as the last line.
        // The first redirection truncates, so a second run replaces the record of the first.
        put(farm + "/launchd/install.sh",
            "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(record) +
                "'\nprintf '%s\\n' \"$PATH\" >> '" + QFile::encodeName(record) + "'\nprintf '" + output +
                "'\nexit " + QByteArray::number(status) + "\n");
    }
    Link::Places places() const { return Link::Places{root, QString()}; }
    QStringList command() const { return Link::machineLinkInstallCommand(farm); }
    // The first entry is the script's own path, from $0. Empty lines are skipped, so an empty
    // argument would not show up here.
    QStringList argv() const {
        QStringList lines = QString::fromUtf8(contents(record)).split('\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeLast(); // PATH
        return lines;
    }
};

// Tests compare these texts in full. The first answers a correct command whose script fails the
// checks on disk, the second a command that has the wrong form.
const QString kUnsafe = QStringLiteral("Tovrel couldn't find the farm's own installer in a safe place, so nothing was "
                                       "run. Reinstall the farm from Settings.");
const QString kRefused =
    QStringLiteral("Tovrel refused an installer command it does not run, so nothing was started.");

} // namespace

class FarmInstallerLinkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The safety check reads permission bits: folders made here must not be
    // group-writable because of the caller's umask.
    void initTestCase() { ::umask(022); }

    void places_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("farm"); // relative to the root; empty: none
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("farmctl");
        // A path to farmctl is given even with no farm present; it falls back to the flat layout
        // and does not promise that the file exists.
        QTest::newRow("nothing") << "" << "" << false << "farm/farmctl.py";
        QTest::newRow("flat farm") << "farm" << "farm" << true << "farm/farmctl.py";
        // The folder alone is enough to be found as the farm, but it counts as installed only with
        // farmctl.py inside.
        QTest::newRow("flat farm without farmctl") << "farm-empty" << "farm" << false << "farm/farmctl.py";
        QTest::newRow("current link wins") << "current" << "current" << true << "current/farmctl.py";
        // The link is chosen even though its target is missing, so the farm is found but not
        // installed.
        QTest::newRow("dangling current") << "dangling" << "current" << false << "current/farmctl.py";
    }
    void places() {
        QFETCH(QString, layout);
        QFETCH(QString, farm);
        QFETCH(bool, installed);
        QFETCH(QString, farmctl);
        QTemporaryDir dir;
        const QString root = dir.path();
        // The "current" layout gets a flat farm as well; without it the row could not show that
        // the link takes precedence.
        if (layout == QLatin1String("farm") || layout == QLatin1String("current"))
            put(root + "/farm/farmctl.py", "");
        if (layout == QLatin1String("farm-empty"))
            QVERIFY(QDir().mkpath(root + "/farm"));
        if (layout == QLatin1String("current")) {
            put(root + "/versions/2/farmctl.py", "");
            QVERIFY(QFile::link(root + "/versions/2", root + "/current"));
        }
        if (layout == QLatin1String("dangling"))
            QVERIFY(QFile::link(root + "/versions/9", root + "/current"));
        // The expected path goes through current and is not resolved to versions/2.
        QCOMPARE(Link::installedFarm(root).value_or(QString()), farm.isEmpty() ? QString() : root + "/" + farm);
        QCOMPARE(Link::isInstalled(root), installed);
        const Link::Places places{root, QString()};
        QCOMPARE(Link::farmctlPath(places), root + "/" + farmctl);
        QCOMPARE(Link::linkRoot(places), root);
    }

    void developmentRootStandsInWithoutAFarm() {
        QTemporaryDir dir;
        // Neither folder is created. With no farm under the support root, both the farmctl path
        // and the link root move to the development root.
        const Link::Places places{dir.filePath("support"), dir.filePath("src")};
        QCOMPARE(Link::farmctlPath(places), dir.filePath("src") + "/farm/farmctl.py");
        QCOMPARE(Link::linkRoot(places), dir.filePath("src"));
    }

    void installerMode_data() {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<bool>("accepted");
        const QString script = QStringLiteral("/r/farm/launchd/install.sh");
        QTest::newRow("exact") << QStringList{"/bin/sh", script, "--add-machinelink"} << true;
        QTest::newRow("another mode") << QStringList{"/bin/sh", script, "--add-tunnel"} << false;
        QTest::newRow("one more argument") << QStringList{"/bin/sh", script, "--add-machinelink", "x"} << false;
        QTest::newRow("no mode") << QStringList{"/bin/sh", script} << false;
        QTest::newRow("bash") << QStringList{"/bin/bash", script, "--add-machinelink"} << false;
        QTest::newRow("another farm") << QStringList{"/bin/sh", "/other/launchd/install.sh", "--add-machinelink"} << false;
        // This path leads to the same script as the accepted one but is refused, so a path with
        // ".." does not pass even when it ends in the right place.
        QTest::newRow("climbing path") << QStringList{"/bin/sh", "/r/farm/../farm/launchd/install.sh", "--add-machinelink"} << false;
    }
    void installerMode() {
        QFETCH(QStringList, argv);
        QFETCH(bool, accepted);
        // The permitted script follows from farmctl's folder: /r/farm/farmctl.py allows
        // /r/farm/launchd/install.sh and no script of another farm.
        QCOMPARE(Link::isInstallerMode(argv, QStringLiteral("/r/farm/farmctl.py")), accepted);
    }

    void runsTheMachineLinkInstaller() {
        FarmTree tree;
        const Status ran = Link::runMachineLinkInstaller(tree.command(), tree.places());
        QVERIFY2(ran.ok(), qPrintable(ran.message()));
        QCOMPARE(tree.argv(), (QStringList{tree.farm + "/launchd/install.sh", "--add-machinelink"}));
        const QStringList lines = QString::fromUtf8(contents(tree.record)).split('\n', Qt::SkipEmptyParts);
        // The last recorded line is the script's PATH. These folders must come first and in this
        // order, because the shell takes the first match; the closing colon shows that more
        // entries follow.
        QVERIFY(lines.last().startsWith(QDir::homePath() + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:" +
                                        QDir::homePath() + "/.npm-global/bin:"));
    }

    void installerFailureMessages_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Of the ten numbered lines only the last four, 7 to 10, reach the message.
        QTest::newRow("ten lines keep four") << QByteArray("1\\n2\\n3\\n4\\n5\\n\\n6\\n7\\n8\\n9\\n10\\n") << 1 << "7\n8\n9\n10";
        // With no output to quote, the message is built from the exit status instead.
        QTest::newRow("silent exit 3") << QByteArray() << 3 << "The farm installer exited 3 without saying why.";
        // The shell's printf turns \351 into a single byte that is not valid UTF-8 by itself. It
        // becomes U+FFFD instead of spoiling the message, and the final newline is dropped.
        QTest::newRow("bad UTF-8 replaced") << QByteArray("caf\\351\\n") << 2 << QStringLiteral("caf\ufffd");
    }
    void installerFailureMessages() {
        QFETCH(QByteArray, output);
        QFETCH(int, status);
        QFETCH(QString, message);
        FarmTree tree(output, status);
        QCOMPARE(Link::runMachineLinkInstaller(tree.command(), tree.places()).message(), message);
    }

    void otherCommandsRunNothing() {
        FarmTree tree;
        QStringList command = tree.command();
        // Index 2 is the mode. The shell and the script path stay correct, so the mode alone
        // causes the refusal.
        command[2] = QStringLiteral("--add-tunnel");
        QCOMPARE(Link::runMachineLinkInstaller(command, tree.places()).message(), kRefused);
        QVERIFY(!QFileInfo::exists(tree.record));
    }

    // Whoever can write the installer or a folder above it up to the support
    // root could make it run anything.
    void unsafeInstallersRunNothing_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("group-writable installer") << "g+w script";
        QTest::newRow("world-writable launchd folder") << "o+w launchd";
        QTest::newRow("group-writable farm") << "g+w farm";
        QTest::newRow("group-writable support root") << "g+w root";
        QTest::newRow("installer links out of the farm") << "link";
        QTest::newRow("installer is a folder") << "folder";
        QTest::newRow("installer owned by nobody") << "nobody";
    }
    void unsafeInstallersRunNothing() {
        QFETCH(QString, change);
        FarmTree tree;
        const QString script = tree.farm + "/launchd/install.sh";
        auto chmodAdd = [](const QString &path, mode_t bits) {
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
            // Adds to the existing permissions instead of replacing them, so each row differs from
            // an accepted tree in one bit. The mask removes the file type, which st_mode also
            // holds.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), (st.st_mode & 07777) | bits) == 0);
        };
        if (change == QLatin1String("g+w script"))
            chmodAdd(script, S_IWGRP);
        else if (change == QLatin1String("o+w launchd"))
            chmodAdd(tree.farm + "/launchd", S_IWOTH);
        else if (change == QLatin1String("g+w farm"))
            chmodAdd(tree.farm, S_IWGRP);
        else if (change == QLatin1String("g+w root"))
            chmodAdd(tree.root, S_IWGRP);
        else if (change == QLatin1String("link")) {
            // This target would exit 0, so running it would yield success and not the expected
            // message. It lies inside the support root but outside the farm, which is already too
            // far.
            put(tree.root + "/elsewhere.sh", "exit 0\n");
            QVERIFY(QFile::remove(script));
            QVERIFY(QFile::link(tree.root + "/elsewhere.sh", script));
        } else if (change == QLatin1String("folder")) {
            QVERIFY(QFile::remove(script));
            QVERIFY(QDir().mkpath(script));
        } else if (change == QLatin1String("nobody")) {
            // Only root may give a file away, so other users skip this row. The permission bits
            // stay as they were, which leaves the owner as the only difference.
            if (::getuid() != 0)
                QSKIP("giving a file to another user needs root");
            QVERIFY(::chown(QFile::encodeName(script).constData(), 65534, 65534) == 0);
        }
        QCOMPARE(Link::runMachineLinkInstaller(tree.command(), tree.places()).message(), kUnsafe);
        QVERIFY(!QFileInfo::exists(tree.record));
    }

    void versionedFarmInsideTheRootRuns() {
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString record = root + "/ran";
        put(root + "/versions/2/farmctl.py", "");
        put(root + "/versions/2/launchd/install.sh", "echo \"$1\" > '" + QFile::encodeName(record) + "'\n");
        // A link is acceptable when it stays inside the root: current leads to versions/2, and the
        // installer there is run. Compare the "link" row above, where the script itself points out
        // of its farm.
        QVERIFY(QFile::link(root + "/versions/2", root + "/current"));
        const Link::Places places{root, QString()};
        QVERIFY(Link::runMachineLinkInstaller(Link::machineLinkInstallCommand(root + "/current"), places).ok());
        QCOMPARE(contents(record), QByteArray("--add-machinelink\n"));
    }

    // systemctl --user is-enabled --quiet <label>: exit 0 is loaded; a
    // manager that cannot be started is not.
    void labelLoadedAsksTheServiceManager() {
        QTemporaryDir dir;
        const QString fake = dir.filePath("systemctl");
        const QString record = dir.filePath("argv");
        // Records its arguments one per line and exits with the number read from the file "exit",
        // so one script can give different answers. It is started directly by its path, hence the
        // #! line and mode 0755.
        put(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + "'\nexit \"$(cat '" +
                      QFile::encodeName(dir.filePath("exit")) + "')\"\n",
            0755);
        SystemdUserServices services(fake);
        // The answer file has to be in place before the query, since the script reads it on each
        // run.
        put(dir.filePath("exit"), "0");
        QVERIFY(MachineLinkBootstrap::isLabelLoaded(services));
        // Comparing the whole record fixes the order of the arguments as well as the label.
        QCOMPARE(contents(record), QByteArray("--user\nis-enabled\n--quiet\nio.quorvane.kestrelgrove.machinelink\n"));
        put(dir.filePath("exit"), "1");
        QVERIFY(!MachineLinkBootstrap::isLabelLoaded(services));
        SystemdUserServices missing(dir.filePath("no-such-systemctl"));
        QVERIFY(!MachineLinkBootstrap::isLabelLoaded(missing));
    }

    // The live operations hand the blocking work to a worker and come back.
    void liveOperationsRunOffTheMainThread() {
        FarmTree tree;
        QTemporaryDir bin;
        const QString fake = bin.filePath("systemctl");
        put(fake, "#!/bin/sh\nexit 0\n", 0755);
        // A QNetworkAccessManager cannot be copied, so ports work with this very object. Declared
        // before them, it is destroyed after them.
        QNetworkAccessManager net;
        MachineLinkEnvironment environment;
        environment.places = tree.places();
        environment.services = std::make_shared<SystemdUserServices>(fake);
        // Both callables answer with nothing, and the checks below have to succeed without their
        // values.
        MachineLinkPorts ports = MachineLinkPorts::live(
            []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
            [] { return std::optional<QUrl>(); }, net, environment);
        QVERIFY(ports.farmInstalled());
        QCOMPARE(ports.farm(), tree.farm);
        QCOMPARE(ports.root(), tree.root);
        QVERIFY(!ports.hostName().isEmpty());
        QVERIFY(test::await(ports.labelLoaded()));
        QVERIFY(test::await(ports.runInstaller(tree.command())).ok());
        // Shows that the script really ran through the port, not just that success was reported.
        QCOMPARE(tree.argv().last(), QStringLiteral("--add-machinelink"));
        // An empty URL gives an empty string as the answer.
        QCOMPARE(test::await(ports.tunnel(QUrl())), QString());
    }
};

QTEST_GUILESS_MAIN(FarmInstallerLinkTest)
#include "FarmInstallerLinkTest.moc"

