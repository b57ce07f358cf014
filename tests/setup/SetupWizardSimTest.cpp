/*
 * Runs the wizard's machine registration against a simulated portal in a process of its own:
 * registering, pasting a credential, checking a stored one, and the ways each can be refused. A
 * Wizard joins a temporary support root to a model; the tests drive the model and compare its
 * notes with the files left on disk and with the number of machines the portal holds. The portal
 * lives as long as the test class, so machines pile up and counts are compared with one taken
 * earlier in the same test. Between tests the injected faults are cleared and the static
 * registering flag must be down.
 */
#include "platform/CurlTransfers.h"
#include "portalsim/PortalSimProcess.h"
#include "portalsim/SimSignIn.h"

#include "farmservice/FarmDaemon.h"
#include "machinelink/MachineCredentialStore.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/SetupResume.h"
#include "platform/ExtraCaCertificates.h"
#include "publishing/TovrelAccount.h"
#include "setup/SetupWizardModel.h"
#include "setup/SetupWizardView.h"
#include "design/ElidingLabel.h"
#include "farm/FarmClient.h"

#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Files.h"
#include "support/Latch.h"
#include "support/LayoutCheck.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tovrel;
using tovrel::test::LogCapture;
using K = WizardPhrase::Kind;
using R = WizardPhrase::Refusal;
using RK = WizardPhrase::Refusal::Kind;

namespace {

// The id under which the simulator knows Harbor Farm; ownerRegisters finds it among ada's
// memberships.
const QString harbor = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");

// One machine's support root and a wizard over it, signed in as `user`.
struct Wizard {
    // Members are destroyed in reverse order: first the model, then the session and the daemon it
    // has plain pointers into, and the folder last.
    QTemporaryDir dir;
    std::unique_ptr<FarmDaemon> daemon;
    std::unique_ptr<test::SimSession> session;
    std::shared_ptr<SetupWizardModel> model;

    // The client's address is taken while signedIn still owns the session, and only then is the
    // session moved into the member. Moving the unique_ptr leaves the session where it is, so the
    // pointer given to the model stays valid.
    Wizard(std::unique_ptr<test::SimSession> signedIn, Transfers &net)
        : Wizard(signedIn->client.get(), net) {
        session = std::move(signedIn);
    }
    // publish is not owned here. A test that brings its own client has to declare it before the
    // Wizard so that it outlives the model.
    Wizard(PublishClient *publish, Transfers &net) {
        FarmPlaces places;
        places.supportRoot = dir.path();
        places.home = dir.path();
        // Nothing in these tests creates this file, so the daemon finds no agent installed for
        // this root.
        places.agentFile = dir.path() + QStringLiteral("/no-agent");
        daemon = std::make_unique<FarmDaemon>(places);
        SetupWizardPorts ports;
        ports.daemon = daemon.get();
        ports.hostName = QStringLiteral("sim-host");
        ports.home = dir.path();
        // Called when the backend is needed and not here, so it follows the environment as it is
        // then. longNamesKeepToTheColumn changes those variables before it builds its wizard.
        ports.backend = [] { return OwnerBootstrap::PortalConfig{TovrelAccount::backendURL(), TovrelAccount::backendAnonKey()}; };
        ports.publish = publish;
        ports.network = &net;
        model = SetupWizardModel::make(ports);
    }
    QString root() const { return dir.path(); }
    // Folds a failed load and a missing record into the same nullopt. A test that needs to tell
    // them apart asks the model instead.
    std::optional<SetupResumeRecord> record() const {
        const auto r = SetupResume::load(root());
        return r ? *r : std::nullopt;
    }
    // Reads the file and not the model, so a test sees what was really stored. Here too an error
    // and an absent credential look alike.
    std::optional<QString> credential() const {
        const auto r = MachineCredentialStore::readStored(root());
        return r ? *r : std::nullopt;
    }
    // An empty name makes the model use the host name, so the record says "sim-host". A name of
    // spaces is another case and is refused with 400. The name is set first, because a press takes
    // it as it stands at that moment.
    void registerWith(const QString &name = {}) {
        model->setMachineName(name);
        test::await(model->registerMachine(harbor, QStringLiteral("Harbor Farm")));
    }
};

// A secret store whose reads wait, while `hold` is set, until the test
// releases them: asking for the session then takes a while.
struct HeldStore : SecretStore {
    MemorySecretStore items;
    bool hold = false;
    test::Latch latch;

