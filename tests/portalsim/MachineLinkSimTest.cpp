/*
 * Runs machine-link passes against a portalsim child process and checks what they leave on both
 * sides: the credential and setup record on disk, the installer's arguments, and the machines and
 * requests the simulator reports. A pass joins a signed-in session to a Farm, a temporary support
 * root with stub programs, and returns the final status text. The simulator lives through the
 * whole run, so machines minted by one test are still there in the next; later tests compare
 * counts or use fresh ids. Faults are cleared after each test, while a new Farm gives a clean
 * local side.
 */
#include "PortalSimProcess.h"
#include "SimSignIn.h"

#include "machinelink/MachineCredentialStore.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/SetupResume.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/ServiceManager.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"

#include "support/Await.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::LogCapture;
using tovrel::test::put;

namespace {

// A support root with the farm installed: its installer records its
// arguments; the machine-link service never counts as loaded, so every
// linked pass runs the installer.
struct Farm {
    // Members are initialised in the order declared: root is taken from dir, and record from root,
    // so these three must stay in this order.
    QTemporaryDir dir;
    QString root = dir.path();
    QString record = root + QStringLiteral("/installer-argv");
    std::shared_ptr<SystemdUserServices> services;
    Preferences preferences; // none stored: the portal's own base

    // Lays out stub programs under the root. The installer stub writes its own path and then its
    // arguments, one to a line, so a run with one argument leaves two lines; if it never runs, the
    // record file does not exist. The systemctl stub exits with 1 whatever it is asked.
    Farm() {
        put(root + "/farm/farmctl.py", "");
        put(root + "/farm/launchd/install.sh",
            "printf '%s\\n' \"$0\" \"$@\" > '" + QFile::encodeName(record) + "'\n");
        put(root + "/bin/systemctl", "#!/bin/sh\nexit 1\n", 0755);
        services = std::make_shared<SystemdUserServices>(root + "/bin/systemctl", root);
    }
    // The result points at this Farm's preferences and shares its services, so the Farm has to
    // outlive every use of the environment.
    MachineLinkEnvironment environment() const {
        MachineLinkEnvironment e;
        FarmPlaces places;
        places.supportRoot = root;
        places.home = QDir::homePath();
        places.agentFile = root + QStringLiteral("/no-agent");
        e.places = places;
        e.services = services;
        // The tunnel pass after each link looks only here: no connector and
        // no Homebrew to install one.
        e.tunnel.agents = root + QStringLiteral("/agents");
        e.tunnel.searchPath = root + QStringLiteral("/bin");
        // Neither callback starts a program: the first gives no run result and the second answers
        // false.
        e.tunnel.repairs = FixRunner{[](const QStringList &, const FixEnvironment &) { return std::optional<RunResult>(); },
                                     [](const QString &) { return false; }};
        e.tunnel.preferences = &preferences;
        return e;
    }
    // A failed load and a missing record both come back empty; credential() below folds its two
    // cases the same way.
    std::optional<SetupResumeRecord> record_() const {
        const auto r = SetupResume::load(root);
        return r ? *r : std::nullopt;
    }
    std::optional<QString> credential() const {
        const auto r = MachineCredentialStore::readStored(root);
        return r ? *r : std::nullopt;
    }
};

} // namespace

// The machine link through its live operations against the simulated
// control plane: ada owns Harbor Farm alone, ben is its operator, cleo owns
// two organisations.
class MachineLinkSimTest : public QObject {
    Q_OBJECT
    QProcess sim;
    QString base;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    const QString anonKey = QStringLiteral("portalsim-anon-key");
    // Holds references to net and base, so it is declared after them. The address that
    // initTestCase writes into base later is seen here without further setup.
    test::PortalSimControl control{net, base};
    const QString linkedWithoutConnector = QStringLiteral(
        "Linked to 127.0.0.1. Remote access: not set up \u2014 the tunnel connector is missing and could not be installed "
        "automatically.");

    std::unique_ptr<test::SimSession> signIn(const QString &user) { return test::signIn(control, transfers, base, anonKey, user); }

