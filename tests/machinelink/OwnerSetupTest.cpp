/*
 * Runs the first-time owner setup at three levels: the model that writes files and then restarts
 * the farm, the layout function that turns plain inputs into texts and button states, and the
 * widgets that join the two. Tests that touch the disk work under a temporary root, and the
 * restart is a callable the test passes in, so no real farm is restarted. The levels meet in the
 * allowlist file: a run creates it and refuses to replace it, and both the section and the callout
 * take its presence to mean that setup is finished. Tables of rows cover the failures and the
 * layouts, while the widget tests follow typed text through to the files on disk.
 */
#include "machinelink/OwnerAllowlist.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/OwnerBootstrapModel.h"
#include "machinelink/PortalSetupCallout.h"
#include "machinelink/PortalSetupLayout.h"
#include "machinelink/PortalSetupSection.h"
#include "platform/CurlTransfers.h"
#include "platform/Desktop.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "publishing/TovrelAccount.h"

#include "support/Await.h"
#include "support/Files.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::put;
using Kind = OwnerBootstrapStage::Kind;
using Layout = PortalSetupLayout;

namespace {

const OwnerBootstrap::PortalConfig kBuiltIn{QStringLiteral("https://proj.example.co"), QStringLiteral("anon-key")};
// Upper case matters here: freshRun expects the allowlist key in lower case, and an id already in
// lower case would not show whether the conversion happened.
const QString kUid = QStringLiteral("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

// Text that is not a JSON object gives an empty object, so a bad file shows up as a failed
// comparison of keys or values rather than as a crash.
QJsonObject fileObject(const QString &path) { return QJsonDocument::fromJson(contents(path)).object(); }

// Builds the restart step a run ends with; a default Status means success. The counter is kept as
// a bare pointer, so it must outlive the returned callable, and since the step can run off the
// test's thread it should be read after the run has ended.
OwnerBootstrapModel::Restart restartWith(Status outcome, int *count = nullptr) {
    return [outcome, count] {
        if (count)
            ++*count;
        return outcome;
    };
}

QString allowlistOf(const QString &root) { return OwnerAllowlist::path(root); }

// A signed-out publishing client and a desktop that records what it opens:
// what a section is built with.
struct SignedOut {
    CurlTransfers net{"test-transfers"};
    MemorySecretStore store;
    ScriptedWebAuthSession web;
    // Has to stay below the three objects it is built from: members are constructed in the order
    // they are declared, so moving it up would pass on objects that do not exist yet.
    PublishClient publish{net, store, web};
    RecordingDesktop desktop;
};

// The answers a section asks its surroundings for, fixed to one root. The callables hold their own
// copies, so they stay valid after this function returns; a test that needs another restart
// replaces that port before building the section.
PortalSetupSection::Ports sectionPorts(const QString &root, std::function<OwnerBootstrap::PortalConfig()> builtIn) {
    PortalSetupSection::Ports ports;
    ports.root = [root] { return root; };
    // An empty environment keeps variables set on the developer's machine from changing which gaps
    // the gate's check reports.
    ports.environment = [] { return QMap<QString, QString>(); };
    ports.restart = restartWith({});
    ports.builtIn = std::move(builtIn);
    ports.portalHost = [] { return QStringLiteral("portal.example"); };
    ports.signUp = [] { return QUrl("https://portal.example/sign-up"); };
    return ports;
}

} // namespace

// Lets a stage travel through QVariant, which the data columns and QFETCH below rely on. The macro
// has to stand outside any namespace and ahead of the first use of the type.
Q_DECLARE_METATYPE(tovrel::OwnerBootstrapStage)

// The owner bootstrap: the model's runs, what the section shows for every
// mode, sign-in and stage, the section's own actions, and the fleet page's
// callout.
class OwnerSetupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- the model ----

