#include "farmservice/FarmDaemon.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/MachineLinkPorts.h"
#include "platform/CurlTransfers.h"
#include "platform/ServiceManager.h"

#include "support/Await.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::put;

namespace {

// A support root with a farm whose installer records its arguments and
// search path (and, apart, what its standard input is), prints what it is
// given and exits with the given status.
struct FarmTree {
    QTemporaryDir dir;
    QString root = dir.path();
    QString farm = root + QStringLiteral("/farm");
    QString record = root + QStringLiteral("/argv.txt");
    QString input = root + QStringLiteral("/stdin.txt");

    explicit FarmTree(const QByteArray &output = {}, int status = 0) {
        put(farm + "/farmctl.py", "");
        put(farm + "/launchd/install.sh",
            "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(record) +
                "'\nprintf '%s\\n' \"$PATH\" >> '" + QFile::encodeName(record) + "'\nreadlink /proc/$$/fd/0 > '" +
                QFile::encodeName(input) + "'\nprintf '" + output + "'\nexit " + QByteArray::number(status) + "\n");
    }
    FarmPlaces places() const {
        FarmPlaces p;
        p.supportRoot = root;
        p.home = QDir::homePath();
        p.agentFile = root + QStringLiteral("/no-agent");
        return p;
    }
    QStringList lines() const { return QString::fromUtf8(contents(record)).split('\n', Qt::SkipEmptyParts); }
};

MachineLinkPorts livePorts(Transfers &net, const FarmTree &tree, std::shared_ptr<ServiceManager> services = {}) {
    MachineLinkEnvironment environment;
    environment.places = tree.places();
    environment.services = std::move(services);
    return MachineLinkPorts::live([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                                  [] { return std::optional<QUrl>(); }, net, environment);
}

} // namespace

// The live operations over a fake farm tree run by real dash, and a fake
// systemctl.
class MachineLinkLiveTest : public QObject {
    Q_OBJECT
    CurlTransfers net{"test-transfers"};

private Q_SLOTS:
    // The installer's safety check reads permission bits: folders made here
    // must not be group-writable because of the caller's umask.
    void initTestCase() { ::umask(022); }

    void placesComeFromTheFarmService() {
        FarmTree tree;
        const MachineLinkPorts ports = livePorts(net, tree);
        QVERIFY(ports.farmInstalled());
        QCOMPARE(ports.farm(), tree.farm);
        QCOMPARE(ports.root(), tree.root);
        QVERIFY(!ports.hostName().isEmpty());
        QCOMPARE(test::await(ports.tunnel(QUrl())), QString());
        QVERIFY(QFile::remove(tree.farm + "/farmctl.py"));
        QVERIFY(!ports.farmInstalled());
    }