    // Makes one complete pass and returns its closing status. The token and base address are asked
    // of the client when the flow needs them, through a plain pointer; that holds because the flow
    // is awaited to its end here, while session, farm and ports are all still alive.
    QString pass(test::SimSession &session, const Farm &farm) {
        PublishClient *client = session.client.get();
        MachineLinkPorts ports = MachineLinkPorts::live(
            [client]() -> QCoro::Task<std::optional<QString>> { co_return co_await client->accessToken(); },
            [client] { return client->apiBase(); }, transfers, farm.environment());
        MachineLinkBootstrap flow;
        test::await(flow.run(ports));
        return flow.status();
    }
    QJsonArray machines() { return control.get(QStringLiteral("/_sim/machines")).value("machines").toArray(); }
    // Asks the simulator whether it accepts this credential now; an answer without a "valid" field
    // counts as no.
    bool live(const QString &credential) {
        return control.post(QStringLiteral("/_sim/machines"),
                       QJsonDocument(QJsonObject{{"verify", credential}}).toJson())
            .value("valid")
            .toBool();
    }
    // Lists the log entries from index `from` on as "METHOD path". Take the index from
    // requestCount() just before the action to be watched, so that earlier traffic stays out.
    QStringList requestsSince(qsizetype from) {
        const QJsonArray all = control.get(QStringLiteral("/_sim/requests")).value("requests").toArray();
        QStringList out;
        for (qsizetype i = from; i < all.size(); ++i)
            out << all[i].toObject().value("method").toString() + " " + all[i].toObject().value("path").toString();
        return out;
    }
    qsizetype requestCount() {
        return control.get(QStringLiteral("/_sim/requests")).value("requests").toArray().size();
    }

private Q_SLOTS:
    // The umask is fixed so that the file mode checked later means something: under 022 a file
    // created with 0666 would end as 0644, so 0600 has to come from the store itself and not from
    // a strict umask inherited from the shell.
    void initTestCase() {
        ::umask(022);
        QString ca;
        START_PORTALSIM(sim, base, ca);
        // All three variables are set from the simulator's address and key before the first
        // session is made, since the tests that follow read them through the application's code.
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        qputenv("KESTRELGROVE_SUPABASE_URL", base.toUtf8());
        qputenv("KESTRELGROVE_SUPABASE_ANON_KEY", anonKey.toUtf8());
        QVERIFY(ExtraCaCertificates::trust(ca));
    }
    void cleanupTestCase() {
        sim.kill();
        sim.waitForFinished();
    }
    // Qt Test calls this after each test function, also after one that failed midway, so a fault
    // left set cannot reach the next test. The registering flag must be down again by then,
    // whichever way the passes ended.
    void cleanup() {
        control.clearFaults();
        QVERIFY(!MachineLinkBootstrap::registering);
    }