    void freshRun() {
        QTemporaryDir dir;
        OwnerBootstrapModel model;
        QList<Kind> seen;
        // Connected before the run starts, so that the first stage is recorded as well.
        connect(&model, &OwnerBootstrapModel::stageChanged, [&] { seen.append(model.stage().kind); });
        int restarts = 0;
        // The address has a blank in front and a newline behind; the bound e-mail checked below
        // has neither.
        test::await(model.writeFreshAndRestart(dir.path(), kBuiltIn, QStringLiteral(" ada@harbor.example\n"), kUid,
                                               restartWith({}, &restarts)));
        // The order is the contract: the allowlist is written before the restart, and a fresh run
        // ends waiting for the sign-up rather than in done, because the portal account may not
        // exist yet.
        QCOMPARE(seen, (QList<Kind>{Kind::writingAllowlist, Kind::restartingFarm, Kind::awaitingPortalSignUp}));
        QCOMPARE(restarts, 1);
        QCOMPARE(model.boundEmail(), QStringLiteral("ada@harbor.example"));
        QVERIFY(!model.accountExisted());
        // With a user id the entry is keyed by that id and not by the address: 0F1E2D3C-... is
        // stored as 0f1e2d3c-....
        QCOMPARE(fileObject(allowlistOf(dir.path())).keys(), QStringList{kUid.toLower()});
        QCOMPARE(fileObject(OwnerBootstrap::secretsPath(dir.path())).value("supabase_url").toString(), kBuiltIn.url);
    }

    void bindRun() {
        QTemporaryDir dir;
        OwnerBootstrapModel model;
        test::await(model.bindExisting(QStringLiteral("ben@harbor.example"), QString(), dir.path(), restartWith({})));
        // Unlike a fresh run, a bind has no sign-up left to wait for, so a successful restart
        // leads straight to done.
        QCOMPARE(model.stage(), OwnerBootstrapStage::of(Kind::done));
        QVERIFY(model.accountExisted());
        QCOMPARE(model.boundEmail(), QStringLiteral("ben@harbor.example"));
        // An empty user id keys the entry by the e-mail.
        QCOMPARE(fileObject(allowlistOf(dir.path())).keys(), QStringList{"ben@harbor.example"});
        // A bind writes the allowlist and leaves the secrets file alone; writing that one is part
        // of the fresh run.
        QVERIFY(!QFile::exists(OwnerBootstrap::secretsPath(dir.path())));
    }