    QCoro::Task<Result<std::optional<QByteArray>>> read(QString service, QString account) override {
        // hold is looked at only when a read begins. Setting it to false lets later reads pass,
        // but one that already waits needs latch.release().
        if (hold)
            co_await latch.wait();
        QCoro::Task<Result<std::optional<QByteArray>>> reading = items.read(std::move(service), std::move(account));
        co_return co_await reading;
    }
    // Writes and removals are not held, so a sign-in can store its session whatever hold says.
    QCoro::Task<Status> write(QString service, QString account, QByteArray data) override {
        return items.write(std::move(service), std::move(account), std::move(data));
    }
    QCoro::Task<Status> remove(QString service, QString account) override {
        return items.remove(std::move(service), std::move(account));
    }
};

} // namespace

// Stage 4 against the simulated control plane and backend: ada owns Harbor
// Farm, ben is an operator there.
class SetupWizardSimTest : public QObject {
    Q_OBJECT
    QProcess sim;
    QString base;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    const QString anonKey = QStringLiteral("portalsim-anon-key");
    // Needs net and base declared above it. base is empty when this is built and receives the
    // simulator's address in initTestCase.
    test::PortalSimControl control{net, base};

    // Each call signs in anew and starts from an empty support root, while the machines on the
    // portal stay as earlier tests left them.
    std::unique_ptr<Wizard> wizard(const QString &user) {
        return std::make_unique<Wizard>(test::signIn(control, transfers, base, anonKey, user), transfers);
    }
    // Asks the simulator directly instead of going through the model, so it shows what really
    // reached the portal. A reply without the array would count as 0.
    int machineCount() { return control.get(QStringLiteral("/_sim/machines")).value("machines").toArray().size(); }

private Q_SLOTS:
    void initTestCase() {
        ::umask(022);
        QString ca;
        START_PORTALSIM(sim, base, ca);
        // These can only be set once START_PORTALSIM has filled base. The model gets its backend
        // address from them.
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        qputenv("KESTRELGROVE_SUPABASE_URL", base.toUtf8());
        qputenv("KESTRELGROVE_SUPABASE_ANON_KEY", anonKey.toUtf8());
        QVERIFY(ExtraCaCertificates::trust(ca));
    }
    void cleanupTestCase() {
        sim.kill();
        sim.waitForFinished();
    }
    // Runs after each test and each table row, failed ones included, so a fault cannot spill into
    // the next. A registering flag left up would make a later paste refuse as busy.
    void cleanup() {
        control.clearFaults();
        QVERIFY(!MachineLinkBootstrap::registering);
    }