    // Exactly "/bin/sh", "<farm>/launchd/install.sh", "--add-machinelink",
    // with the installer's search path, run on a worker.
    void runsTheMachineLinkInstaller() {
        FarmTree tree;
        const MachineLinkPorts ports = livePorts(net, tree);
        const Status ran = test::await(ports.runInstaller(FarmDaemon::machineLinkInstallCommand(tree.farm)));
        QVERIFY2(ran.ok(), qPrintable(ran.message()));
        const QStringList lines = tree.lines();
        QCOMPARE(lines.mid(0, 2), (QStringList{tree.farm + "/launchd/install.sh", "--add-machinelink"}));
        QVERIFY(lines.last().startsWith(QDir::homePath() + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:"));
    }

    // The installer file the check resolved is what runs, not the path
    // through the farm's "current" link, which may point elsewhere by then;
    // and its standard input is the null device, whatever this process
    // has: one that waits for input cannot hold every later pass.
    void runsTheCheckedInstallerWithoutInput() {
        FarmTree tree;
        const QString release = tree.root + "/releases/3";
        QVERIFY(QDir().mkpath(tree.root + "/releases"));
        QVERIFY(QDir().rename(tree.farm, release));
        QVERIFY(QFile::link(release, tree.root + "/current"));
        const MachineLinkPorts ports = livePorts(net, tree);
        QCOMPARE(ports.farm(), std::optional<QString>(tree.root + "/current"));

        // This process's standard input: a pipe that nobody writes to.
        int pipe[2];
        QVERIFY(::pipe(pipe) == 0);
        const int saved = ::dup(0);
        ::dup2(pipe[0], 0);
        const Status ran = test::await(ports.runInstaller(FarmDaemon::machineLinkInstallCommand(*ports.farm())));
        ::dup2(saved, 0);
        ::close(saved);
        ::close(pipe[0]);
        ::close(pipe[1]);

        QVERIFY2(ran.ok(), qPrintable(ran.message()));
        QCOMPARE(tree.lines().value(0), QFileInfo(release).canonicalFilePath() + "/launchd/install.sh");
        QCOMPARE(contents(tree.input), QByteArray("/dev/null\n"));
    }

    void installerFailures_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("ten lines keep four") << QByteArray("1\\n2\\n3\\n4\\n5\\n\\n6\\n7\\n8\\n9\\n10\\n") << 1 << "7\n8\n9\n10";
        QTest::newRow("silent exit 3") << QByteArray() << 3 << "The farm installer exited 3 without saying why.";
    }
    void installerFailures() {
        QFETCH(QByteArray, output);
        QFETCH(int, status);
        QFETCH(QString, message);
        FarmTree tree(output, status);
        const MachineLinkPorts ports = livePorts(net, tree);
        QCOMPARE(test::await(ports.runInstaller(FarmDaemon::machineLinkInstallCommand(tree.farm))).message(), message);
    }

    // Only the machine-link mode of the current farm's installer, and only
    // from a place nobody else can change.
    void refusedCommandsRunNothing_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("Tovrel refused an installer command it does not run, so nothing was started.");
        QTest::newRow("another mode") << "mode" << refused;
        QTest::newRow("another farm") << "farm" << refused;
        QTest::newRow("group-writable installer") << "g+w"
                                                  << "Tovrel couldn't find the farm's own installer in a safe place, so "
                                                     "nothing was run. Reinstall the farm from Settings.";
    }
    void refusedCommandsRunNothing() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        FarmTree tree;
        QStringList command = FarmDaemon::machineLinkInstallCommand(tree.farm);
        if (change == QLatin1String("mode"))
            command[2] = QStringLiteral("--add-tunnel");
        if (change == QLatin1String("farm"))
            command = FarmDaemon::machineLinkInstallCommand(tree.root + "/other");
        if (change == QLatin1String("g+w"))
            put(tree.farm + "/launchd/install.sh", "exit 0\n", 0664);
        const MachineLinkPorts ports = livePorts(net, tree);
        QCOMPARE(test::await(ports.runInstaller(command)).message(), message);
        QVERIFY(!QFileInfo::exists(tree.record));
    }

    // systemctl --user is-enabled --quiet <label>: exit 0 is loaded; a
    // manager that cannot be started is not.
    void labelLoadedAsksTheServiceManager() {
        FarmTree tree;
        const QString fake = tree.root + "/bin/systemctl";
        const QString record = tree.root + "/systemctl-argv";
        put(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + "'\nexit \"$(cat '" +
                      QFile::encodeName(tree.root + "/exit") + "')\"\n",
            0755);
        const MachineLinkPorts ports = livePorts(net, tree, std::make_shared<SystemdUserServices>(fake, tree.root));
        put(tree.root + "/exit", "0");
        QVERIFY(test::await(ports.labelLoaded()));
        QCOMPARE(contents(record), QByteArray("--user\nis-enabled\n--quiet\nio.quorvane.kestrelgrove.machinelink\n"));
        put(tree.root + "/exit", "1");
        QVERIFY(!test::await(ports.labelLoaded()));
        SystemdUserServices missing(tree.root + "/no-such-systemctl", tree.root);
        QVERIFY(!MachineLinkBootstrap::isLabelLoaded(missing));
    }
};

QTEST_GUILESS_MAIN(MachineLinkLiveTest)
#include "MachineLinkLiveTest.moc"
