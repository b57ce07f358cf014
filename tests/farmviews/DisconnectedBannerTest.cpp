// "Start farm" through the live ports: the farm's service started by a fake
// systemctl through the repair runner, against the farm simulator as the
// daemon that comes up.
#include "farmservice/FarmSandbox.h"

#include "farmviews/DisconnectedBanner.h"
#include "farm/FarmClient.h"
#include "farmservice/FarmDaemon.h"
#include "platform/ServiceManager.h"
#include "support/FakeProgram.h"
#include "support/FreePort.h"
#include "support/Patience.h"

#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>

#include <csignal>

using namespace tovrel;
using namespace tovrel::test;

namespace {

const QString label = QStringLiteral("io.quorvane.kestrelgrove.farmd");

} // namespace

class DisconnectedBannerTest : public QObject {
    Q_OBJECT

    FarmSandbox box;
    QString pidFile = box.path("farmsim.pid");

    void stopFarmsim() {
        const pid_t pid = pid_t(FarmSandbox::readFile(pidFile).trimmed().toInt());
        if (pid > 0)
            ::kill(pid, SIGTERM);
        QFile::remove(pidFile);
    }

private Q_SLOTS:
    void init() {
        box.writeFarm(box.root() + "/farm");
        FarmSandbox::writeFile(box.agentFile(), "[Service]\n");
    }
    void cleanup() { stopFarmsim(); }

    void startBringsTheFarmUp_data() {
        QTest::addColumn<bool>("starts");
        QTest::newRow("service starts the farm") << true;
        QTest::newRow("service refuses") << false;
    }
    void startBringsTheFarmUp() {
        QFETCH(bool, starts);
        const quint16 port = freePort();
        QVERIFY(port > 0);
        const QString fake = box.path("bin/systemctl"), log = box.path("systemctl.log");
        QFile::remove(log);
        // The simulator's output goes to a file: the runner reads the pipe to
        // its end, and a child still holding it would keep the start waiting.
        // The service manager answers once the farm listens, as it does for a
        // service that tells it when it is ready: how long a busy machine
        // takes to start the simulator is the test's own wait below, not the
        // few seconds the banner looks again for a farm that started.
        const QByteArray said = shellQuote(box.path("farmsim.out"));
        const QByteArray farmsim = shellQuote(QStringLiteral(FARMSIM_PATH)) + " --port " + QByteArray::number(port) +
                                   " --no-churn </dev/null >" + said + " 2>&1 & echo $! > " + shellQuote(pidFile) +
                                   "; until grep -q listening " + said + "; do kill -0 $! || exit 1; sleep 0.05; done";
        QVERIFY(writeScript(fake, recordArguments(log) + "\n" +
                                      (starts ? "[ \"$2\" = start ] && { " + farmsim + "; exit 0; }\nexit 0"
                                              : QByteArray("echo 'Unit not found.'; exit 1"))));
        SystemdUserServices services(fake, QFileInfo(box.agentFile()).absolutePath());
        FarmDaemon::Ports daemonPorts;
        daemonPorts.services = &services;
        const FarmDaemon daemon(box.places(), daemonPorts);

        FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        DisconnectedBanner banner(farm, std::nullopt, DisconnectedBanner::Ports::live(daemon));
        QVERIFY(banner.startButton()->isVisibleTo(&banner));
        if (!starts)
            QTest::ignoreMessage(QtInfoMsg, "Start farm: macOS wouldn't load the farm's background service (exit 1): "
                                            "Unit not found.");
        banner.startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!banner.isStarting(), kPatienceMs);

        if (starts) {
            QCOMPARE(banner.outcome(), std::nullopt);
            QVERIFY(farm.connected());
            QCOMPARE(recordedRuns(log), (QList<QStringList>{{fake, "--user", "start", label}}));
        } else {
            QCOMPARE(banner.outcome(), std::optional<QString>("The farm's background service did not start."));
            QCOMPARE(banner.footText(), QStringLiteral("The farm's background service did not start."));
            QCOMPARE(recordedRuns(log),
                     (QList<QStringList>{{fake, "--user", "start", label}, {fake, "--user", "enable", label}}));
        }
    }

    // The banner looks for the control script where the daemon runs it from.
    void installedFollowsTheControlScript() {
        const FarmDaemon daemon(box.places());
        QVERIFY(DisconnectedBanner::Ports::live(daemon).farmInstalled());
        QVERIFY(QFile::remove(box.root() + "/farm/farmctl.py"));
        QVERIFY(!DisconnectedBanner::Ports::live(daemon).farmInstalled());
    }
};

QTEST_MAIN(DisconnectedBannerTest)
#include "DisconnectedBannerTest.moc"
