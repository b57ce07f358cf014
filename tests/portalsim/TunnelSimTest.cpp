/*
 * Takes a signed-in account through linking a machine and opening its tunnel, and through claiming
 * a farm's portal, with a simulator as the control plane. pass() wires a TunnelFarm's directories
 * and recorded commands into one complete MachineLinkBootstrap run, and sectionPorts() gives
 * PortalSetupSection a temporary root and a restart that only counts. The tests then compare the
 * files under the farm's root, the recorded command lines and the status texts with what the
 * simulator holds. One simulator process serves all tests, and cleanup() clears its faults after
 * each.
 */
#include "PortalSimProcess.h"
#include "SimSignIn.h"

#include "machinelink/MachineCredentialStore.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/MachineTunnel.h"
#include "machinelink/OwnerAllowlist.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/PortalSetupSection.h"
#include "machinelink/SetupResume.h"
#include "platform/CurlTransfers.h"
#include "platform/Desktop.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/ServiceManager.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"

#include "support/Await.h"
#include "support/Files.h"
#include "support/TunnelFarm.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::modeOf;
using tovrel::test::LogCapture;
using tovrel::test::put;
using tovrel::test::recordedRuns;
using tovrel::test::recordedSourcedRuns;
using tovrel::test::sourcedRun;
using tovrel::test::TunnelFarm;
using Kind = OwnerBootstrapStage::Kind;

namespace {

const QString kDomain = QStringLiteral("tunnels.portalsim.test");

// Text that does not parse as a JSON object gives an empty object, so a comparison on one of its
// keys fails instead of crashing.
QJsonObject fileObject(const QString &path) { return QJsonDocument::fromJson(contents(path)).object(); }

} // namespace

// The tunnel after a machine link, and the owner bootstrap of a signed-in
// account, against the simulated control plane, with the farm's installer
// and systemctl run by dash.
class TunnelSimTest : public QObject {
    Q_OBJECT
    QProcess sim;
    QString base;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    const QString anonKey = QStringLiteral("portalsim-anon-key");
    // Built from net and base, so it has to stay below them. base is filled later, in
    // initTestCase().
    test::PortalSimControl control{net, base};

    std::unique_ptr<test::SimSession> signIn(const QString &user) { return test::signIn(control, transfers, base, anonKey, user); }

    // Makes one full link pass and returns the flow's status text. Each call builds a new
    // environment and a new flow, so what a second pass knows about the first comes from the
    // farm's files, the preferences, the simulator or the shared MachineTunnel.
    QString pass(test::SimSession &session, const TunnelFarm &farm, const Preferences &prefs) {
        MachineLinkEnvironment e;
        e.places = farm.places();
        // Points at the systemctl in the farm's own directory, so the user's real services are not
        // touched and the calls can be read back from farm.systemctlRuns.
        e.services = std::make_shared<SystemdUserServices>(farm.bin + "/systemctl", farm.agents);
        e.tunnel.agents = farm.agents;
        // Limits the lookup to the farm's directory, so a connector installed on the host cannot
        // change the outcome.
        e.tunnel.searchPath = farm.bin;
        e.tunnel.repairs = farm.brewRunner();
        // Only the address is kept, so the caller's prefs must live at least as long as the run.
        e.tunnel.preferences = &prefs;
        e.tunnel.tunnelDomain = kDomain;
        // The callbacks below hold this bare pointer, so the session must outlive the ports. The
        // token callback is also a coroutine whose capture lives in the lambda object, which must
        // therefore exist until the call has finished; awaiting run() in this function sees to
        // that.
        PublishClient *client = session.client.get();
        MachineLinkPorts ports = MachineLinkPorts::live(
            [client]() -> QCoro::Task<std::optional<QString>> { co_return co_await client->accessToken(); },
            [client] { return client->apiBase(); }, transfers, e);
        MachineLinkBootstrap flow;
        test::await(flow.run(ports));
        return flow.status();
    }
    QJsonArray tunnels() { return control.get(QStringLiteral("/_sim/tunnels")).value("tunnels").toArray(); }