    // An owner registers: the credential is stored owner-only and shown once,
    // the strip says so, the button is off, the check finds the machine; the
    // explicit switch mints a second machine whose credential replaces the first.
    void ownerRegisters() {
        auto w = wizard(QStringLiteral("ada@harbor.example"));
        // Fetched at the start so that the log can be searched for it at the end.
        const std::optional<QString> bearer = QCoro::waitFor(w->session->client->accessToken());
        QVERIFY(bearer);
        const int before = machineCount();
        LogCapture capture;
        test::await(w->model->appear());
        QCOMPARE(w->model->memberships(),
                 (QList<OrgRegistration::Membership>{{harbor, QStringLiteral("Harbor Farm"), QStringLiteral("owner")}}));
        // appear() has read the disk as well; tests that leave it out call
        // refreshRegistrationResume themselves.
        QCOMPARE(w->model->registrationResume()->kind, SetupResume::RegistrationResume::Kind::fresh);

        w->registerWith();
        QCOMPARE(w->model->registrationNote(), WizardPhrase::of(K::registered));
        QVERIFY(!w->model->registering());
        const std::optional<QString> credential = w->credential();
        QVERIFY(credential);
        // The sheet shows the very credential that was written, so what the owner copies is what
        // the machine uses.
        QCOMPARE(w->model->issuedCredential(), credential);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(MachineCredentialStore::path(w->root())).constData(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: 0600 is read and write for
        // the owner and nothing for group or others.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const SetupResumeRecord record = *w->record();
        QCOMPARE(record.credentialSaved, true);
        QCOMPARE(record.machineName, QStringLiteral("sim-host"));
        QCOMPARE(record.machineId, MachineCredentialStore::machineId(*credential));
        QCOMPARE(w->model->stripRows().at(2),
                 (SetupWizardModel::StripRow{"Machine registered", true, QStringLiteral("into Harbor Farm")}));
        QVERIFY(w->model->registrationBlocked());
        QCOMPARE(machineCount(), before + 1);

        test::await(w->model->verifyStoredRegistration());
        QVERIFY(w->model->verifiedMachine());
        QCOMPARE(w->model->verifiedMachine()->id, *record.machineId);
        // A successful check is told by verifiedMachine alone; the note stays empty unless there
        // is something to explain.
        QCOMPARE(w->model->verificationNote(), std::nullopt);

        // A second press while blocked refuses without sending.
        w->registerWith();
        QCOMPARE(w->model->registrationNote(), WizardPhrase::refusing(K::notRegistered, R::of(RK::alreadyRegistered)));
        QCOMPARE(machineCount(), before + 1);

        w->model->toggleAnotherMachine();
        w->registerWith(QStringLiteral("Second Mac"));
        QCOMPARE(w->model->registrationNote(), WizardPhrase::of(K::registered));
        // The switch is used up by the registration it allowed, so another press would be blocked
        // again.
        QVERIFY(!w->model->allowAnotherMachine());
        const std::optional<QString> second = w->credential();
        QVERIFY(second && *second != *credential);
        // The record follows the new credential. Had it kept the first machine's id, record and
        // credential file would name different machines.
        QCOMPARE(w->record()->machineId, MachineCredentialStore::machineId(*second));
        QCOMPARE(w->record()->machineName, QStringLiteral("Second Mac"));
        QCOMPARE(machineCount(), before + 2);

        // Neither the session's token nor a credential's secret reached the log.
        for (const QString &line : std::as_const(LogCapture::lines)) {
            QVERIFY2(!line.contains(*bearer), qPrintable(line));
            // section('.', 1) is all that follows the first dot, the secret. The id in front of it
            // is not searched for.
            QVERIFY2(!line.contains(credential->section('.', 1)), qPrintable(line));
            QVERIFY2(!line.contains(second->section('.', 1)), qPrintable(line));
        }
    }

    // The press is what counts: a name typed and the switch flipped while
    // the session is still being read change nothing of the registration.
    void aPressRegistersWhatItWasMadeWith() {
        // Store and browser come before the client that uses them, and the client before the
        // wizard, so that each outlives what depends on it.
        HeldStore store;
        ScriptedWebAuthSession browser;
        const std::unique_ptr<PublishClient> client =
            test::signedInClient(control, transfers, base, anonKey, QStringLiteral("ada@harbor.example"), store, browser);
        Wizard w(client.get(), transfers);
        // A first registration, with nothing held, creates the block that the switch lifts below.
        w.registerWith();
        QVERIFY(w.model->registrationBlocked());
        const int before = machineCount();

        w.model->toggleAnotherMachine();
        w.model->setMachineName(QStringLiteral("Second Mac"));
        store.hold = true;
        // Runs as far as the held read and returns with the task unfinished. By then it must have
        // taken the name "Second Mac" and the switch as on.
        auto pressing = w.model->registerMachine(harbor, QStringLiteral("Harbor Farm"));
        w.model->setMachineName(QStringLiteral("Renamed meanwhile"));
        // Turns the switch off again. If the press looked at it after the wait, the registration
        // would be refused as already registered.
        w.model->toggleAnotherMachine();
        // Lets later reads through at once; the release in the next line wakes the one that is
        // waiting.
        store.hold = false;
        store.latch.release();
        test::await(std::move(pressing));
        QCOMPARE(w.model->registrationNote(), WizardPhrase::of(K::registered));
        // Neither the host name nor "Renamed meanwhile": the record has the name from the moment
        // of the press.
        QCOMPARE(w.record()->machineName, QStringLiteral("Second Mac"));
        QCOMPARE(machineCount(), before + 1);
        QVERIFY(!w.model->allowAnotherMachine());
    }

    // A switch turned on while a first registration asks for its session is
    // not this registration's: it is left on.
    void aSwitchTurnedOnMeanwhileStaysOn() {
        HeldStore store;
        ScriptedWebAuthSession browser;
        const std::unique_ptr<PublishClient> client =
            test::signedInClient(control, transfers, base, anonKey, QStringLiteral("ada@harbor.example"), store, browser);
        Wizard w(client.get(), transfers);
        // Makes sure the press below starts with the switch off.
        QVERIFY(!w.model->allowAnotherMachine());
        store.hold = true;
        auto pressing = w.model->registerMachine(harbor, QStringLiteral("Harbor Farm"));
        w.model->toggleAnotherMachine();
        store.hold = false;
        store.latch.release();
        test::await(std::move(pressing));
        QCOMPARE(w.model->registrationNote(), WizardPhrase::of(K::registered));
        // This registration did not need the switch and so must not use it up, unlike the second
        // one in ownerRegisters.
        QVERIFY(w.model->allowAnotherMachine());
    }

    // What a refused or lost registration leaves on disk and on the card.
    void refusedRegistrations_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("name");
        QTest::addColumn<R>("refusal");
        QTest::addColumn<bool>("intentKept");
        // A 500 does not say whether the portal got as far as making a machine, so the record of
        // the attempt stays and keeps the button off.
        QTest::newRow("500 keeps the intent") << QByteArray(R"({"path":"/api/machine/register","status":500})") << QString()
                                              << R::httpStatus(500) << true;
        // A 403 is a clear no, so the record is removed and the button is free again. It also gets
        // a reason of its own instead of the bare status.
        QTest::newRow("403 takes it back") << QByteArray(R"({"path":"/api/machine/register","status":403})") << QString()
                                           << R::of(RK::ownerOnly) << false;
        // No fault is set in this row, yet the refusal carries status 400. Three spaces are not
        // the empty name that falls back on the host name.
        QTest::newRow("blank name refused before sending") << QByteArray() << QStringLiteral("   ") << R::httpStatus(400)
                                                           << false;
    }
    void refusedRegistrations() {
        QFETCH(QByteArray, fault);
        QFETCH(QString, name);
        QFETCH(R, refusal);
        QFETCH(bool, intentKept);
        // Set before the sign-in, which still works because the fault names only the register
        // path.
        if (!fault.isEmpty())
            control.fault(fault);
        auto w = wizard(QStringLiteral("ada@harbor.example"));
        w->model->refreshRegistrationResume();
        const int before = machineCount();
        w->registerWith(name);
        QCOMPARE(w->model->registrationNote(), WizardPhrase::refusing(K::notRegistered, refusal));
        QCOMPARE(w->model->issuedCredential(), std::nullopt);
        QVERIFY(!w->credential());
        // The count stays put for the 500 as well: the injected fault answers instead of
        // registering.
        QCOMPARE(machineCount(), before);
        if (intentKept) {
            // The record as it was written before the request: the organisation, a false flag and
            // no machine id. SetupWizardModelTest calls this state "unfinished".
            const SetupResumeRecord record = *w->record();
            QCOMPARE(record.orgId, harbor);
            QCOMPARE(record.credentialSaved, false);
            QCOMPARE(record.machineId, std::nullopt);
            QCOMPARE(w->model->stripRows().at(2).detail, QStringLiteral("unknown machine"));
            QVERIFY(w->model->registrationBlocked());
        } else {
            QCOMPARE(w->record(), std::nullopt);
            QVERIFY(!w->model->registrationBlocked());
        }
    }