    void runFailures_data() {
        QTest::addColumn<QString>("run");   // "fresh" or "bind"
        QTest::addColumn<QString>("setup"); // "allowlist", "secrets", "none"
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("restartFails");
        QTest::addColumn<OwnerBootstrapStage>("stage");
        // Whether the allowlist is on disk afterwards, no matter who put it there: true both for
        // rows that start with one and for rows whose run wrote it before failing.
        QTest::addColumn<bool>("allowlistAfter");
        const OwnerBootstrapStage exists = OwnerBootstrapStage::failed(OwnerAllowlistWriteError::alreadyExists().message);
        // The last sentence is the restart's own error, appended to the model's text, so it has to
        // match the error that runFailures passes to restartWith.
        const OwnerBootstrapStage restart = OwnerBootstrapStage::failed(
            "The portal configuration was written, but restarting the farm failed and the portal stays down until it "
            "restarts: The farmd LaunchAgent is not registered.");
        QTest::newRow("fresh, allowlist exists") << "fresh" << "allowlist" << "ada@harbor.example" << false << exists << true;
        // The address is checked before anything is written, so a rejected one leaves no allowlist
        // that would block the next attempt.
        QTest::newRow("fresh, e-mail without @")
            << "fresh" << "none" << "ada" << false
            << OwnerBootstrapStage::failed(OwnerBootstrap::FreshConfigError::invalidOwnerEmail().message) << false;
        QTest::newRow("fresh, blank e-mail")
            << "fresh" << "none" << "   " << false
            << OwnerBootstrapStage::failed(OwnerBootstrap::FreshConfigError::invalidOwnerEmail().message) << false;
        // False in the last column fixes the order of the checks: an existing secrets file must be
        // noticed before the allowlist is written, or the refused run would leave half a setup
        // behind.
        QTest::newRow("fresh, secrets file exists")
            << "fresh" << "secrets" << "ada@harbor.example" << false
            << OwnerBootstrapStage::failed(OwnerBootstrap::FreshConfigError::secretsExist().message) << false;
        // A failed restart undoes nothing. The allowlist stays, so starting setup again would be
        // refused as already existing; what is left to do is the restart.
        QTest::newRow("fresh, restart fails") << "fresh" << "none" << "ada@harbor.example" << true << restart << true;
        QTest::newRow("bind, allowlist exists") << "bind" << "allowlist" << "ada@harbor.example" << false << exists << true;
        QTest::newRow("bind, restart fails") << "bind" << "none" << "ada@harbor.example" << true << restart << true;
    }
    void runFailures() {
        QFETCH(QString, run);
        QFETCH(QString, setup);
        QFETCH(QString, email);
        QFETCH(bool, restartFails);
        QFETCH(OwnerBootstrapStage, stage);
        QFETCH(bool, allowlistAfter);
        QTemporaryDir dir;
        const QString root = dir.path();
        // An allowlist without entries still blocks a run, because the file's existence is what
        // counts.
        if (setup == "allowlist")
            put(allowlistOf(root), "{}");
        if (setup == "secrets")
            put(OwnerBootstrap::secretsPath(root), "{\"farm_api_token\": \"t\"}");
        // Taken before the run so that the refusal can be shown to leave the file unchanged byte
        // for byte.
        const QByteArray allowlistBefore = contents(allowlistOf(root));
        const OwnerBootstrapModel::Restart restart =
            restartWith(restartFails ? Status(Error(QStringLiteral("The farmd LaunchAgent is not registered."))) : Status());
        OwnerBootstrapModel model;
        if (run == "fresh")
            test::await(model.writeFreshAndRestart(root, kBuiltIn, email, std::nullopt, restart));
        else
            test::await(model.bindExisting(email, std::nullopt, root, restart));
        QCOMPARE(model.stage(), stage);
        QCOMPARE(QFile::exists(allowlistOf(root)), allowlistAfter);
        if (setup == "allowlist")
            QCOMPARE(contents(allowlistOf(root)), allowlistBefore);
        // The e-mail is bound only once something was written.
        QCOMPARE(model.boundEmail().has_value(), restartFails);
        // Follows from the kind of run and not from its success: a bind that is refused because of
        // an existing allowlist still reports true.
        QCOMPARE(model.accountExisted(), run == "bind");
    }