    // Supplies the section with fixed answers. restarts is written through the pointer at each
    // restart, so the counter must outlive the section.
    PortalSetupSection::Ports sectionPorts(const QString &root, int *restarts) {
        PortalSetupSection::Ports p;
        p.root = [root] { return root; };
        // An empty map, so through this port the section does not see the variables that
        // initTestCase() sets for the process.
        p.environment = [] { return QMap<QString, QString>(); };
        p.restart = [restarts] {
            ++*restarts;
            return Status();
        };
        // The project the app itself signs in with. bindSignedIn() sets the farm's supabase_url
        // against it to reach the matching, differing and absent cases.
        p.builtIn = [this] { return OwnerBootstrap::PortalConfig{base, anonKey}; };
        p.portalHost = [] { return QStringLiteral("127.0.0.1"); };
        p.signUp = [this] { return QUrl(base + "/sign-up"); };
        return p;
    }

private Q_SLOTS:
    // The umask is fixed first so that file modes do not depend on the shell that starts the test.
    // Under 022 a file asked for with 0666 ends up as 0644, so the 0600 that linkThenTunnel()
    // finds on the token file must have been asked for explicitly.
    void initTestCase() {
        ::umask(022);
        QString ca;
        START_PORTALSIM(sim, base, ca);
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        qputenv("KESTRELGROVE_SUPABASE_URL", base.toUtf8());
        qputenv("KESTRELGROVE_SUPABASE_ANON_KEY", anonKey.toUtf8());
        // Removes a value inherited from the caller's shell, so that the run starts without a
        // portal host in the environment.
        qunsetenv("KESTRELGROVE_PORTAL_HOST");
        QVERIFY(ExtraCaCertificates::trust(ca));
    }
    void cleanupTestCase() {
        sim.kill();
        sim.waitForFinished();
    }
    void cleanup() { control.clearFaults(); }

    // First pass: registered, then the tunnel: token file, the exact
    // installer run, the host recorded and first, the farm restarted. Second
    // pass, the connector up: nothing installed, remote access on.
    void linkThenTunnel() {
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        TunnelFarm farm;
        farm.hasCloudflared();
        farm.registerFarmd();
        // The gate has all it needs but a host; the farm's own member stays.
        put(OwnerBootstrap::secretsPath(farm.root),
            "{\"farm_api_token\": \"ft\", \"supabase_anon_key\": \"k\", \"supabase_url\": \"" + base.toUtf8() + "\"}", 0600);
        // The file exists but names no owner.
        put(OwnerAllowlist::path(farm.root), "{}", 0600);
        Preferences prefs;
        prefs.setValue("publishAPIBase", base);

        // Declared outside the block because the log capture ends with it, while the status is
        // compared afterwards.
        QString status;
        {
            LogCapture capture;
            status = pass(*ada, farm, prefs);
            const QString credential = *MachineCredentialStore::readStored(farm.root).value();
            const QString token = tunnels()[0].toObject().value("token").toString();
            // An empty token would make the loop below fail on its first line for the wrong
            // reason, since every string contains the empty one.
            QVERIFY(!token.isEmpty());
            for (const QString &line : std::as_const(LogCapture::lines)) {
                QVERIFY2(!line.contains(token), qPrintable(line));
                // Checks only what follows the first dot of the credential: for "id.secret"
                // section('.', 1) gives "secret". The part before the dot may appear in the log.
                QVERIFY2(!line.contains(credential.section('.', 1)), qPrintable(line));
            }
            // Here contains() looks for a whole equal line in the list, not for a piece of a line
            // as in the loop above.
            QVERIFY(LogCapture::lines.contains("io.quorvane.kestrelgrove.machinelink machine tunnel: Remote access: on."));
        }
        QCOMPARE(status, QStringLiteral("Linked to 127.0.0.1. Remote access: on."));
        // The flow works through the shared tunnel object, whose own text is the tail of the
        // status compared above.
        QCOMPARE(MachineTunnel::shared().status(), QStringLiteral("Remote access: on."));

        const QJsonObject tunnel = tunnels()[0].toObject();
        const QString host = tunnel.value("hostname").toString();
        const QString tokenFile = farm.root + "/.cloudflared-token";
        // Compared byte for byte, so even a trailing newline in the file would fail.
        QCOMPARE(contents(tokenFile), tunnel.value("token").toString().toUtf8());
        QCOMPARE(modeOf(tokenFile), 0600);
        // The tunnel leads to a Unix socket under the farm's root, not to a TCP port.
        QCOMPARE(tunnel.value("ingress").toString(), "unix:" + farm.root + "/.portal.sock");
        const QList<QStringList> runs = recordedSourcedRuns(farm.installerRuns);
        // The order counts: the link service is installed before the tunnel. The second command
        // names the token file, so the token itself does not show up among the arguments.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0], sourcedRun({"/bin/sh", farm.installer, "--add-machinelink"}));
        QCOMPARE(runs[1], sourcedRun({"/bin/sh", farm.installer, "--add-tunnel", "--token-file", tokenFile}));
        QCOMPARE(SetupResume::load(farm.root).value()->tunnelHostname, host);
        // The host is merged into the existing file: portal_host is new, while farm_api_token
        // still holds the "ft" written at the start.
        const QJsonObject secrets = fileObject(OwnerBootstrap::secretsPath(farm.root));
        QCOMPARE(secrets.value("portal_host").toString(), host);
        QCOMPARE(secrets.value("farm_api_token").toString(), QStringLiteral("ft"));
        // Looking at the last run shows that the restart comes after all other systemctl calls of
        // this pass.
        QCOMPARE(recordedRuns(farm.systemctlRuns).last(),
                 (QStringList{farm.bin + "/systemctl", "--user", "restart", "io.quorvane.kestrelgrove.farmd"}));
        // Marks where the first pass ends in the record. Had it made 4 calls, mid(4) below would
        // begin with the first call of the second pass.
        const qsizetype systemctlRuns = recordedRuns(farm.systemctlRuns).size();

        // The connector reports in; the next sign-in finds the tunnel running.
        control.post(QStringLiteral("/_sim/tunnels"), QJsonDocument(QJsonObject{{"hostname", host}, {"connected", true}}).toJson());
        QCOMPARE(pass(*ada, farm, prefs), QStringLiteral("Linked to 127.0.0.1. Remote access: on."));
        // The record grows over both passes, so 2 is the pair from the first pass and the second
        // one added nothing.
        QCOMPARE(recordedRuns(farm.installerRuns).size(), 2);
        // The list did not change: no restart (systemctl only asked whether the link service is loaded).
        for (const QStringList &run : recordedRuns(farm.systemctlRuns).mid(systemctlRuns))
            QVERIFY(!run.contains("restart"));
    }

