/*
 * Drives tunnel passes through MachineTunnel with real files in a temporary root and scripted
 * answers for the network, the installer and the restart. A test sets up a World, whose ports()
 * hands the pass lambdas that read the script and record what was asked; decide() runs the pass to
 * its end, and the test then compares the outcome, the recorded calls and the files left on disk.
 * The outcome table covers where a pass can stop. The tests after it check the first tunnel, the
 * restart rule, the token file, the resume record and overlapping calls to provision.
 */
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/MachineTunnel.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/OwnerSetupChanges.h"
#include "machinelink/SetupResume.h"

#include "support/Await.h"
#include "support/Files.h"
#include "support/Latch.h"
#include "support/Patience.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::Latch;
using tovrel::test::put;
using Outcome = MachineTunnel::Outcome;

namespace {

// The domain ports() hands the pass. The hosts below are a lower-case UUID label directly under
// it, and the answers in rows() that bend that form are refused.
const QString kDomain = QStringLiteral("tunnels.example.net");
const QString kHost = QStringLiteral("0b7c9d3e-1f2a-4b5c-8d6e-7f8091a2b3c4.tunnels.example.net");
const QString kOtherHost = QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d.tunnels.example.net");
const QString kCredential = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b.machine-secret");

QByteArray answer(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A tunnel world in a temporary support root: the machine credential and
// the farm's files are real, every other operation is scripted and recorded.
struct World {
    // Declaration order matters: root is built from dir and agents from root, so moving dir below
    // them would read it before it exists. The folder goes away with the World.
    QTemporaryDir dir;
    QString root = dir.path();
    QString agents = root + QStringLiteral("/agents");
    std::optional<TunnelBase> base = TunnelBase{QUrl(QStringLiteral("https://api.example.com/v1/"))};
    QList<bool> cloudflared{true};  // successive answers; the last repeats
    // Three cases: an answer with a status and body, a Result holding an Error, which send passes
    // on as it is, and no value, which send turns into a refused connection. The default is a new
    // tunnel with a token and no connector yet.
    std::optional<Result<ControlPlaneHttp::Answer>> reply =
        Result<ControlPlaneHttp::Answer>(ControlPlaneHttp::Answer{201, answer({{"hostname", kHost}, {"token", "tok-1"}, {"connected", false}})});
    Status installed;
    QStringList gaps;
    bool registered = true;
    bool listening = false;
    Status restarted;
    // Not owned. When set, send waits on it after recording the request, which keeps a pass open
    // until the test releases it.
    Latch *sendLatch = nullptr;
    QMap<QString, TunnelFound> looks; // what the looks say instead of the disk

    QStringList reported;
    // One entry for each install: the token passed, or nullopt when the connector is to use the
    // token file already on disk.
    QList<std::optional<QString>> installs;
    int fixes = 0;
    int restarts = 0;
    QList<Transfer::Request> requests;
    QList<QByteArray> bodies;

    // Each World starts with a stored credential, because a pass without one ends as skipped and
    // sends nothing.
    World() {
        QVERIFY(MachineCredentialStore::save(root, kCredential).ok());
        QDir().mkpath(agents);
    }
    QString agentFile(const QString &label) const { return agents + "/" + TunnelProbes::agentFileName(label); }
    // The path after --token-file decides whose connector this is: the root's own token path lets
    // the pass go on, /elsewhere/token ends it as existingTunnel.
    void connectorRuns(const QString &tokenFile) {
        put(agentFile(TunnelProbes::connectorLabel),
            "[Service]\nExecStart=/usr/local/bin/cloudflared tunnel run --token-file " + tokenFile.toUtf8() + "\n");
    }
    void secrets(const QByteArray &json) { put(OwnerBootstrap::secretsPath(root), json, 0600); }
    void tokenFile(const QByteArray &bytes, int mode = 0600) { put(TunnelProbes::tokenPath(root), bytes, mode); }

    // The lambdas capture this, so the World must stay in place and outlive each pass run with its
    // ports.
    MachineTunnelPorts ports() {
        MachineTunnelPorts p;
        p.apiBase = [this] { return base; };
        p.root = [this] { return root; };
        p.agents = [this] { return agents; };
        // The real probe runs even for a path in looks, as value() takes its default ready-made;
        // looks just replaces the result.
        p.look = [this](const QString &path, bool wanted) { return looks.value(path, TunnelProbes::look(path, wanted)); };
        // The lambda is a coroutine, and its captures live in the closure, not in the coroutine
        // frame. After the latch it reads reply through this, so the ports must stay alive until
        // the send is done.
        p.send = [this](Transfer::Request request, QByteArray body) -> QCoro::Task<Result<ControlPlaneHttp::Answer>> {
            requests.append(request);
            bodies.append(body);
            if (sendLatch)
                co_await sendLatch->wait();
            if (!reply)
                co_return Error(QStringLiteral("Connection refused"), QStringLiteral("Network"));
            co_return *reply;
        };
        // Takes answers from the front until one is left: {false, true} says no once and then yes
        // for good, {false} keeps saying no.
        p.hasCloudflared = [this] { return cloudflared.size() > 1 ? cloudflared.takeFirst() : cloudflared.first(); };
        // Counts the repair and changes nothing; whether it worked is told by the next entry in
        // cloudflared.
        p.fixCloudflared = [this]() -> QCoro::Task<void> {
            ++fixes;
            co_return;
        };
        p.install = [this](QString, std::optional<QString> token) -> QCoro::Task<Status> {
            installs.append(token);
            co_return installed;
        };
        p.gateGaps = [this](const QString &) { return gaps; };
        p.farmdRegistered = [this] { return registered; };
        // The assertion pins the socket to the one firstTunnel expects as ingress; it is compiled
        // out in builds that define QT_NO_DEBUG.
        p.accepting = [this](const QString &socket) {
            Q_ASSERT(socket == root + "/.portal.sock");
            return listening;
        };
        p.restart = [this]() -> QCoro::Task<Status> {
            ++restarts;
            co_return restarted;
        };
        p.report = [this](const QString &line) { reported.append(line); };
        p.tunnelDomain = kDomain;
        return p;
    }
    // ports() is called anew, but the World stays, so a second decide() meets the files and
    // recorded calls of the first.
    Outcome decide() { return test::await(MachineTunnel::decide(ports())); }
    std::optional<SetupResumeRecord> record() const {
        const auto r = SetupResume::load(root);
        return r ? *r : std::nullopt;
    }
    QString portalHost() const {
        return QJsonDocument::fromJson(contents(OwnerBootstrap::secretsPath(root))).object().value("portal_host").toString();
    }
};

using Setup = std::function<void(World &)>;

// reported holds the start of each expected line, in order, and sent tells whether the pass got as
// far as its request.
struct Row {
    const char *name;
    Setup setup;
    Outcome outcome;
    QStringList reported;
    bool sent;
};

QList<Row> rows() {
    const auto status = [](int code, QByteArray body = "{\"error\":\"x\"}") {
        return [code, body](World &w) { w.reply = Result<ControlPlaneHttp::Answer>(ControlPlaneHttp::Answer{code, body}); };
    };
    const auto body = [](QJsonObject object, int code = 200) {
        return [object, code](World &w) {
            w.reply = Result<ControlPlaneHttp::Answer>(ControlPlaneHttp::Answer{code, answer(object)});
        };
    };
    const QString http = QStringLiteral("control plane answered HTTP ");
    const QStringList none;
    // Rows follow the pass: the first ten stop it before the request, from the credential down to
    // cloudflared, and the rest get an answer or a failure from send. Within the first ten, a
    // damaged agent or config file ends the pass rather than counting as absent.
    return {
        {"no credential", [](World &w) { QVERIFY(QFile::remove(MachineCredentialStore::path(w.root))); }, Outcome::skipped, none, false},
        {"connector agent is a link",
         [](World &w) { QVERIFY(QFile::link(w.root, w.agentFile(TunnelProbes::connectorLabel))); }, Outcome::agentsUnreadable, none, false},
        {"connector agent unparsable", [](World &w) { put(w.agentFile(TunnelProbes::connectorLabel), "not a unit\n"); },
         Outcome::agentsUnreadable, none, false},
        {"other connector agent is a folder",
         [](World &w) { QDir().mkpath(w.agentFile(TunnelProbes::airtunnelLabel)); }, Outcome::agentsUnreadable, none, false},
        {"farm config not an object", [](World &w) { w.secrets("[\"a.example\"]"); }, Outcome::configUnreadable, none, false},
        {"connector with another token file", [](World &w) { w.connectorRuns("/elsewhere/token"); }, Outcome::existingTunnel, none, false},
        {"other connector agent exists", [](World &w) { put(w.agentFile(TunnelProbes::airtunnelLabel), ""); },
         Outcome::existingTunnel, none, false},
        {"custom first portal host",
         [](World &w) { w.secrets(("{\"portal_host\": \"farm.example.com," + kHost + "\"}").toUtf8()); },
         Outcome::existingTunnel, none, false},
        {"no usable base", [](World &w) { w.base.reset(); }, Outcome::badAPIBase, none, false},
        {"connector missing for good", [](World &w) { w.cloudflared = {false}; }, Outcome::connectorMissing, none, false},
        {"connector installed by the repair", [](World &w) { w.cloudflared = {false, true}; }, Outcome::on, none, true},
        {"transport failure", [](World &w) { w.reply.reset(); }, Outcome::unreachable, none, true},
        // The control plane answered, with more than a tunnel's answer can be.
        {"answer too large",
         [](World &w) {
             // An Error as in the transport failure, but with tooLargeDomain: it must end as
             // noAcceptableTunnel and be reported, where the refused connection gives unreachable
             // and no line.
             w.reply = Result<ControlPlaneHttp::Answer>(
                 Error(Transfer::tooLargeText(ControlPlaneHttp::answerBytes), ControlPlaneHttp::tooLargeDomain));
         },
         Outcome::noAcceptableTunnel, {"control plane's answer refused: The reply was larger"}, true},
        {"400", status(400), Outcome::socketRefused, {http + "400"}, true},
        {"401", status(401), Outcome::credentialRefused, {http + "401"}, true},
        {"404", status(404), Outcome::httpError, {http + "404"}, true},
        {"502", status(502), Outcome::cloudflareFailed, {http + "502"}, true},
        {"503", status(503), Outcome::cloudflareUnconfigured, {http + "503"}, true},
        {"not HTTP", status(0, {}), Outcome::httpError, {"control plane answered, but not in HTTP"}, true},
        {"body not an object", status(200, "[]"), Outcome::noAcceptableTunnel, none, true},
        {"upper-case hex in the host",
         body({{"hostname", kHost.toUpper().replace("TUNNELS.EXAMPLE.NET", kDomain)}, {"token", "t"}}), Outcome::noAcceptableTunnel, none, true},
        {"extra label", body({{"hostname", "x." + kHost}, {"token", "t"}}), Outcome::noAcceptableTunnel, none, true},
        {"another domain", body({{"hostname", kHost + ".evil.example"}, {"token", "t"}}), Outcome::noAcceptableTunnel, none, true},
        {"host with a line break", body({{"hostname", kHost + "\n"}, {"token", "t"}}), Outcome::noAcceptableTunnel, none, true},
        {"token while connected", body({{"hostname", kHost}, {"token", "t"}, {"connected", true}}), Outcome::noAcceptableTunnel, none, true},
        {"empty token, not connected", body({{"hostname", kHost}, {"token", ""}, {"connected", false}}), Outcome::noAcceptableTunnel, none, true},
        {"record unreadable", [](World &w) { put(SetupResume::path(w.root), "{"); }, Outcome::recordFailed, {"record: "}, true},
        {"portal host unwritable",
         [](World &w) {
             // The look found an object; the write then finds a folder there.
             QDir().mkpath(OwnerBootstrap::secretsPath(w.root));
             w.looks.insert(OwnerBootstrap::secretsPath(w.root), TunnelFound::file("{}"));
         },
         Outcome::portalHostFailed, {"portal_host: The farm's secrets.local.json is not a readable JSON object"}, true},
        {"install refused", [](World &w) { w.installed = Error(QStringLiteral("The installer said no.")); },
         Outcome::installRefused, {"connector install: The installer said no."}, true},
        {"restart fails",
         [](World &w) {
             // A secrets file is needed here: without one the host list is not changed and the
             // pass has no reason to restart the farm.
             w.secrets("{}");
             w.restarted = Error(QStringLiteral("The farm's restart did not go through (exit 5); the portal stays down until the farm restarts."));
         },
         Outcome::onRestartFailed,
         {"farmd restart: The farm's restart did not go through (exit 5); the portal stays down until the farm restarts."}, true},
        {"connected, our connector", [](World &w) {
             // Our own token path keeps this from being an existing tunnel, and a connected answer
             // without a token is acceptable, so the pass ends as on.
             w.connectorRuns(TunnelProbes::tokenPath(w.root));
             w.reply = Result<ControlPlaneHttp::Answer>(ControlPlaneHttp::Answer{200, answer({{"hostname", kHost}, {"connected", true}})});
         }, Outcome::on, none, true},
        {"connected, no connector, no token file", [](World &w) {
             w.reply = Result<ControlPlaneHttp::Answer>(ControlPlaneHttp::Answer{200, answer({{"hostname", kHost}, {"connected", true}})});
         }, Outcome::connectorElsewhere, none, true},
    };
}

} // namespace

// One tunnel pass over scripted operations: every outcome, what it asked,
// wrote, installed and restarted on the way.
class TunnelDecisionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:

    void outcomes_data() {
        QTest::addColumn<int>("row");
        const QList<Row> all = rows();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].name) << i;
    }
    void outcomes() {
        QFETCH(int, row);
        const Row r = rows().at(row);
        World w;
        r.setup(w);
        QCOMPARE(w.decide(), r.outcome);
        QCOMPARE(w.requests.size(), r.sent ? 1 : 0);
        // Comparing the sizes first keeps the indexing below in range, as a failed QCOMPARE leaves
        // the test.
        QCOMPARE(w.reported.size(), r.reported.size());
        for (int i = 0; i < r.reported.size(); ++i)
            QVERIFY2(w.reported[i].startsWith(r.reported[i]), qPrintable(w.reported[i]));
        // The expected count comes from the row's name: the two rows beginning "connector missing"
        // and "connector installed" want one repair, the others none. Renaming either row changes
        // what is expected.
        QCOMPARE(w.fixes, QByteArray(r.name).startsWith("connector missing") || QByteArray(r.name).startsWith("connector installed") ? 1 : 0);
    }

    // POST <base path>/api/machine/tunnel with the stored credential and the
    // portal socket as ingress; a first tunnel is recorded, listed first and
    // its connector installed with the token; the farm restarts to serve it.
    void firstTunnel() {
        World w;
        // The list starts with a host under the tunnel domain, so it does not count as a custom
        // portal host; farm.example.com in that place would end the pass as existingTunnel.
        w.secrets("{\"farm_api_token\": \"kept\", \"portal_host\": \"" + kOtherHost.toUtf8() + "\"}");
        QCOMPARE(w.decide(), Outcome::on);
        const Transfer::Request &request = w.requests.value(0);
        QCOMPARE(request.url, QUrl("https://api.example.com/v1/api/machine/tunnel"));
        QCOMPARE(request.header("authorization"), "Bearer " + kCredential.toUtf8());
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.pause, std::chrono::milliseconds(60000));
        QCOMPARE(QJsonDocument::fromJson(w.bodies.value(0)).object(),
                 (QJsonObject{{"ingress", "unix:" + w.root + "/.portal.sock"}}));
        QCOMPARE(w.installs, (QList<std::optional<QString>>{QStringLiteral("tok-1")}));
        QCOMPARE(w.record()->tunnelHostname, kHost);
        QVERIFY(w.record()->tunnelProvisionedAt);
        QCOMPARE(w.record()->version, 1);
        QCOMPARE(w.portalHost(), kHost + "," + kOtherHost);
        // The World's defaults meet the whole restart rule: registered, no gaps, socket not
        // listening, and here a list that changed.
        QCOMPARE(w.restarts, 1);
        QVERIFY(w.reported.isEmpty());
    }

    // The restart is for a portal that must start serving a new host, with
    // nothing else missing, on a registered farm whose socket is not up. A
    // changed host list is announced to the views of the portal's gate
    // (whose gaps name "portal_host").
    void restartOnlyWhenServingStarts_data() {
        QTest::addColumn<QByteArray>("secrets");
        QTest::addColumn<QStringList>("gaps");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<int>("announced");
        const QByteArray fresh = "{}";
        const QByteArray alreadyFirst = "{\"portal_host\": \"" + kHost.toUtf8() + "\"}";
        QTest::newRow("list changed") << fresh << QStringList() << true << false << 1 << 1;
        // A null QByteArray means no file at all, unlike {}: the pass still ends as on, but it
        // does not restart or announce anything.
        QTest::newRow("no secrets file: nothing changed") << QByteArray() << QStringList() << true << false << 0 << 0;
        QTest::newRow("host already first") << alreadyFirst << QStringList() << true << false << 0 << 0;
        // From here down the list does change and is announced, but one condition of the restart
        // is missing in each row.
        QTest::newRow("gate still has gaps") << fresh << QStringList{"owner_allowlist"} << true << false << 0 << 1;
        QTest::newRow("farm not registered") << fresh << QStringList() << false << false << 0 << 1;
        QTest::newRow("portal already serving") << fresh << QStringList() << true << true << 0 << 1;
    }
    void restartOnlyWhenServingStarts() {
        QFETCH(QByteArray, secrets);
        QFETCH(QStringList, gaps);
        QFETCH(bool, registered);
        QFETCH(bool, listening);
        QFETCH(int, restarts);
        QFETCH(int, announced);
        World w;
        if (!secrets.isNull())
            w.secrets(secrets);
        const QByteArray before = contents(OwnerBootstrap::secretsPath(w.root));
        w.gaps = gaps;
        w.registered = registered;
        w.listening = listening;
        // OwnerSetupChanges::shared() is one object for the process, so the spy starts right
        // before the pass and counts just its signals.
        QSignalSpy changes(&OwnerSetupChanges::shared(), &OwnerSetupChanges::changed);
        QCOMPARE(w.decide(), Outcome::on);
        QCOMPARE(w.restarts, restarts);
        QCOMPARE(changes.count(), announced);
        // For the row whose host is already first the file must stay byte for byte the same, not
        // merely hold an equal list.
        if (secrets == "{\"portal_host\": \"" + kHost.toUtf8() + "\"}")
            QCOMPARE(contents(OwnerBootstrap::secretsPath(w.root)), before);
    }

    // Without a token the connector is installed only from a token file that
    // is this root's own: a regular 0600 file with something in it.
    void existingTokenFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("installs");
        QTest::newRow("0600 with a token") << "ok" << true;
        QTest::newRow("none") << "none" << false;
        QTest::newRow("0644") << "0644" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("blank") << "blank" << false;
        QTest::newRow("link to a token") << "link" << false;
        QTest::newRow("folder") << "folder" << false;
    }
    void existingTokenFile() {
        QFETCH(QString, file);
        QFETCH(bool, installs);
        World w;
        // Connected and without a token, so an install can come from the token file alone.
        w.reply = Result<ControlPlaneHttp::Answer>(ControlPlaneHttp::Answer{200, answer({{"hostname", kHost}, {"connected", true}})});
        const QString path = TunnelProbes::tokenPath(w.root);
        if (file == "ok")
            w.tokenFile("tok");
        if (file == "0644")
            w.tokenFile("tok", 0644);
        if (file == "empty")
            w.tokenFile("");
        if (file == "blank")
            w.tokenFile(" \n");
        if (file == "link") {
            // The target would pass on its own, 0600 with a token in it, so what is refused is the
            // link.
            put(w.root + "/elsewhere", "tok", 0600);
            QVERIFY(QFile::link(w.root + "/elsewhere", path));
        }
        if (file == "folder")
            QDir().mkpath(path);
        QCOMPARE(w.decide(), installs ? Outcome::on : Outcome::connectorElsewhere);
        QCOMPARE(w.installs, installs ? QList<std::optional<QString>>{std::nullopt} : QList<std::optional<QString>>{});
    }

    // The provisioning time moves only when the host does; the record is
    // saved either way and keeps what the registration wrote.
    void recordKeepsItsTime() {
        World w;
        SetupResumeRecord old;
        old.machineId = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
        old.credentialSaved = true;
        // The host the default reply gives, so the first pass finds nothing moved and must leave
        // the 2024 time as it is.
        old.tunnelHostname = kHost;
        old.tunnelProvisionedAt = QStringLiteral("2024-01-01T00:00:00Z");
        QVERIFY(SetupResume::save(old, w.root).ok());
        QCOMPARE(w.decide(), Outcome::on);
        // Full equality also shows that machineId and credentialSaved came through the pass's own
        // save.
        QCOMPARE(*w.record(), old);

        w.reply = Result<ControlPlaneHttp::Answer>(ControlPlaneHttp::Answer{201, answer({{"hostname", kOtherHost}, {"token", "t2"}})});
        QCOMPARE(w.decide(), Outcome::on);
        QCOMPARE(w.record()->tunnelHostname, kOtherHost);
        // A time stamped now differs from the fixed one, so this does not hang on the seconds
        // between the two passes.
        QVERIFY(w.record()->tunnelProvisionedAt != old.tunnelProvisionedAt);
        QCOMPARE(w.record()->machineId, old.machineId);
    }

    // A failure in a later step undoes nothing the earlier ones wrote.
    void laterFailureKeepsEarlierWrites() {
        World w;
        w.secrets("{}");
        // The install comes after the record and the portal host are written, so both must show
        // the new host although the pass failed.
        w.installed = Error(QStringLiteral("no"));
        QCOMPARE(w.decide(), Outcome::installRefused);
        QCOMPARE(w.record()->tunnelHostname, kHost);
        QCOMPARE(w.portalHost(), kHost);
    }

    // One pass at a time: a second call during a pass returns "" at once and
    // the status shows the first pass's outcome; each sentence is logged once.
    void passesAreSingle() {
        World w;
        Latch latch;
        w.sendLatch = &latch;
        MachineTunnel tunnel;
        QSignalSpy changed(&tunnel, &MachineTunnel::statusChanged);
        std::optional<QString> first;
        auto firstPass = [&]() -> QCoro::Task<void> { first = co_await tunnel.provision(w.ports()); };
        // running holds the task, which QCoro starts at once: by the next line the pass has
        // reached the latch in send.
        auto running = firstPass();
        QVERIFY(MachineTunnel::inFlight());
        // The latch is still closed, so a call that queued behind the first pass instead of
        // returning would hang here.
        QCOMPARE(test::await(tunnel.provision(w.ports())), QString());
        QCOMPARE(tunnel.status(), QString());
        latch.release();
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), test::kPatienceMs);
        QCOMPARE(*first, QStringLiteral("Remote access: on."));
        QCOMPARE(tunnel.status(), *first);
        // provision sends its sentence through the report port; a single line shows that the
        // second call logged nothing.
        QCOMPARE(w.reported, QStringList{*first});
        QCOMPARE(changed.size(), 1);
        QVERIFY(!MachineTunnel::inFlight());
        QCOMPARE(w.requests.size(), 1);

        // Unlinked again: the status goes back to empty, nothing is logged.
        QVERIFY(QFile::remove(MachineCredentialStore::path(w.root)));
        w.reported.clear();
        QCOMPARE(test::await(tunnel.provision(w.ports())), QString());
        QCOMPARE(tunnel.status(), QString());
        QVERIFY(w.reported.isEmpty());
    }

    void outcomeTexts() {
        QCOMPARE(MachineTunnel::text(Outcome::on), QStringLiteral("Remote access: on."));
        QCOMPARE(MachineTunnel::text(Outcome::existingTunnel), QStringLiteral("Remote access: this Mac's existing tunnel."));
        QCOMPARE(MachineTunnel::text(Outcome::connectorElsewhere),
                 QStringLiteral("Remote access: not set up \u2014 the tunnel already has a connector, and this Mac holds "
                                "no token to run its own."));
        QCOMPARE(MachineTunnel::text(Outcome::skipped), QString());
        // Goes by the enum's order, from existingTunnel up to the value before skipped. An outcome
        // placed after skipped would not be checked.
        for (int o = int(Outcome::existingTunnel); o < int(Outcome::skipped); ++o)
            QVERIFY(MachineTunnel::text(Outcome(o)).startsWith(QStringLiteral("Remote access:")));
    }
};

QTEST_GUILESS_MAIN(TunnelDecisionTest)
#include "TunnelDecisionTest.moc"