    // While a run is busy a second one changes nothing; a new run may start
    // from a failure and resets what the last one left.
    void busyAndRetry() {
        QTemporaryDir dir;
        OwnerBootstrapModel model;
        // Starts with nothing to acquire, so the restart step below blocks until the test releases
        // it and the run stays busy for as long as the test needs.
        QSemaphore hold;
        // Not awaited on purpose. The call returns while the restart step is blocked elsewhere; if
        // that step ran on this thread, the test would hang here.
        auto running = model.bindExisting(QStringLiteral("ben@harbor.example"), QString(), dir.path(), [&hold] {
            hold.acquire();
            return Status();
        });
        // Checked without turning the event loop: by the time the call returns, the allowlist is
        // written and the stage has already moved on to the restart.
        QCOMPARE(model.stage(), OwnerBootstrapStage::of(Kind::restartingFarm));
        // The refused run has to finish at once. If it queued behind the first one, this wait
        // could not succeed, because the semaphore is released further down.
        test::await(model.writeFreshAndRestart(dir.path(), kBuiltIn, QStringLiteral("ada@harbor.example"), std::nullopt,
                                               restartWith({})));
        QCOMPARE(model.stage(), OwnerBootstrapStage::of(Kind::restartingFarm));
        // Still the bind's value; a fresh run that had got past the busy check would have reset it
        // to false.
        QVERIFY(model.accountExisted());
        QVERIFY(!QFile::exists(OwnerBootstrap::secretsPath(dir.path())));
        hold.release();
        // The end of the restart is reported back through the event loop, so the stage is polled
        // here instead of being compared once.
        QTRY_COMPARE_WITH_TIMEOUT(model.stage(), OwnerBootstrapStage::of(Kind::done), test::kPatienceMs);

        // From done: a fresh run now stops at the allowlist and resets both.
        test::await(model.writeFreshAndRestart(dir.path(), kBuiltIn, QStringLiteral("ada@harbor.example"), std::nullopt,
                                               restartWith({})));
        // The bind above left an allowlist under the same root, which is what stops this run.
        QCOMPARE(model.stage().kind, Kind::failed);
        QVERIFY(!model.accountExisted());
        QCOMPARE(model.boundEmail(), std::nullopt);
    }

    // ---- what the section shows ----

    void layouts_data() {
        QTest::addColumn<bool>("fresh");
        // Empty means signed out.
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<OwnerBootstrapStage>("stage");
        QTest::addColumn<QString>("email");
        // Expected: the main button's title and enabled state ("" = none),
        // the mode button ("" = none) and enabled, the hint, the stage line.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("actionEnabled");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("modeEnabled");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("emailField");
        QTest::addColumn<QString>("stageText");

        const OwnerBootstrapStage idle;
        const OwnerBootstrapStage writing = OwnerBootstrapStage::of(Kind::writingAllowlist);
        const OwnerBootstrapStage failed = OwnerBootstrapStage::failed("It failed.");
        const QString newHere = "New here? Set up fresh \u2014 create the account on the portal";
        const QString useExisting = "Use an existing Supabase config instead";
        const QString ada = "ada@harbor.example";

        QTest::newRow("existing, signed in, idle") << false << ada << idle << "" << "Set up the portal as " + ada << true
                                                   << newHere << true << true << false << "";
        // While a run is busy both buttons keep their place but are disabled, so the mode cannot
        // change underneath it.
        QTest::newRow("existing, signed in, busy") << false << ada << writing << "" << "Setting up\u2026" << false << newHere
                                                   << false << true << false << "Writing the operator allowlist\u2026";
        QTest::newRow("existing, signed out") << false << "" << idle << "" << "" << false << newHere << true << false << false << "";
        // Existing-account mode keeps its mode button after a failure; fresh mode loses it, as the
        // rows further down show.
        QTest::newRow("existing, signed out, failed") << false << "" << failed << "" << "" << false << newHere << true
                                                      << false << false << "It failed.";
        // The signed-in address takes the place of the e-mail field, so the field's text is not
        // needed to enable the button.
        QTest::newRow("fresh, signed in, idle") << true << ada << idle << "" << "Set up fresh configuration" << true
                                                << useExisting << true << true << false << "";
        QTest::newRow("fresh, signed out, no e-mail") << true << "" << idle << "" << "Set up fresh configuration" << false
                                                      << useExisting << true << false << true << "";
        // The layout asks merely whether the field holds text, so two blanks enable the button.
        // The model makes the real check and fails with the invalid e-mail error, as the blank row
        // in runFailures shows.
        QTest::newRow("fresh, signed out, blanks typed") << true << "" << idle << "  " << "Set up fresh configuration" << true
                                                         << useExisting << true << false << true << "";
        QTest::newRow("fresh, signed out, busy") << true << "" << writing << ada << "Setting up\u2026" << false << ""
                                                 << false << false << true << "Writing the operator allowlist\u2026";
        QTest::newRow("fresh, after a failure: no way back") << true << "" << failed << ada << "Set up fresh configuration"
                                                             << true << "" << false << false << true << "It failed.";
        // No bound e-mail is passed in, so the address in the sentence comes from the e-mail
        // field's text.
        QTest::newRow("fresh, done") << true << "" << OwnerBootstrapStage::of(Kind::awaitingPortalSignUp) << ada
                                     << "Set up fresh configuration" << true << "" << false << false << true
                                     << "Done. The portal's identity and the owner allowlist are written and the farm "
                                        "restarted. Now create your account at portal.example with " + ada +
                                            ", if you have not already.";
    }
    void layouts() {
        QFETCH(bool, fresh);
        QFETCH(QString, signedIn);
        QFETCH(OwnerBootstrapStage, stage);
        QFETCH(QString, email);
        QFETCH(QString, action);
        QFETCH(bool, actionEnabled);
        QFETCH(QString, mode);
        QFETCH(bool, modeEnabled);
        QFETCH(bool, owner);
        QFETCH(bool, emailField);
        QFETCH(QString, stageText);
        // The inputs not set here, such as the gaps and the allowlist flag, keep their defaults,
        // which is why no row may come out as set up.
        Layout::Inputs in;
        in.freshMode = fresh;
        in.signedInEmail = signedIn;
        in.stage = stage;
        in.email = email;
        in.portalHost = "portal.example";
        in.secretsPath = "/r/.project/secrets.local.json";
        const Layout l = Layout::of(in);
        QVERIFY(!l.setUp);
        QCOMPARE(l.actionTitle, action);
        // An empty title in the table stands for no action at all, so the title and the action
        // have to agree.
        QCOMPARE(l.action != Layout::Action::none, !action.isEmpty());
        QCOMPARE(l.actionEnabled, actionEnabled);
        QCOMPARE(l.modeTitle, mode);
        QCOMPARE(l.modeEnabled, modeEnabled);
        QCOMPARE(l.owner.has_value(), owner);
        // The value is read only in rows that expect an owner, after the check above has shown
        // that there is one.
        if (owner)
            QCOMPARE(*l.owner, signedIn);
        QCOMPARE(l.emailField, emailField);
        QCOMPARE(l.stageText, stageText);
        QCOMPARE(l.spinner, stage.busy());
        // The hint needs both existing-account mode and a signed-out user, while the link below
        // depends on the mode alone and stays when someone is signed in.
        QCOMPARE(!l.signInHint.isEmpty(), !fresh && signedIn.isEmpty());
        QCOMPARE(!l.linkTitle.isEmpty(), !fresh);
        if (!fresh)
            QCOMPARE(l.linkTitle, QStringLiteral("No account yet? Create your account at portal.example"));
    }