    // The control plane's refusals, as the tunnel words them.
    void controlPlaneRefusals() {
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        TunnelFarm farm;
        farm.hasCloudflared();
        Preferences prefs;
        prefs.setValue("publishAPIBase", base);
        // Only the tunnel request is refused. The link itself goes through, which is why the
        // expected status begins with "Linked to" and carries the 503 in its second half.
        control.fault(R"({"path":"/api/machine/tunnel","status":503})");
        QCOMPARE(pass(*ada, farm, prefs),
                 QStringLiteral("Linked to 127.0.0.1. Remote access: not set up \u2014 the control plane has no Cloudflare "
                                "access configured (503)."));
        // A credential the control plane does not know.
        QVERIFY(MachineCredentialStore::save(farm.root, "3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b.unknown").ok());
        // Calls the tunnel directly on its own object, without pass(), so that no linking step
        // comes between saving the unknown credential above and using it.
        MachineTunnel tunnel;
        MachineTunnelEnvironment env;
        env.places = farm.places();
        env.agents = farm.agents;
        env.searchPath = farm.bin;
        env.preferences = &prefs;
        env.tunnelDomain = kDomain;
        QCOMPARE(test::await(tunnel.provisionOwnTunnel(env, &transfers)),
                 QStringLiteral("Remote access: not set up \u2014 the control plane did not accept this Mac's credential (401)."));
    }