    // An operator pastes what their owner minted; the paste refuses while a
    // registration holds the flag and when the file changed behind the sheet.
    void operatorPastes() {
        auto owner = wizard(QStringLiteral("ada@harbor.example"));
        // Switched on before the press, so the owner's registration does not depend on what the
        // button's block says.
        owner->model->toggleAnotherMachine();
        owner->registerWith(QStringLiteral("Ben's Mac"));
        const QString minted = *owner->credential();

        auto w = wizard(QStringLiteral("ben@harbor.example"));
        test::await(w->model->appear());
        QCOMPARE(w->model->memberships()->at(0).role, QStringLiteral("operator"));
        test::await(w->model->verifyStoredRegistration());
        // Nothing is stored on this root yet, so the check has no machine to ask about and says
        // so.
        QCOMPARE(w->model->verificationNote(), WizardPhrase::of(K::nothingToVerify));

        w->model->setMachineCredential(QStringLiteral("not a credential"));
        QVERIFY(!w->model->pasteEnabled());
        // White space around a pasted credential does not matter: the file gets it trimmed, while
        // the field keeps the text as pasted.
        w->model->setMachineCredential(QStringLiteral("  ") + minted + QStringLiteral("\n"));
        QVERIFY(w->model->pasteEnabled());

        // Raised by hand to act as a registration under way. The flag is static and so counts for
        // each wizard in this process. saveMachineCredential finishes before it returns, so the
        // flag can be lowered right after it.
        MachineLinkBootstrap::registering = true;
        w->model->saveMachineCredential();
        MachineLinkBootstrap::registering = false;
        QCOMPARE(w->model->machineMessage(), WizardPhrase::refusing(K::notSaved, R::of(RK::busy)));
        QVERIFY(!w->credential());

        LogCapture capture;
        w->model->saveMachineCredential();
        QCOMPARE(w->model->machineMessage(), WizardPhrase::of(K::saved));
        QCOMPARE(w->credential(), minted);
        QCOMPARE(w->model->machineCredential(), QStringLiteral("  ") + minted + QStringLiteral("\n"));
        // Pasting writes a resume record too, so the strip does not take the credential for one
        // without a record.
        QCOMPARE(w->record()->credentialSaved, true);
        for (const QString &line : std::as_const(LogCapture::lines))
            QVERIFY2(!line.contains(minted.section('.', 1)), qPrintable(line));

        // The operator's session sees the machine of their organisation.
        test::await(w->model->verifyStoredRegistration());
        // The same call found nothing to verify before the paste; now it reads the new credential
        // and looks its machine up.
        QVERIFY(w->model->verifiedMachine());

        // Changed behind the sheet's back.
        test::put(MachineCredentialStore::path(w->root()), "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.other");
        // The file now holds another credential than the one the model knows of. Saving refuses,
        // because writing would destroy something the sheet has not shown.
        w->model->saveMachineCredential();
        QCOMPARE(w->model->machineMessage(), WizardPhrase::refusing(K::notSaved, R::of(RK::changedUnderfoot)));
        QVERIFY(LogCapture::lines.last().contains(QLatin1String("Set up this Mac, pasted credential not saved: ")));
    }

