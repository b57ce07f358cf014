#include "machinelink/MachineCredentialStore.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/OwnerSetupChanges.h"
#include "machinelink/SetupResume.h"

#include "platform/CurlTransfers.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Files.h"
#include "support/Latch.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using tovrel::test::put;
using tovrel::test::FakeHttpReply;
using tovrel::test::FakeHttpServer;
using tovrel::test::Latch;

namespace {

const QString kOrg = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
const QString kOrg2 = QStringLiteral("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a");
const QString kMachine = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
const QString kPortal = QStringLiteral("portal.example.com");

// A machine-link world in a temporary support root, every outside answer
// scripted and every call recorded.
struct World {
    QTemporaryDir dir;
    QString root = dir.path();
    std::optional<QString> token = QStringLiteral("bearer-token");
    std::optional<QUrl> base = QUrl(QStringLiteral("https://api.example.com/"));
    bool farmInstalled = true;
    std::optional<QString> farm = root + QStringLiteral("/farm");
    Result<QList<OrgRegistration::Membership>> memberships = QList<OrgRegistration::Membership>{
        {kOrg, QStringLiteral("Harbor"), QStringLiteral("owner")}};
    Result<OrgRegistration::Registration> registration =
        OrgRegistration::Registration{kMachine, kOrg, QStringLiteral("studio-mac"), kMachine + ".minted"};
    Result<CredentialState> state = CredentialState{3, false};
    Result<QString> rotated = kMachine + ".reissued";
    bool loaded = false;
    Status installer;
    QString tunnel;
    Latch *membershipLatch = nullptr; // holds the memberships read open
    std::function<void()> duringMemberships;

    QStringList calls;
    QStringList reported;
    int passes = 0;
    bool rootAsked = false;

    MachineLinkPorts ports() {
        MachineLinkPorts p;
        p.accessToken = [this]() -> QCoro::Task<std::optional<QString>> {
            ++passes;
            co_return std::optional<QString>(token);
        };
        p.apiBase = [this] { return base; };
        p.farmInstalled = [this] { return farmInstalled; };
        p.farm = [this] { return farm; };
        p.root = [this] {
            rootAsked = true;
            return root;
        };
        p.hostName = [] { return QStringLiteral("studio-mac"); };
        p.memberships = [this](QString bearer) -> QCoro::Task<Result<QList<OrgRegistration::Membership>>> {
            calls << QStringLiteral("memberships ") + bearer;
            if (membershipLatch)
                co_await membershipLatch->wait();
            if (duringMemberships)
                duringMemberships();
            co_return Result<QList<OrgRegistration::Membership>>(memberships);
        };
        p.registerPOST = [this](QString b, QString bearer, QString orgId,
                                QString name) -> QCoro::Task<Result<OrgRegistration::Registration>> {
            calls << QStringList{QStringLiteral("register"), b, bearer, orgId, name}.join(' ');
            co_return Result<OrgRegistration::Registration>(registration);
        };
        p.credentialVersion = [this](QUrl b, QString bearer, QString orgId,
                                     QString machineId) -> QCoro::Task<Result<CredentialState>> {
            calls << QStringList{QStringLiteral("version"), b.toString(), bearer, orgId, machineId}.join(' ');
            co_return Result<CredentialState>(state);
        };
        p.rotate = [this](QUrl, QString, QString orgId, QString machineId, qint64 expected) -> QCoro::Task<Result<QString>> {
            calls << QStringList{QStringLiteral("rotate"), orgId, machineId, QString::number(expected)}.join(' ');
            co_return Result<QString>(rotated);
        };
        p.labelLoaded = [this]() -> QCoro::Task<bool> {
            calls << QStringLiteral("loaded?");
            co_return loaded;
        };
        p.runInstaller = [this](QStringList command) -> QCoro::Task<Status> {
            calls << QStringLiteral("install ") + command.join(' ');
            co_return Status(installer);
        };
        p.tunnel = [this](QUrl) -> QCoro::Task<QString> {
            calls << QStringLiteral("tunnel");
            co_return QString(tunnel);
        };
        p.report = [this](const QString &line) { reported << line; };
        return p;
    }