    void layoutStagesAndGaps() {
        Layout::Inputs in;
        in.portalHost = "portal.example";
        in.secretsPath = "/r/.project/secrets.local.json";
        in.signedInEmail = "ada@harbor.example";
        // The names appear in the sentence in this order, joined by commas.
        in.gaps = {"owner_allowlist", "portal_host"};
        Layout l = Layout::of(in);
        QCOMPARE(l.gaps, QStringLiteral("The portal's gate will still refuse until these are set: owner_allowlist, "
                                        "portal_host. The owner allowlist is written by setup; the rest belong in "
                                        "/r/.project/secrets.local.json."));
        in.gaps.clear();
        QVERIFY(Layout::of(in).gaps.isEmpty());

        // The allowlist exists: one line, unless this section's run is on screen.
        in.allowlistExists = true;
        l = Layout::of(in);
        QVERIFY(l.setUp);
        QCOMPARE(l.intro, QStringLiteral("The portal's operator allowlist exists \u2014 it is set up. Manage the team on "
                                         "portal.example's Team page."));
        QVERIFY(l.actionTitle.isEmpty() && l.modeTitle.isEmpty() && l.stageText.isEmpty());
        // The same inputs with a finished run bring the full section back. Without this exception
        // a successful run would hide its own outcome, since it creates the very file that marks
        // the portal as set up.
        in.stage = OwnerBootstrapStage::of(Kind::done);
        in.boundEmail = "ada@harbor.example";
        l = Layout::of(in);
        QVERIFY(!l.setUp);
        QCOMPARE(l.stageText, QStringLiteral("Done. The portal gate passes on the next start \u2014 sign in on "
                                             "portal.example as ada@harbor.example and invite your VAs from the Team page."));
        QCOMPARE(l.stageTone, Layout::Tone::ready);

        in.stage = OwnerBootstrapStage::of(Kind::emailExists);
        l = Layout::of(in);
        // An address that already has an account is not shown as a failure: the section offers to
        // bind it and uses the restarting tone, while a failed stage gets the quarantined one.
        QVERIFY(l.bindButton);
        QCOMPARE(l.stageTone, Layout::Tone::restarting);
        in.stage = OwnerBootstrapStage::of(Kind::awaitingEmailConfirmation);
        QCOMPARE(Layout::of(in).stageText,
                 QStringLiteral("The allowlist is written and the farm restarted. This Supabase project emails a "
                                "confirmation link first: confirm ada@harbor.example, then sign in on the portal and "
                                "invite your VAs."));
        in.stage = OwnerBootstrapStage::failed("No.");
        QCOMPARE(Layout::of(in).stageTone, Layout::Tone::quarantined);

        // An address and a project named from outside: fenced off from the
        // sentence around them, on one line.
        in.stage = OwnerBootstrapStage::of(Kind::done);
        // U+202E would reverse the text that follows it. The expected sentence puts the address
        // between U+2068 and U+2069, which confines the effect, and turns the newline into a
        // blank; the plain address further up gets no such marks.
        in.boundEmail = QStringLiteral("\u202Eada@harbor.example\n");
        QCOMPARE(Layout::of(in).stageText,
                 QStringLiteral("Done. The portal gate passes on the next start \u2014 sign in on portal.example as "
                                "\u2068\u202Eada@harbor.example \u2069 and invite your VAs from the Team page."));
        // U+2028 is a line separator, so it becomes a blank just like the newline above: other
        // host.
        QCOMPARE(Layout::otherProject(QStringLiteral("\u202Eother\u2028host")),
                 QStringLiteral("This farm's portal verifies sign-ins against another project (\u2068\u202Eother host\u2069), "
                                "so your Tovrel account cannot own it. Nothing was written."));
    }