    // The control plane minted a machine, then the disk refused: the
    // credential is shown once and the card says what was and was not kept.
    void diskFailsAfterMinting_data() {
        // The name of the file, directly below the support root, whose place a folder will take.
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<WizardPhrase>("note");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("logLine");
        // Credential and record are separate files, so the credential is kept although the record
        // is not.
        QTest::newRow("record cannot be written") << "setup-state.json" << WizardPhrase::of(K::registeredUnrecorded) << true
                                                  << "Set up this Mac, resume record not written: ";
        QTest::newRow("credential cannot be written") << ".machine-credential" << WizardPhrase::of(K::registeredNotStored)
                                                      << false << "Set up this Mac, credential not stored: ";
    }
    void diskFailsAfterMinting() {
        QFETCH(QString, blocked);
        QFETCH(WizardPhrase, note);
        QFETCH(bool, stored);
        QFETCH(QString, logLine);
        auto w = wizard(QStringLiteral("ada@harbor.example"));
        // The part before the dot doubles as the machine id in the reply, and the part after it is
        // easy to search the log for.
        const QString minted = QStringLiteral("7d6c5b4a-3f2e-4d1c-9b8a-0f1e2d3c4b5a.m1nted-secret");
        // The handler of this server runs between the request and its answer. That is the moment
        // needed here: the attempt has been recorded, but the result has not been saved.
        test::FakeHttpServer api;
        QVERIFY(api.listen());
        const QString root = w->root();
        // The captures are copies, since api is declared before root and outlives it.
        api.setHandler([root, blocked, minted](const test::FakeHttpRequest &) -> std::optional<test::FakeHttpReply> {
            // While the request is out, a folder takes the file's place.
            QFile::remove(root + QLatin1Char('/') + blocked);
            // A folder with the file's name makes the later write fail. The file has to be removed
            // first, because mkpath cannot create a folder where a file stands.
            QDir().mkpath(root + QLatin1Char('/') + blocked);
            return test::FakeHttpReply::json(201, QJsonObject{{"machineId", minted.section('.', 0, 0)}, {"orgId", harbor},
                                                              {"credential", minted}});
        });
        // Done after the sign-in, which needed the simulator; from here the client's API calls go
        // to the fake server.
        w->session->client->configureAPI(api.baseUrl().toString());
        w->model->refreshRegistrationResume();
        LogCapture capture;
        w->registerWith();
        // Sent once: a disk failure after the answer must not lead to a second request, which
        // could mint another machine.
        QCOMPARE(api.count(QStringLiteral("/api/machine/register")), 1);
        QCOMPARE(w->model->registrationNote(), note);
        // Shown in both cases. Where the credential file could not be written, this is the only
        // copy left on this machine.
        QCOMPARE(w->model->issuedCredential(), minted);
        QCOMPARE(w->credential(), stored ? std::optional<QString>(minted) : std::nullopt);
        QVERIFY(!MachineLinkBootstrap::registering);
        // Every captured line is searched for the secret, but the expected message needs to turn
        // up in only one of them.
        bool found = false;
        for (const QString &line : std::as_const(LogCapture::lines)) {
            QVERIFY2(!line.contains(QLatin1String("m1nted-secret")), qPrintable(line));
            found = found || line.contains(logLine);
        }
        QVERIFY(found);
        // The record still names the machine and says that its credential was not saved, so the
        // strip can tell the user which machine is left without one.
        if (!stored) {
            QCOMPARE(w->record()->machineId, minted.section('.', 0, 0));
            QCOMPARE(w->record()->credentialSaved, false);
        }
    }