    QString run() {
        MachineLinkBootstrap flow;
        test::await(flow.run(ports()));
        return flow.status();
    }

    void saveRecord(const SetupResumeRecord &r) { QVERIFY(SetupResume::save(r, root).ok()); }
    void storeCredential(const QString &text) { put(MachineCredentialStore::path(root), text.toUtf8()); }
    std::optional<SetupResumeRecord> record() const {
        const auto r = SetupResume::load(root);
        return r ? *r : std::nullopt;
    }
    std::optional<QString> stored() const {
        const auto r = MachineCredentialStore::readStored(root);
        return r ? *r : std::nullopt;
    }
    QString installCall() const {
        return QStringLiteral("install /bin/sh ") + root + QStringLiteral("/farm/launchd/install.sh --add-machinelink");
    }
};

SetupResumeRecord registeredRecord(const QString &machineId = kMachine, const QString &orgId = kOrg) {
    SetupResumeRecord r;
    r.orgId = orgId;
    r.machineId = machineId;
    r.credentialSaved = true;
    return r;
}

} // namespace

class MachineLinkBootstrapTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("TOVREL_PORTAL_BASE", "https://" + kPortal.toUtf8()); }
    void cleanup() { QVERIFY(!MachineLinkBootstrap::registering); }

    void startsEmptyAndIsShared() {
        MachineLinkBootstrap flow;
        QVERIFY(flow.status().isEmpty());
        QVERIFY(!flow.running());
        QCOMPARE(&MachineLinkBootstrap::shared(), &MachineLinkBootstrap::shared());
    }

    // The checks before anything on disk is read.
    void earlyRefusals_data() {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("base");
        QTest::addColumn<bool>("farm");
        QTest::addColumn<QString>("status");
        QTest::newRow("signed out") << false << true << true << MachineLinkBootstrap::noTokenStatus;
        QTest::newRow("no usable base") << true << false << true << MachineLinkBootstrap::noBaseStatus;
        QTest::newRow("no farm") << true << true << false << MachineLinkBootstrap::notInstalledStatus;
    }
    void earlyRefusals() {
        QFETCH(bool, token);
        QFETCH(bool, base);
        QFETCH(bool, farm);
        QFETCH(QString, status);
        World w;
        if (!token)
            w.token.reset();
        if (!base)
            w.base.reset();
        w.farmInstalled = farm;
        QCOMPARE(w.run(), status);
        QCOMPARE(w.reported, QStringList{status});
        QVERIFY(!w.rootAsked);
        QVERIFY(w.calls.isEmpty());
    }

    // A stored credential decides everything: no control-plane request.
    void storedCredentialLinks_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("tunnel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("loaded, no tunnel sentence") << true << "" << "Linked to api.example.com." << QStringList{"loaded?", "tunnel"};
        QTest::newRow("loaded, tunnel sentence") << true << "Remote access: on." << "Linked to api.example.com. Remote access: on."
                                                 << QStringList{"loaded?", "tunnel"};
        QTest::newRow("not loaded: installs") << false << "" << "Linked to api.example.com." << QStringList{"loaded?", "<install>", "tunnel"};
    }
    void storedCredentialLinks() {
        QFETCH(bool, loaded);
        QFETCH(QString, tunnel);
        QFETCH(QString, status);
        QFETCH(QStringList, calls);
        World w;
        w.storeCredential(kMachine + ".s");
        w.loaded = loaded;
        w.tunnel = tunnel;
        calls.replaceInStrings(QStringLiteral("<install>"), w.installCall());
        QCOMPARE(w.run(), status);
        QCOMPARE(w.calls, calls);
    }

    // The installer's last line is the reason, unless it reads like a command.
    void installerFailures_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("status");
        QTest::newRow("last line") << "checking\n\nlaunch agent could not be written\n" << "Not linked: launch agent could not be written";
        QTest::newRow("last line after carriage returns") << "checking\rlaunch agent could not be written\r"
                                                          << "Not linked: launch agent could not be written";
        QTest::newRow("sudo line") << "denied\nsudo launchctl bootstrap gui/501 x.plist" << MachineLinkBootstrap::installerRefusedStatus;
        QTest::newRow("names install.sh") << "run install.sh again" << MachineLinkBootstrap::installerRefusedStatus;
        QTest::newRow("silent exit") << "The farm installer exited 3 without saying why." << "Not linked: The farm installer exited 3 without saying why.";
    }
    void installerFailures() {
        QFETCH(QString, output);
        QFETCH(QString, status);
        World w;
        w.storeCredential(kMachine + ".s");
        w.installer = Error(output, QStringLiteral("FarmDaemon"));
        QCOMPARE(w.run(), status);
        // The log has the full line either way.
        QVERIFY(w.reported.last().startsWith(QStringLiteral("Not linked: ")));
        QVERIFY(!w.calls.contains(QStringLiteral("tunnel")));
    }

    void farmGoneBeforeInstalling() {
        World w;
        w.storeCredential(kMachine + ".s");
        w.farm.reset();
        QCOMPARE(w.run(), MachineLinkBootstrap::notInstalledStatus);
    }

    void unreadableDisk_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        QTest::newRow("record") << "setup-state.json"
                                << "Not linked: The setup resume record could not be read (it is not valid JSON). "
                                   "Registration state on this Mac is unknown \u2014 delete setup-state.json only if you "
                                   "are sure no machine was registered from this Mac, then run setup again.";
        QTest::newRow("credential") << ".machine-credential"
                                    << "Not linked: " + machinecredential::sentence(MachineCredentialError::unreadable);
    }
    void unreadableDisk() {
        QFETCH(QString, file);
        QFETCH(QString, status);
        World w;
        if (file == QLatin1String("setup-state.json"))
            put(w.root + "/" + file, "{");
        else
            QVERIFY(QFile::link(w.root + "/" + file, w.root + "/" + file));
        QCOMPARE(w.run(), status);
        QVERIFY(w.calls.isEmpty());
    }

    void olderCopyIsMovedIntoPlace() {
        World w;
        w.saveRecord(registeredRecord(kMachine.toUpper()));
        put(MachineCredentialStore::legacyPath(w.root), (kMachine + ".old").toUtf8());
        QCOMPARE(w.run(), QStringLiteral("Linked to api.example.com."));
        QCOMPARE(w.stored(), kMachine + ".old");
        QVERIFY(!QFileInfo::exists(MachineCredentialStore::legacyPath(w.root)));
        QCOMPARE(w.calls, (QStringList{"loaded?", w.installCall(), "tunnel"}));
    }

    void olderCopyOfAnotherMachineIsLeftAlone() {
        World w;
        w.saveRecord(registeredRecord());
        put(MachineCredentialStore::legacyPath(w.root), (kOrg2 + ".other").toUtf8());
        w.memberships = QList<OrgRegistration::Membership>{{kOrg, std::nullopt, QStringLiteral("operator")}};
        QCOMPARE(w.run(), QStringLiteral("Not linked: this Mac's credential is missing \u2014 the org's owner re-issues it."));
        QVERIFY(QFileInfo::exists(MachineCredentialStore::legacyPath(w.root)));
    }

    void reissueForAnOwner() {
        World w;
        SetupResumeRecord r = registeredRecord();
        r.credentialSaved = false;
        w.saveRecord(r);
        QCOMPARE(w.run(), QStringLiteral("Linked to api.example.com."));
        QCOMPARE(w.calls, (QStringList{"memberships bearer-token",
                                       "version https://api.example.com/ bearer-token " + kOrg + " " + kMachine,
                                       "rotate " + kOrg + " " + kMachine + " 3", w.installCall(), "tunnel"}));
        QCOMPARE(w.stored(), kMachine + ".reissued");
        QCOMPARE(w.record()->credentialSaved, true);
    }

    void reissueRefusals_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("calls");
        QTest::newRow("no org recorded") << "noorg"
                                         << "Not linked: this Mac's credential is missing and its setup record names no "
                                            "org \u2014 an owner re-links it in Set up this Mac." << 0;
        QTest::newRow("a mere member") << "member" << "Not linked: this Mac's credential is missing \u2014 the org's owner re-issues it." << 1;
        QTest::newRow("revoked") << "revoked" << "Not linked: this Mac's machine was revoked on api.example.com \u2014 register it again in Set up this Mac." << 2;
        QTest::newRow("stale version") << "409" << "Not linked: the credential changed while it was being re-issued (409); the next sign-in retries." << 3;
        QTest::newRow("401") << "401" << "Not linked: " + kPortal + " did not accept the session (401) \u2014 sign in again." << 2;
        QTest::newRow("memberships fail") << "nomembers" << "Not linked: " + OrgRegistration::http(500, "").message << 1;
        QTest::newRow("answer for another machine") << "othermachine"
                                                    << "Not linked: this Mac is set up as machine " + kMachine +
                                                           "; a credential for another machine was not saved. Its owner "
                                                           "re-issues that machine's credential, or registers this Mac again in Set up this Mac." << 3;
    }
    void reissueRefusals() {
        QFETCH(QString, setup);
        QFETCH(QString, status);
        QFETCH(int, calls);
        World w;
        SetupResumeRecord r = registeredRecord();
        if (setup == QLatin1String("noorg"))
            r.orgId.reset();
        w.saveRecord(r);
        if (setup == QLatin1String("member"))
            w.memberships = QList<OrgRegistration::Membership>{{kOrg, std::nullopt, QStringLiteral("operator")},
                                                               {kOrg2, std::nullopt, QStringLiteral("owner")}};
        if (setup == QLatin1String("revoked"))
            w.state = CredentialState{2, true};
        if (setup == QLatin1String("409"))
            w.rotated = LinkError::http(409);
        if (setup == QLatin1String("401"))
            w.state = LinkError::http(401);
        if (setup == QLatin1String("nomembers"))
            w.memberships = OrgRegistration::http(500, "");
        if (setup == QLatin1String("othermachine"))
            w.rotated = kOrg2 + ".x";
        QCOMPARE(w.run(), status);
        QCOMPARE(w.calls.size(), calls);
        QCOMPARE(w.stored(), std::nullopt);
    }

    // The wizard stores a credential while the re-issue waits: the pass stops
    // without a word and one more pass links with that credential.
    void reissueFindsTheDiskChanged() {
        World w;
        w.saveRecord(registeredRecord());
        Latch latch;
        w.membershipLatch = &latch;
        w.loaded = true;
        MachineLinkBootstrap flow;
        auto running = flow.run(w.ports());
        QVERIFY(flow.running());
        // A second sign-in meanwhile starts nothing.
        auto second = flow.run(w.ports());
        QVERIFY(second.isReady());
        w.storeCredential(kMachine + ".pasted");
        latch.release();
        test::await(std::move(running));
        QCOMPARE(w.passes, 2);
        QCOMPARE(flow.status(), QStringLiteral("Linked to api.example.com."));
        QVERIFY(!w.calls.join('|').contains(QStringLiteral("version")));
        QCOMPARE(w.stored(), kMachine + ".pasted");
        QVERIFY(!flow.running());
    }

    void registrationByMembership_data() {
        QTest::addColumn<QList<OrgRegistration::Membership>>("memberships");
        QTest::addColumn<QString>("status");
        const OrgRegistration::Membership own{kOrg, QStringLiteral("Harbor"), QStringLiteral("owner")};
        const OrgRegistration::Membership own2{kOrg2, std::nullopt, QStringLiteral("owner")};
        const OrgRegistration::Membership op{kOrg2, std::nullopt, QStringLiteral("operator")};
        QTest::newRow("sole owner") << QList<OrgRegistration::Membership>{op, own} << "Linked to api.example.com.";
        QTest::newRow("operator only") << QList<OrgRegistration::Membership>{op}
                                       << "Not linked: only an org owner can register this Mac \u2014 your owner issues its credential.";
        QTest::newRow("owner of two") << QList<OrgRegistration::Membership>{own, own2}
                                      << "Not linked: you own 2 organizations \u2014 choose one in Set up this Mac.";
    }
    void registrationByMembership() {
        QFETCH(QList<OrgRegistration::Membership>, memberships);
        QFETCH(QString, status);
        World w;
        w.memberships = memberships;
        QCOMPARE(w.run(), status);
        if (status.startsWith(QStringLiteral("Linked"))) {
            QCOMPARE(w.calls, (QStringList{"memberships bearer-token",
                                           "register https://api.example.com/ bearer-token " + kOrg + " studio-mac",
                                           w.installCall(), "tunnel"}));
            QCOMPARE(w.stored(), kMachine + ".minted");
            QCOMPARE(w.record()->orgName, QStringLiteral("Harbor"));
            QCOMPARE(w.record()->credentialSaved, true);
        } else {
            QCOMPARE(w.calls.size(), 1);
            QVERIFY(!w.record());
        }
    }

    void membershipsUnreadableWhileRegistering() {
        World w;
        w.memberships = OrgRegistration::transport(QStringLiteral("timed out"));
        QCOMPARE(w.run(), QStringLiteral("Not linked: could not read your organizations: Could not reach the portal: timed out"));
    }

    // An uncertain failure leaves the registration unfinished; every later
    // pass refuses to register again and says why.
    void uncertainRegistrationIsNeverRepeated() {
        World w;
        w.registration = OrgRegistration::http(500, "");
        QCOMPARE(w.run(), QStringLiteral("Not linked: The portal refused the request (HTTP 500)."));
        QVERIFY(w.record()->isUnfinished());
        w.calls.clear();
        QCOMPARE(w.run(), "Not linked: " + LinkError::alreadyRegistered(LinkError::Existing::unfinished).message);
        QVERIFY(w.calls.isEmpty());

        // While the wizard registers, the pass says that instead.
        MachineLinkBootstrap::registering = true;
        const QString busy = w.run();
        MachineLinkBootstrap::registering = false;
        QCOMPARE(busy, QStringLiteral("Not linked: this Mac is already being registered \u2014 wait for that to finish."));

        // With a credential stored meanwhile the pass links and notes the leftover.
        w.storeCredential(kMachine + ".pasted");
        w.loaded = true;
        QCOMPARE(w.run(), "Linked to api.example.com. A registration from this Mac did not finish and its outcome is "
                          "unknown: check the machines on " + kPortal + " for one this Mac does not use.");
    }

    void definiteRefusalForgetsTheIntent() {
        World w;
        w.registration = OrgRegistration::http(403, "not an owner");
        QCOMPARE(w.run(), "Not linked: " + OrgRegistration::http(403, "").message);
        QVERIFY(!QFileInfo::exists(SetupResume::path(w.root)));
    }

    void mintedButNotStored() {
        World w;
        w.registration = OrgRegistration::Registration{kMachine, kOrg, QString(), kOrg2 + ".other"};
        QCOMPARE(w.run(), "Registered, but the credential could not be stored: " + LinkError::otherMachine(kMachine).message);
        QCOMPARE(w.record()->machineId, kMachine);
        QCOMPARE(w.record()->credentialSaved, false);
    }

    // The tunnel's host lands in the portal host list, announced to the
    // views of the portal's gate; a failure is a note.
    void portalHostNote() {
        World w;
        w.storeCredential(kMachine + ".s");
        w.loaded = true;
        SetupResumeRecord r = registeredRecord();
        r.tunnelHostname = QStringLiteral("abc.tunnel.example.net");
        w.saveRecord(r);
        put(OwnerBootstrap::secretsPath(w.root), R"({"portal_host":"old.example.net"})");
        QSignalSpy changes(&OwnerSetupChanges::shared(), &OwnerSetupChanges::changed);
        QCOMPARE(w.run(), QStringLiteral("Linked to api.example.com."));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(QJsonDocument::fromJson([&] {
                     QFile f(OwnerBootstrap::secretsPath(w.root));
                     f.open(QIODevice::ReadOnly);
                     return f.readAll();
                 }()).object().value("portal_host").toString(),
                 QStringLiteral("abc.tunnel.example.net,old.example.net"));

        put(OwnerBootstrap::secretsPath(w.root), "[]");
        QCOMPARE(w.run(), "Linked to api.example.com. Portal host not recorded: " +
                              OwnerBootstrap::PortalHostError::unreadableConfig().message);
    }

    void hostlessBaseIsNamedWhole() {
        World w;
        w.storeCredential(kMachine + ".s");
        w.loaded = true;
        w.base = QUrl(QStringLiteral("file:///srv/api"));
        QCOMPARE(w.run(), QStringLiteral("Linked to file:///srv/api."));
    }

    void commandPattern_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("command");
        QTest::newRow("backtick") << "run `x`" << true;
        QTest::newRow("subshell") << "a$(b)" << true;
        QTest::newRow("lone dollar") << "cost $ 5" << true;
        QTest::newRow("dollar sign in a word") << "US$5" << false;
        QTest::newRow("pipe to bash") << "curl x |bash" << true;
        QTest::newRow("option after a space") << "try --force" << true;
        QTest::newRow("short option at start") << "-v is needed" << true;
        QTest::newRow("hyphen inside a word") << "re-run it" << false;
        QTest::newRow("sudo") << "then sudo reboot" << true;
        QTest::newRow("pip3") << "pip3 install x" << true;
        QTest::newRow("word without blank after") << "brew." << false;
        QTest::newRow("uninstall.sh") << "see uninstall.sh" << true;
        QTest::newRow("plists.sh") << "plists.sh failed" << true;
        QTest::newRow("/bin/zsh") << "/bin/zsh: bad" << true;
        QTest::newRow("option after a no-break space") << QStringLiteral("try\u00a0--force") << true;
        QTest::newRow("plain sentence") << "Linked to api.example.com." << false;
        QTest::newRow("em dash") << QStringLiteral("missing \u2014 the owner re-issues it.") << false;
    }
    void commandPattern() {
        QFETCH(QString, text);
        QFETCH(bool, command);
        QCOMPARE(MachineLinkBootstrap::looksLikeCommand(text), command);
    }

    void parseCredentialState_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("version"); // 0: refused
        QTest::addColumn<bool>("revoked");
        const QByteArray id = kMachine.toUtf8();
        QTest::newRow("plain") << QByteArray(R"({"machineId":")" + id + R"(","credentialVersion":3,"revoked":false})") << qint64(3) << false;
        QTest::newRow("other case, revoked") << QByteArray(R"({"machineId":")" + id.toUpper() + R"(","credentialVersion":1,"revoked":true})") << qint64(1) << true;
        QTest::newRow("version 0") << QByteArray(R"({"machineId":")" + id + R"(","credentialVersion":0,"revoked":false})") << qint64(0) << false;
        QTest::newRow("version 3.5") << QByteArray(R"({"machineId":")" + id + R"(","credentialVersion":3.5,"revoked":false})") << qint64(0) << false;
        QTest::newRow("version as text") << QByteArray(R"({"machineId":")" + id + R"(","credentialVersion":"3","revoked":false})") << qint64(0) << false;
        QTest::newRow("revoked missing") << QByteArray(R"({"machineId":")" + id + R"(","credentialVersion":3})") << qint64(0) << false;
        QTest::newRow("another machine") << QByteArray(R"({"machineId":")" + kOrg.toUtf8() + R"(","credentialVersion":3,"revoked":false})") << qint64(0) << false;
        QTest::newRow("not JSON") << QByteArray("ok") << qint64(0) << false;
    }
    void parseCredentialState() {
        QFETCH(QByteArray, body);
        QFETCH(qint64, version);
        QFETCH(bool, revoked);
        const auto parsed = MachineLinkBootstrap::parseCredentialState(body, kMachine);
        if (version == 0) {
            QCOMPARE(parsed.message(), QStringLiteral("the control plane's answer could not be read (no credentialVersion/"
                                                      "revoked for this machine); nothing was stored."));
            return;
        }
        QCOMPARE(*parsed, (CredentialState{version, revoked}));
    }

    void parseRotation_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("credential"); // empty: refused
        const QByteArray id = kMachine.toUtf8();
        QTest::newRow("as received") << QByteArray(R"({"machineId":")" + id + R"(","credential":")" + id.toUpper() + R"(.s\n"})")
                                     << kMachine.toUpper() + ".s\n";
        QTest::newRow("another machine's credential") << QByteArray(R"({"machineId":")" + id + R"(","credential":")" + kOrg.toUtf8() + R"(.s"})") << "";
        QTest::newRow("answer for another machine") << QByteArray(R"({"machineId":")" + kOrg.toUtf8() + R"(","credential":")" + id + R"(.s"})") << "";
        QTest::newRow("no credential") << QByteArray(R"({"machineId":")" + id + R"("})") << "";
    }
    void parseRotation() {
        QFETCH(QByteArray, body);
        QFETCH(QString, credential);
        const auto parsed = MachineLinkBootstrap::parseRotation(body, kMachine);
        if (credential.isEmpty())
            QCOMPARE(parsed.message(), QStringLiteral("the control plane's answer could not be read (no credential for "
                                                      "this machine); nothing was stored."));
        else
            QCOMPARE(*parsed, credential);
    }

    // The endpoint keeps the base's path, encodes the ids fully and counts
    // only 200 as an answer.
    void credentialEndpointRequests() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        CurlTransfers net{"test-transfers"};
        const QUrl base(QStringLiteral("http://127.0.0.1:") + QString::number(server.port()) + QStringLiteral("/cp/"));
        server.setDefault("/cp/api/machine/credential",
                          FakeHttpReply::json(200, QJsonObject{{"machineId", "a+b%c"}, {"credentialVersion", 4},
                                                               {"revoked", false}}));
        const auto state = test::await(MachineLinkBootstrap::fetchCredentialState(base, "tok", "o+1", "a+b%c", net));
        QVERIFY2(state.ok(), qPrintable(state.message()));
        QCOMPARE(state->version, 4);
        const auto &get = server.requests().last();
        QCOMPARE(get.method, QByteArray("GET"));
        QCOMPARE(get.query, QStringLiteral("orgId=o%2B1&machineId=a%2Bb%25c"));
        QCOMPARE(get.header("authorization"), QByteArray("Bearer tok"));

        server.setDefault("/cp/api/machine/credential",
                          FakeHttpReply::json(200, QJsonObject{{"machineId", kMachine}, {"credential", kMachine + ".n"}}));
        const auto rotated = test::await(MachineLinkBootstrap::rotateCredential(base, "tok", kOrg, kMachine, 4, net));
        QCOMPARE(*rotated, kMachine + ".n");
        const auto &post = server.requests().last();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.header("content-type"), QByteArray("application/json"));
        QCOMPARE(QJsonDocument::fromJson(post.body).object(),
                 (QJsonObject{{"orgId", kOrg}, {"machineId", kMachine}, {"expectedCredentialVersion", 4}, {"overlapSeconds", 0}}));

        for (const int status : {201, 409}) {
            server.setDefault("/cp/api/machine/credential", FakeHttpReply::json(status, QJsonObject{}));
            const auto refused = test::await(MachineLinkBootstrap::rotateCredential(base, "tok", kOrg, kMachine, 4, net));
            QCOMPARE(refused.error(), LinkError::http(status));
        }
        server.close();
        const auto unreachable = test::await(MachineLinkBootstrap::fetchCredentialState(base, "tok", kOrg, kMachine, net));
        QCOMPARE(LinkError::kindOf(unreachable.error()), LinkError::Kind::transport);
    }
};

QTEST_GUILESS_MAIN(MachineLinkBootstrapTest)
#include "MachineLinkBootstrapTest.moc"