    // Registers, stores, installs; loses the credential and gets it
    // re-issued; loses it again after a revocation and says so.
    void soleOwnerLinksAndRecovers() {
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        // Fetched ahead of the pass so that the captured log can be searched for this very token.
        const std::optional<QString> bearer = QCoro::waitFor(ada->client->accessToken());
        QVERIFY(bearer);
        Farm farm;

        QString status;
        {
            // Only the pass is captured; the lines are static and are read further down, after the
            // capture object is gone.
            LogCapture capture;
            status = pass(*ada, farm);
        }
        QCOMPARE(status, linkedWithoutConnector);
        const std::optional<QString> credential = farm.credential();
        QVERIFY(credential);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(MachineCredentialStore::path(farm.root)).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const SetupResumeRecord record = *farm.record_();
        QCOMPARE(record.orgId, QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b"));
        QCOMPARE(record.orgName, QStringLiteral("Harbor Farm"));
        QCOMPARE(record.credentialSaved, true);
        // The machine's id can be read out of the credential itself, and the setup record has to
        // name the same machine.
        QCOMPARE(record.machineId, MachineCredentialStore::machineId(*credential));
        QCOMPARE(QString::fromUtf8(contents(farm.record)).split('\n', Qt::SkipEmptyParts),
                 (QStringList{farm.root + "/farm/launchd/install.sh", "--add-machinelink"}));
        // Exactly one, because this is the first test to run and nothing has registered before it.
        // The use of machines()[0] below rests on the same order.
        QCOMPARE(machines().size(), 1);
        QVERIFY(live(*credential));

        // Neither the session's token nor the credential's secret reached a log line.
        const QString secret = credential->section('.', 1);
        // Without this check an empty capture would let the loop pass without having looked at
        // anything. The secret searched for is all that follows the credential's first dot.
        QVERIFY(!LogCapture::lines.isEmpty());
        for (const QString &line : std::as_const(LogCapture::lines)) {
            QVERIFY2(!line.contains(*bearer), qPrintable(line));
            QVERIFY2(!line.contains(secret), qPrintable(line));
        }

        // The credential is lost: re-issued at the version read, the old one dead at once.
        QVERIFY(QFile::remove(MachineCredentialStore::path(farm.root)));
        // Counted after the file is removed and before the pass, so the list below holds the
        // second pass alone.
        const qsizetype before = requestCount();
        QCOMPARE(pass(*ada, farm), linkedWithoutConnector);
        // No register request may appear: the record still names the machine, so the pass reads
        // its credential state and then posts for a new credential.
        QCOMPARE(requestsSince(before),
                 (QStringList{"GET /rest/v1/org_members", "GET /rest/v1/orgs", "GET /api/machine/credential",
                              "POST /api/machine/credential"}));
        const std::optional<QString> reissued = farm.credential();
        QVERIFY(reissued && *reissued != *credential);
        QCOMPARE(MachineCredentialStore::machineId(*reissued), record.machineId);
        QVERIFY(live(*reissued));
        QVERIFY(!live(*credential));
        // The first credential had version 1; one re-issue makes it 2, on the same machine.
        QCOMPARE(machines()[0].toObject().value("credentialVersion").toInt(), 2);

        // Revoked on the portal, then lost again: nothing to re-issue.
        control.post(QStringLiteral("/_sim/machines"),
                QJsonDocument(QJsonObject{{"revoke", *record.machineId}}).toJson());
        QVERIFY(QFile::remove(MachineCredentialStore::path(farm.root)));
        // The credential file is gone as before, but this time the pass must stop with a status
        // and write no new credential.
        QCOMPARE(pass(*ada, farm),
                 QStringLiteral("Not linked: this Mac's machine was revoked on 127.0.0.1 \u2014 register it again in Set up this Mac."));
        QVERIFY(!farm.credential());
    }

    void membershipsDecide_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("status");
        QTest::newRow("an operator") << "ben@harbor.example"
                                     << "Not linked: only an org owner can register this Mac \u2014 your owner issues its credential.";
        QTest::newRow("owner of two") << "cleo@solo.example"
                                      << "Not linked: you own 2 organizations \u2014 choose one in Set up this Mac.";
    }
    void membershipsDecide() {
        QFETCH(QString, user);
        QFETCH(QString, status);
        auto session = signIn(user);
        Farm farm;
        // Earlier tests have left machines in the simulator, so the count is compared with its
        // value before the pass, not with zero.
        const int minted = machines().size();
        QCOMPARE(pass(*session, farm), status);
        QCOMPARE(machines().size(), minted);
        // A refusal over membership has to come before any local step: no setup record is written
        // and the installer is not run.
        QVERIFY(!farm.record_());
        QVERIFY(!QFileInfo::exists(farm.record));
    }