    // The section's bind against the real sign-in: the same project binds the
    // user's id, another project refuses, none writes a fresh configuration.
    void bindSignedIn_data() {
        // The word "base" is replaced by the simulator's address in bindSignedIn(); other values
        // are used as the farm's URL as they are. The stage travels as an int and is compared as
        // one.
        QTest::addColumn<QString>("farmBackend"); // "none": no secrets file
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("failure");
        QTest::newRow("same project") << "base" << int(Kind::done) << "";
        // The host decides: this URL differs from the simulator's address in scheme and path and
        // is still the same project.
        QTest::newRow("same host, other scheme and path") << "http://127.0.0.1/x" << int(Kind::done) << "";
        // The URL is written in mixed case and the message shows it in lower case, so the host is
        // normalised before it is reported.
        QTest::newRow("another project") << "https://Other.Example/" << int(Kind::failed)
                                         << "This farm's portal verifies sign-ins against another project (other.example), "
                                            "so your Tovrel account cannot own it. Nothing was written.";
        // A fresh configuration is written and the owner is bound, but the stage stops short of
        // done because the sign-up at the portal is still to come.
        QTest::newRow("none yet") << "none" << int(Kind::awaitingPortalSignUp) << "";
    }
    void bindSignedIn() {
        QFETCH(QString, farmBackend);
        QFETCH(int, stage);
        QFETCH(QString, failure);
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        const QString uid = *ada->client->userId();
        QTemporaryDir dir;
        const QString root = dir.path();
        if (farmBackend != "none")
            put(OwnerBootstrap::secretsPath(root),
                "{\"supabase_anon_key\": \"k\", \"supabase_url\": \"" + (farmBackend == "base" ? base : farmBackend).toUtf8() + "\"}");
        // Taken before the bind, so that a farm with its own configuration can be shown to keep it
        // byte for byte.
        const QByteArray secretsBefore = contents(OwnerBootstrap::secretsPath(root));
        // Declared before the section, whose restart callback writes to it.
        int restarts = 0;
        RecordingDesktop desktop;
        PortalSetupSection section(*ada->client, desktop, sectionPorts(root, &restarts));
        QCOMPARE(section.layout().actionTitle, QStringLiteral("Set up the portal as ada@harbor.example"));
        test::await(section.bindSignedIn(QStringLiteral("ada@harbor.example")));
        QCOMPARE(int(section.model().stage().kind), stage);
        // A refusal has to leave no trace: no allowlist file and no restart.
        if (stage == int(Kind::failed)) {
            QCOMPARE(section.model().stage().text, failure);
            QVERIFY(!QFile::exists(OwnerAllowlist::path(root)));
            QCOMPARE(restarts, 0);
            return;
        }
        // One restart both for a finished bind and for one still waiting for the sign-up.
        QCOMPARE(restarts, 1);
        // The user's id is the only key, and it is stored in lower case whatever case the client
        // reports.
        QCOMPARE(fileObject(OwnerAllowlist::path(root)).keys(), QStringList{uid.toLower()});
        // Without a configuration the section writes the app's own project; with one, even an
        // equivalent URL is not rewritten.
        if (farmBackend == "none")
            QCOMPARE(fileObject(OwnerBootstrap::secretsPath(root)).value("supabase_url").toString(), base);
        else
            QCOMPARE(contents(OwnerBootstrap::secretsPath(root)), secretsBefore);
    }

    // The button's account must be the one the backend confirms now.
    void bindNeedsAConfirmedSignIn() {
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        QTemporaryDir dir;
        int restarts = 0;
        RecordingDesktop desktop;
        PortalSetupSection section(*ada->client, desktop, sectionPorts(dir.path(), &restarts));
        // The client is signed in as ada, so a button still showing ben's address must not bind
        // either account.
        test::await(section.bindSignedIn(QStringLiteral("ben@harbor.example")));
        QCOMPARE(section.model().stage(), OwnerBootstrapStage::failed(PortalSetupLayout::notConfirmed));
        // Now the address is right but no session stands behind it. The outcome is the same, and
        // the checks below cover both attempts together.
        QCoro::waitFor(ada->client->signOut());
        test::await(section.bindSignedIn(QStringLiteral("ada@harbor.example")));
        QCOMPARE(section.model().stage(), OwnerBootstrapStage::failed(PortalSetupLayout::notConfirmed));
        QVERIFY(!QFile::exists(OwnerAllowlist::path(dir.path())));
        QCOMPARE(restarts, 0);
    }
};

QTEST_MAIN(TunnelSimTest)
#include "TunnelSimTest.moc"