    // An unreadable record refuses even with the switch on, before sending.
    void unreadableRecordRefuses() {
        auto w = wizard(QStringLiteral("ada@harbor.example"));
        test::put(w->root() + QStringLiteral("/setup-state.json"), "{");
        w->model->refreshRegistrationResume();
        QCOMPARE(w->model->stripRows().at(2).title, QStringLiteral("Resume record unreadable"));
        QVERIFY(w->model->registrationBlocked());
        // The switch would lift the block, so the refusal below has to come from the press itself,
        // which cannot read the record.
        w->model->toggleAnotherMachine();
        const int before = machineCount();
        w->registerWith();
        QCOMPARE(w->model->registrationNote(), WizardPhrase::refusing(K::notRegistered, R::of(RK::disk)));
        QCOMPARE(machineCount(), before);
        // A refused press uses up the switch as well; trying again means turning it on anew.
        QVERIFY(!w->model->allowAnotherMachine());
    }

    // A credential of a machine this account cannot see.
    void verifyFindsNothing() {
        auto w = wizard(QStringLiteral("ada@harbor.example"));
        // Well formed, but with an id that the portal does not show to this account. No record is
        // written beside it, so the resume state is storedUnrecorded.
        test::put(MachineCredentialStore::path(w->root()), "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.unseen");
        w->model->refreshRegistrationResume();
        QCOMPARE(w->model->registrationResume()->kind, SetupResume::RegistrationResume::Kind::storedUnrecorded);
        test::await(w->model->verifyStoredRegistration());
        // Looking up a machine and not finding it is a different answer from having nothing to
        // verify.
        QCOMPARE(w->model->verificationNote(), WizardPhrase::of(K::verifiedGone));
        QCOMPARE(w->model->verifiedMachine(), std::nullopt);
    }