    // The control plane's own refusals, through the app's clients.
    void controlPlaneRefusals() {
        auto ben = signIn(QStringLiteral("ben@harbor.example"));
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        const QString benToken = *QCoro::waitFor(ben->client->accessToken());
        const QString adaToken = *QCoro::waitFor(ada->client->accessToken());
        const QString harbor = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
        const QString solo = QStringLiteral("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a");
        auto registering = [&](const QString &token, const QString &org) {
            return test::await(OrgRegistration::registerMachine(base, token, org, QStringLiteral("mac"), transfers));
        };
        // Three different refusals: 403 for ben, a member of this organisation but not its owner;
        // 404 for ada with the other organisation's id; 401 for a token that belongs to no
        // session.
        QCOMPARE(registering(benToken, harbor).error(), OrgRegistration::http(403, QString()));
        QCOMPARE(registering(adaToken, solo).error(), OrgRegistration::http(404, QString()));
        QCOMPARE(registering(QStringLiteral("not-a-session"), harbor).error(), OrgRegistration::http(401, QString()));

        const Result<OrgRegistration::Registration> minted = registering(adaToken, harbor);
        QVERIFY2(minted.ok(), qPrintable(minted.message()));
        const QUrl api(base);
        // Ben may read the state though he may not register, and the id is sent in upper case to
        // show that its letter case does not matter.
        const auto state = test::await(
            MachineLinkBootstrap::fetchCredentialState(api, benToken, harbor, minted->machineId.toUpper(), transfers));
        QCOMPARE(*state, (CredentialState{1, false}));
        // The credential stands at version 1, so a rotation that names 7 is stale and gets 409.
        // Ben's attempt below names the right version, which leaves his role as the only ground
        // for the 403.
        const auto stale = test::await(MachineLinkBootstrap::rotateCredential(api, adaToken, harbor, minted->machineId, 7, transfers));
        QCOMPARE(stale.error(), LinkError::http(409));
        const auto operatorRotation =
            test::await(MachineLinkBootstrap::rotateCredential(api, benToken, harbor, minted->machineId, 1, transfers));
        QCOMPARE(operatorRotation.error(), LinkError::http(403));
        // The credential still verifies, so neither refused rotation replaced it.
        QVERIFY(live(minted->credential));

        // The new machine shows to its organisation's members only.
        auto cleo = signIn(QStringLiteral("cleo@solo.example"));
        const QString cleoToken = *QCoro::waitFor(cleo->client->accessToken());
        const auto row = test::await(OrgRegistration::fetchMachine(base, anonKey, benToken, minted->machineId, transfers));
        QCOMPARE(row->value().name, QStringLiteral("mac"));
        // For an outsider the row is simply absent: the request succeeds with an empty result, so
        // the check asks for both ok and no value.
        const auto hidden = test::await(OrgRegistration::fetchMachine(base, anonKey, cleoToken, minted->machineId, transfers));
        QVERIFY(hidden.ok() && !hidden->has_value());
    }

    // A 500 may have minted a machine: the record stays unfinished and the
    // next pass refuses to register again. A 403 minted nothing: the record
    // is put back as it was.
    void registrationFailures() {
        auto ada = signIn(QStringLiteral("ada@harbor.example"));
        Farm uncertain;
        control.fault(R"({"path":"/api/machine/register","status":500})");
        QCOMPARE(pass(*ada, uncertain), QStringLiteral("Not linked: The portal refused the request (HTTP 500): injected"));
        // The unfinished record stays in this Farm's root, and it is what makes the second pass
        // stop before it sends anything.
        QVERIFY(uncertain.record_()->isUnfinished());
        QCOMPARE(pass(*ada, uncertain),
                 "Not linked: a registration from this Mac did not finish and its outcome is unknown; nothing was "
                 "sent. Check the machines on 127.0.0.1, then \u201cRegister another machine anyway\u2026\u201d in Set "
                 "up this Mac if none was made.");
        QVERIFY(!uncertain.credential());

        // A new Farm has its own root, so the unfinished record above cannot block this
        // registration.
        Farm refused;
        // A record holding just a tunnel host name is saved first, so there is earlier content to
        // put back. Comparing the whole record afterwards shows that the failed attempt left no
        // organisation or machine fields behind.
        SetupResumeRecord tunnelOnly;
        tunnelOnly.tunnelHostname = QStringLiteral("abc.tunnel.example.net");
        QVERIFY(SetupResume::save(tunnelOnly, refused.root).ok());
        control.fault(R"({"path":"/api/machine/register","status":403})");
        QCOMPARE(pass(*ada, refused), "Not linked: " + OrgRegistration::http(403, QString()).message);
        QCOMPARE(refused.record_(), tunnelOnly);
        QVERIFY(!refused.credential());
    }
};

QTEST_MAIN(MachineLinkSimTest)
#include "MachineLinkSimTest.moc"