    // ---- the section, signed out, offscreen ----

    void sectionWritesAFreshConfiguration() {
        QTemporaryDir dir;
        const QString root = dir.path();
        SignedOut client;
        PublishClient &publish = client.publish;
        RecordingDesktop &desktop = client.desktop;
        int restarts = 0;
        PortalSetupSection::Ports ports = sectionPorts(root, [] { return kBuiltIn; });
        ports.restart = restartWith({}, &restarts);
        PortalSetupSection section(publish, desktop, ports);
        section.show();

        // Signed out, existing-account mode: the hint and the sign-up link.
        QVERIFY(!section.actionButton()->isVisibleTo(&section));
        QVERIFY(section.signUpLink()->isVisibleTo(&section));
        // Emits the label's signal in place of a mouse click. The link's text is not an address;
        // what the desktop opens is the URL from the signUp port.
        Q_EMIT section.signUpLink()->linkActivated(QStringLiteral("sign-up"));
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl("https://portal.example/sign-up")});
        QVERIFY(section.layout().gaps.isEmpty()); // no gaps row while signed out in this mode

        section.modeButton()->click();
        QVERIFY(section.freshMode());
        QVERIFY(section.emailField()->isVisibleTo(&section));
        QVERIFY(!section.actionButton()->isEnabled());
        // The root is empty and so is the environment, so all four settings are reported missing,
        // in this order.
        QVERIFY(section.layout().gaps.contains("owner_allowlist, supabase_url, supabase_anon_key, portal_host"));
        // The blanks around the address must not reach the allowlist, whose key is compared
        // without them further down.
        QTest::keyClicks(section.emailField(), QStringLiteral("  ada@harbor.example "));
        QVERIFY(section.actionButton()->isEnabled());
        section.actionButton()->click();
        // A click hands back nothing to await, so the stage is polled until the run is over.
        QTRY_COMPARE_WITH_TIMEOUT(section.model().stage(), OwnerBootstrapStage::of(Kind::awaitingPortalSignUp),
                                  test::kPatienceMs);
        QCOMPARE(restarts, 1);
        // Nobody is signed in, so there is no user id and the entry is keyed by the trimmed
        // address.
        QCOMPARE(fileObject(allowlistOf(root)).keys(), QStringList{"ada@harbor.example"});
        QCOMPARE(fileObject(OwnerBootstrap::secretsPath(root)).value("supabase_anon_key").toString(), kBuiltIn.anonKey);
        // The outcome stays on screen; the way back to the other mode is gone.
        QVERIFY(!section.layout().setUp);
        QVERIFY(section.layout().stageText.startsWith("Done."));
        QVERIFY(!section.modeButton()->isVisibleTo(&section));

        // A new section finds the portal set up.
        PortalSetupSection again(publish, desktop, ports);
        QVERIFY(again.layout().setUp);
        QVERIFY(!again.actionButton()->isVisibleTo(&again));
    }

    // The Settings page and the wizard each hold a section with its own
    // model, over the same files: a run in either is what the other shows
    // from then on, as the fleet page's callout already does.
    void sectionsFollowEachOthersRuns() {
        QTemporaryDir dir;
        SignedOut client;
        const PortalSetupSection::Ports ports = sectionPorts(dir.path(), [] { return kBuiltIn; });
        // Both sections are built before the run, so neither can have seen the allowlist at
        // construction.
        PortalSetupSection settings(client.publish, client.desktop, ports);
        PortalSetupSection wizard(client.publish, client.desktop, ports);
        settings.setFreshMode(true);
        QCOMPARE(settings.layout().gaps,
                 Layout::gapsSentence({"owner_allowlist", "supabase_url", "supabase_anon_key", "portal_host"},
                                      OwnerBootstrap::secretsPath(dir.path())));

        wizard.setFreshMode(true);
        QTest::keyClicks(wizard.emailField(), QStringLiteral("ada@harbor.example"));
        // Starts the run directly and gives back something to await, so no polling is needed here.
        test::await(wizard.runFresh());
        QCOMPARE(wizard.model().stage(), OwnerBootstrapStage::of(Kind::awaitingPortalSignUp));
        // The other section was not touched, and shows the gate as it is now.
        QCOMPARE(settings.model().stage(), OwnerBootstrapStage());
        // Nothing is called on this section between the other one's run and this check: it has to
        // pick up the new files by itself, although its own stage is still the default one.
        QVERIFY(settings.layout().setUp);
        QVERIFY(!settings.layout().gaps.contains(QLatin1String("owner_allowlist")));
        QVERIFY(!settings.actionButton()->isVisibleTo(&settings));
    }

    // A build made without a backend identity sets nothing up: the section
    // says why, shows no "Done." and leaves no file behind that would refuse
    // the next setup.
    void aBuildWithoutABackendIdentityWritesNothing() {
        QTemporaryDir dir;
        SignedOut client;
        int restarts = 0;
        PortalSetupSection::Ports ports =
            sectionPorts(dir.path(), [] { return OwnerBootstrap::PortalConfig{QString(), QString()}; });
        ports.restart = restartWith({}, &restarts);
        PortalSetupSection section(client.publish, client.desktop, ports);
        section.setFreshMode(true);
        QTest::keyClicks(section.emailField(), QStringLiteral("ada@harbor.example"));
        test::await(section.runFresh());
        QCOMPARE(section.model().stage(),
                 OwnerBootstrapStage::failed(OwnerBootstrap::FreshConfigError::noBackendIdentity().message));
        QCOMPARE(section.layout().stageText, OwnerBootstrap::FreshConfigError::noBackendIdentity().message);
        QCOMPARE(restarts, 0);
        // The folder itself must be absent, not just the files in it, so the refusal has to come
        // before the first step that touches the disk.
        QVERIFY(!QFileInfo::exists(OwnerBootstrap::projectFolder(dir.path())));
        QVERIFY(!section.layout().setUp);
    }

    // A fresh configuration carries the identity this build was made with:
    // a developer's environment override speaks to the gate's check only.
    void liveSectionWritesTheBuildsIdentity() {
        qputenv("KESTRELGROVE_SUPABASE_URL", "https://override.example");
        qputenv("KESTRELGROVE_SUPABASE_ANON_KEY", "override-key");
        // Read while the overrides are set, which is the point of the test. They are removed
        // before the comparison because a failed QCOMPARE returns at once and would leave them in
        // place for the tests that follow.
        const OwnerBootstrap::PortalConfig written = PortalSetupSection::Ports::live().builtIn();
        qunsetenv("KESTRELGROVE_SUPABASE_URL");
        qunsetenv("KESTRELGROVE_SUPABASE_ANON_KEY");
        QCOMPARE(written, (OwnerBootstrap::PortalConfig{TovrelAccount::builtBackendURL(), TovrelAccount::builtBackendAnonKey()}));
    }

    // ---- the fleet page's callout ----

    void ownerSetupCheck() {
        QTemporaryDir dir;
        // The check gets the script's path and works out the root from it: for
        // <root>/farm/farmctl.py it looks for the allowlist under <root>.
        const QString farmctl = dir.path() + "/farm/farmctl.py";
        // Without the script there is no farm to own, so nothing is asked for even though the
        // allowlist is missing too.
        QVERIFY(!PortalSetupCallout::ownerSetupNeeded(farmctl));
        put(farmctl, "");
        QVERIFY(PortalSetupCallout::ownerSetupNeeded(farmctl));
        // Makes a directory where the file would be, which shows that the check looks at existence
        // and does not read the content.
        QDir().mkpath(allowlistOf(dir.path())); // anything there counts
        QVERIFY(!PortalSetupCallout::ownerSetupNeeded(farmctl));
    }

    void calloutHintOnlyWithAFarm() {
        QTemporaryDir dir;
        const QString farmctl = dir.path() + "/farm/farmctl.py";
        PortalSetupCallout callout([farmctl] { return farmctl; });
        callout.show();
        QVERIFY(!callout.showsHint());
        // findChildren also returns hidden labels, so the hint's text is found here although the
        // hint is not showing. Labels without text are skipped so that they do not disturb the
        // comparison.
        const QList<QLabel *> labels = callout.findChildren<QLabel *>();
        QStringList texts;
        for (QLabel *label : labels)
            if (!label->text().isEmpty())
                texts.append(label->text());
        QCOMPARE(texts, (QStringList{PortalSetupCallout::headline, PortalSetupCallout::explanation, PortalSetupCallout::hint}));
        put(farmctl, "");
        // The script appeared after the callout was built; refresh makes it look again and show
        // the hint.
        callout.refresh();
        QVERIFY(callout.showsHint());
        // The callout merely points to the setup and offers no button to start it.
        QVERIFY(callout.findChildren<QPushButton *>().isEmpty());
    }
};

// The test class is declared in this source file, so its moc output has to be included here, after
// the class, or its meta-object would be missing at link time.
QTEST_MAIN(OwnerSetupTest)
#include "OwnerSetupTest.moc"