    // Names from the control plane as long as real ones, and one word at
    // that: the organisation's name ends in "…" with the whole name on
    // hover, the registered machine's name wraps anywhere, and the wizard's
    // column (with the WebDriverAgent sheet it holds) keeps to the wizard,
    // so none of its paragraphs is cut at the right edge.
    void longNamesKeepToTheColumn() {
        QProcess longSim;
        QString longBase;
        QString longCa;
        // A second simulator beside the class's own, since long names are an option given at its
        // start. Port 0 lets the system choose a free port, so the two cannot clash.
        START_PORTALSIM_WITH(longSim, (QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--long-names")}),
                             longBase, longCa);
        QVERIFY(ExtraCaCertificates::trust(longCa));
        // The wizard finds its backend through the environment: this
        // simulator's, for this test only.
        const auto useBackend = [](const QString &at) {
            qputenv("TOVREL_PORTAL_BASE", at.toUtf8());
            qputenv("KESTRELGROVE_SUPABASE_URL", at.toUtf8());
        };
        useBackend(longBase);
        // Runs on each way out, including the early return of a failed check, so later tests find
        // the first simulator's address again. It is declared before the wizard and the view, so
        // those are gone before the simulator is killed.
        const auto restore = qScopeGuard([&] {
            useBackend(base);
            longSim.kill();
            longSim.waitForFinished();
        });
        test::PortalSimControl longControl{net, longBase};
        Wizard w(test::signIn(longControl, transfers, longBase, anonKey, QStringLiteral("ada@harbor.example")), transfers);
        FarmClient farm(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        SetupWizardView view(w.model, SetupWizardContext{&farm, w.session->client.get(), nullptr, {}});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        test::await(w.model->appear());
        QVERIFY(w.model->memberships() && w.model->memberships()->size() == 1);
        const QString org = w.model->memberships()->first().orgName.value_or(QString());
        // Checks the premise: more than 80 characters without a space cannot wrap between words,
        // so the label has to elide the name.
        QVERIFY2(org.size() > 80 && !org.contains(QLatin1Char(' ')), qPrintable(org));
        const QString machine = QStringLiteral("BackRoomMacMiniUnderTheCounterNextToTheEspressoMachineAndTheRouterOfTheCafe");
        // The machine's name is one long word too, but it is shown in full and so has to break
        // inside the word.
        w.registerWith(machine);
        test::await(w.model->verifyStoredRegistration());
        QVERIFY(w.model->verifiedMachine());
        QCOMPARE(w.model->verifiedMachine()->name, machine);
        // The column settles: the scroll bar comes with the taller stage 4.
        QTRY_VERIFY_WITH_TIMEOUT(view.findChild<QScrollArea *>()->widget()->width() <=
                                     view.findChild<QScrollArea *>()->viewport()->width(),
                                 test::kPatienceMs);

        // The faults are joined into one message, so that a single failed run lists them all.
        const QStringList faults = test::LayoutCheck::faults(&view);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // The label is looked up by the whole name although it paints a shortened one. The cast
        // gives null for a label of another type, which the next line turns into a failure.
        auto *name = qobject_cast<ElidingLabel *>(test::LayoutCheck::labelShowing(&view, org));
        QVERIFY(name);
        QVERIFY(name->isElided());
        QVERIFY(test::LayoutCheck::tooltipHolds(name, org));
    }
};

// Creates the application object before the tests run. The moc output is included after the class
// because that class exists only in this .cpp file.
QTEST_MAIN(SetupWizardSimTest)
#include "SetupWizardSimTest.moc"
