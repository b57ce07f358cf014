#include "settings/SettingsModel.h"

#include "farm/FarmToken.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmSandbox.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "platform/Relauncher.h"
#include "platform/SecretStore.h"

#include "support/FakeProgram.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

using namespace tovrel;
using tovrel::test::FarmSandbox;
using ReadResult = FarmVersion::ReadResult;
using Command = FarmVersion::CommandAvailability;
using OptRead = std::optional<ReadResult>;
using OptCommand = std::optional<Command>;
using VersionText = SettingsModel::VersionText;

namespace {

// Processes events until the task is done, so that the work it waits for can arrive. It takes the
// task by value, which keeps it alive during the wait and makes callers move in one they hold. A
// timeout marks the test as failed but returns only from this helper.
void finish(QCoro::Task<void> task) {
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), test::kPatienceMs);
}

// A version that is not given leaves its key out altogether, instead of storing an empty string.
InfoPlist info(std::optional<QString> shortVersion, std::optional<QString> build) {
    InfoPlist p;
    if (shortVersion)
        p.strings.insert(QStringLiteral("CFBundleShortVersionString"), *shortVersion);
    if (build)
        p.strings.insert(QStringLiteral("CFBundleVersion"), *build);
    return p;
}

} // namespace

// The tests share no members: each builds its own Rig or its own ports, so their order does not
// matter.
class SettingsModelTest : public QObject {
    Q_OBJECT

    // Everything a model needs, in memory or under a sandbox.
    struct Rig {
        // The order of these members matters, since they are built from top to bottom: the daemon
        // and the updater ask the sandbox for paths, the token needs the secrets and the
        // preferences, and the model needs them all.
        FarmSandbox box;
        Preferences preferences;
        MemorySecretStore secrets;
        FarmToken token{secrets, preferences};
        FarmDaemon daemon{box.places()};
        RecordingDesktop desktop;
        RecordingRelauncher relauncher;
        Updater updater{QUrl(QStringLiteral("https://feed.example/appcast.xml")), QStringLiteral("1.2"), std::nullopt,
                        box.path(QStringLiteral("none"))};
        // The model gets a pointer to this and no copy, so a test can change it after the model is
        // built, as offer() does with the public key.
        InfoPlist running = info(QStringLiteral("1.2"), std::nullopt);
        // Stays last: ports() hands out the addresses of the members above, which must be built by
        // then, and the model is destroyed before them.
        SettingsModel model{ports()};

        // The pointers lead into this Rig, so it must stay where it is for as long as the model
        // lives. Ports not named here keep their defaults.
        SettingsModel::Ports ports() {
            SettingsModel::Ports p;
            p.preferences = &preferences;
            p.farmToken = &token;
            p.daemon = &daemon;
            p.desktop = &desktop;
            p.relauncher = &relauncher;
            p.updater = &updater;
            p.runningInfo = &running;
            return p;
        }
        // The farm's side of the token. The Rig does not write it; a test that wants a farm with
        // secrets does so itself.
        QString secretsFile() const { return box.root() + QStringLiteral("/.project/secrets.local.json"); }
    };

private Q_SLOTS:
    // The four rows are the full set of combinations of the two facts.
    void installState_data() {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        QTest::newRow("registered, present") << true << true << "The last install did not finish. Everything below is what is on the Mac right now.";
        QTest::newRow("registered, gone") << true << false << "A farm service is registered but its files are gone. Installing puts them back.";
        QTest::newRow("present only") << false << true << "The farm is on this Mac but is not registered with launchd, so it will not come back after a reboot.";
        QTest::newRow("nothing") << false << false << "No farm on this Mac yet. Installing copies it out of the app and starts it as a login service, so it comes back after a reboot.";
    }
    void installState() {
        QFETCH(bool, registered);
        QFETCH(bool, present);
        QFETCH(QString, text);
        Rig rig;
        // Registered and present are both staged purely with files: the service's agent file and
        // the farm folder.
        if (registered)
            FarmSandbox::writeFile(rig.box.agentFile(), "[Service]\n");
        if (present)
            rig.box.writeFarm(rig.box.root() + QStringLiteral("/farm"));
        QCOMPARE(rig.model.installState(), text);
        QCOMPARE(rig.model.farmPresent(), present);
        // Of the four rows only "registered, gone" shows the leftover block.
        QCOMPARE(rig.model.showsLeftoverBlock(), registered && !present);
        QCOMPARE(rig.model.showsInstalledBlock(), present);
        // Without a payload only the no-farm line can show.
        QVERIFY(!rig.model.showsInstallBlock());
        QCOMPARE(rig.model.showsNoFarmLine(), !present);
        // The payload appears after the model was built and without any refresh in between, so the
        // model has to look at the disk when it is asked.
        rig.box.writeBundle();
        // With a payload at hand installing is offered in three of the four states, and withheld
        // only when the farm is both registered and present.
        QCOMPARE(rig.model.showsInstallBlock(), !(registered && present));
    }

    void versionText_data() {
        QTest::addColumn<OptRead>("read");
        QTest::addColumn<VersionText>("expected");
        // An absent optional means that the read has not come back yet, which is different from a
        // read that failed.
        QTest::newRow("absent") << OptRead() << VersionText{QStringLiteral("reading…"), VersionText::Style::secondary};
        // Leading zeros go: "01.02.03" is shown as 1.2.3.
        QTest::newRow("three numbers") << OptRead(ReadResult::value("01.02.03")) << VersionText{QStringLiteral("1.2.3"), VersionText::Style::plain};
        // A value was read, but with two numbers instead of three it is not shown as a version.
        QTest::newRow("two numbers") << OptRead(ReadResult::value("1.2")) << VersionText{QStringLiteral("status unavailable"), VersionText::Style::secondary};
        QTest::newRow("error") << OptRead(ReadResult::error("x")) << VersionText{QStringLiteral("read failed"), VersionText::Style::failed};
    }
    void versionText() {
        QFETCH(OptRead, read);
        QFETCH(VersionText, expected);
        const VersionText got = SettingsModel::versionText(read);
        QCOMPARE(got.style, expected.style);
        // The wording is the one FarmPhrase gives for the same read, so the two cannot drift
        // apart. The plain row is also held to its literal text.
        QCOMPARE(got.text, FarmPhrase::version(read).text());
        if (expected.style == VersionText::Style::plain)
            QCOMPARE(got.text, expected.text);
    }

    void farmUpdate_data() {
        QTest::addColumn<OptRead>("bundled");
        QTest::addColumn<OptRead>("installed");
        QTest::addColumn<OptCommand>("command");
        QTest::addColumn<QString>("tooltip"); // empty: the update is available
        const auto v = [](const char *s) { return OptRead(ReadResult::value(QString::fromUtf8(s))); };
        const OptCommand ok = Command::available();
        // The parts are compared as numbers, 10 above 9; as strings "1.10.0" would sort below
        // "1.9.0".
        QTest::newRow("1.10.0 over 1.9.0") << v("1.10.0") << v("1.9.0") << ok << "";
        // A missing part counts as zero, so these are equal, and equal is not newer.
        QTest::newRow("1.2.0 equals 1.2") << v("1.2.0") << v("1.2") << ok << "The bundled farm payload is not newer than the installed farm.";
        // The suffix makes the version non-numeric, so the texts are compared: "1.3" sorts after
        // "1.2".
        QTest::newRow("rc by string order") << v("1.3.0-rc1") << v("1.2.9") << ok << "";
        QTest::newRow("not probed") << v("2") << v("1") << OptCommand() << "The upgrade command has not been probed yet.";
        QTest::newRow("too old") << v("2") << v("1") << OptCommand(Command::commandAbsent())
                                 << "The installed farm is too old to update itself from here, so the button stays off.";
        QTest::newRow("probe failed") << v("2") << v("1") << OptCommand(Command::error("x")) << "The upgrade command probe failed.";
        // An empty read means different things on each side: for the bundle that it carries no
        // versioned payload, for the installed farm that it has not been read yet.
        QTest::newRow("no payload") << OptRead() << v("1") << ok << "This build carries no versioned farm payload, so a newer one can't be detected.";
        QTest::newRow("installed unread") << v("2") << OptRead() << ok << "The installed farm has not been read yet.";
        // Both reads failed, and the payload's failure is the one reported.
        QTest::newRow("payload failed first") << OptRead(ReadResult::error("x")) << OptRead(ReadResult::error("y")) << ok
                                              << "The bundled payload's version read failed.";
        QTest::newRow("installed failed") << v("2") << OptRead(ReadResult::error("y")) << ok << "The installed farm's version read failed.";
        QTest::newRow("payload has no command") << OptRead(ReadResult::commandAbsent()) << v("1") << ok
                                                << "The bundled payload's farmctl has no version command, so its version can't be read.";
        QTest::newRow("installed has no command") << v("2") << OptRead(ReadResult::commandAbsent()) << ok
                                                  << "The installed farm's farmctl has no version command, so its version can't be read.";
        // Reporting no version is kept apart from having no version command, and each has its own
        // sentence.
        QTest::newRow("payload silent") << OptRead(ReadResult::unknown("x")) << v("1") << ok << "The bundled payload reported no version.";
        QTest::newRow("installed silent") << v("2") << OptRead(ReadResult::unknown("x")) << ok << "The installed farm reported no version.";
    }
    void farmUpdate() {
        QFETCH(OptRead, bundled);
        QFETCH(OptRead, installed);
        QFETCH(OptCommand, command);
        QFETCH(QString, tooltip);
        // One column serves both checks: an empty tooltip stands for an available update, and any
        // other text must come with an unavailable one.
        QCOMPARE(SettingsModel::farmUpdateAvailable(bundled, installed, command), tooltip.isEmpty());
        if (!tooltip.isEmpty())
            QCOMPARE(SettingsModel::farmUpdateTooltip(bundled, installed, command), tooltip);
    }

    void appVersion_data() {
        QTest::addColumn<InfoPlist>("plist");
        QTest::addColumn<QString>("label");
        InfoPlist missing;
        // Only the failure is set and the strings stay empty, so the label falls back to "dev"
        // without a build.
        missing.failure = InfoPlist::Failure::noBundle;
        QTest::newRow("no dictionary") << missing << "dev";
        QTest::newRow("build only") << info(std::nullopt, QStringLiteral("45")) << "dev (45)";
        // A build equal to the version is not repeated in brackets.
        QTest::newRow("same twice") << info(QStringLiteral("1.2"), QStringLiteral("1.2")) << "1.2";
        QTest::newRow("both") << info(QStringLiteral("1.2"), QStringLiteral("45")) << "1.2 (45)";
        QTest::newRow("short only") << info(QStringLiteral("1.2"), std::nullopt) << "1.2";
    }
    void appVersion() {
        QFETCH(InfoPlist, plist);
        QFETCH(QString, label);
        QCOMPARE(SettingsModel::appVersion(plist), label);
    }

    // Spaces and tabs are trimmed, nothing else; only the maker's kinds of
    // address are taken; anything else is ignored without a word.
    void appcastOverride_data() {
        QTest::addColumn<QString>("stored");
        // Says whether Apply can be pressed, which takes no more than some text that is not blank.
        // A remote http address enables it and is still ignored when applied.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("applied"); // empty: ignored
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("spaces") << "  \t " << false << "";
        QTest::newRow("https with spaces") << " \thttps://feed.example/a.xml  " << true << "https://feed.example/a.xml";
        // Plain http is taken for the local machine, by address or by name and with or without a
        // port; for a remote host it is not.
        QTest::newRow("local http") << "http://127.0.0.1:8443/appcast.xml" << true << "http://127.0.0.1:8443/appcast.xml";
        QTest::newRow("localhost") << "http://localhost/appcast.xml" << true << "http://localhost/appcast.xml";
        QTest::newRow("remote http") << "http://feed.example/a.xml" << true << "";
        QTest::newRow("file") << "file:///etc/passwd" << true << "";
        QTest::newRow("no scheme") << "feed.example/a.xml" << true << "";
        // The line break is not among the characters trimmed, so an address that is otherwise fine
        // is refused.
        QTest::newRow("line break") << "https://feed.example/a.xml\n" << true << "";
        QTest::newRow("not a URL") << "https://exa mple/" << true << "";
    }
    void appcastOverride() {
        QFETCH(QString, stored);
        QFETCH(bool, enabled);
        QFETCH(QString, applied);
        Rig rig;
        // Kept for the ignored rows, where the updater must go on using the address it had.
        const QUrl before = rig.updater.appcastURL();
        rig.model.setAppcastOverride(stored);
        // The text is stored as soon as it is set, untrimmed and before anything is applied, even
        // if it will be refused.
        QCOMPARE(rig.preferences.stringOr(SettingsModel::appcastURLKey), stored);
        QCOMPARE(rig.model.canApplyAppcastOverride(), enabled);
        QCOMPARE(rig.model.applyAppcastOverride(), !applied.isEmpty());
        QCOMPARE(rig.updater.appcastURL(), applied.isEmpty() ? before : QUrl(applied));
        QCOMPARE(rig.model.appcastText(), rig.updater.appcastURL().toString(QUrl::FullyEncoded));
        // Applying does not tidy the field: it still holds what was typed, blanks included.
        QCOMPARE(rig.model.appcastOverride(), stored);
    }

    // The offer's buttons: only https downloads reach the browser; the
    // install button is the framework's; notes are cut at six lines.
    void offer() {
        Rig rig;
        QCOMPARE(rig.model.checkButtonTitle(), QStringLiteral("Check for Updates"));
        QCOMPARE(rig.model.installedOnDiskText(), QStringLiteral("unknown — ") + Updater::notCheckedVerdict);
        QVERIFY(!rig.model.canOpenDownload());
        // Called although the button would be off: the method has to refuse by itself and pass
        // nothing to the desktop.
        rig.model.openDownload();
        QVERIFY(rig.desktop.opened.isEmpty());
        QCOMPARE(SettingsModel::cutLines("1\n2\n3\n4\n5\n6\n7\n8", 6), QStringLiteral("1\n2\n3\n4\n5\n6"));
        QCOMPARE(SettingsModel::cutLines("1\n2", 6), QStringLiteral("1\n2"));
        // Each kind of line break counts once, with CR LF as a single one, and the lines kept are
        // joined by plain newlines. The literal is split because a hex escape would take the digit
        // after it as part of its own number.
        QCOMPARE(SettingsModel::cutLines("1\r2\r\n3\u20284\x0c" "5\u0085" "6\x0b" "7\r8", 6), QStringLiteral("1\n2\n3\n4\n5\n6"));
        QVERIFY(!rig.model.isInstallConfigured());
        // Set after the model was built; the presence of this key is what turns the answer around.
        rig.running.strings.insert(QLatin1String("SUPublicEDKey"), QStringLiteral("key"));
        QVERIFY(rig.model.isInstallConfigured());
        rig.model.restartToInstalledVersion();
        QCOMPARE(rig.relauncher.relaunches, 1);
    }

    // The same offer is made with four kinds of address, and only https may be opened.
    void downloadSchemes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://dl.example/Tovrel.dmg" << true;
        QTest::newRow("http") << "http://dl.example/Tovrel.dmg" << false;
        QTest::newRow("file") << "file:///tmp/x.sh" << false;
        QTest::newRow("custom scheme") << "tovrel://sign-in" << false;
    }
    void downloadSchemes() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        // A minimal bundle on disk with version 1.2, the same as the running version passed to the
        // updater below.
        QDir().mkpath(dir.filePath("b/Contents"));
        QFile plist(dir.filePath("b/Contents/Info.plist"));
        plist.open(QIODevice::WriteOnly);
        plist.write("<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>1.2</string></dict></plist>");
        plist.close();
        // The only enclosure carries 1.3, which is above 1.2, so every row leads to an offer.
        const QByteArray feed = "<rss><item><enclosure url=\"" + url.toUtf8() + "\" version=\"1.3\"/></item></rss>";
        // The last argument takes the place of the download and returns the same feed whatever
        // address it is asked for, so no network is needed.
        Updater updater(QUrl(QStringLiteral("https://feed.example/a.xml")), QStringLiteral("1.2"), std::nullopt,
                        dir.filePath("b"), [feed](QUrl) -> QCoro::Task<Result<QByteArray>> { co_return feed; });
        RecordingDesktop desktop;
        // Just the updater and the desktop are set, which is enough for checking, opening and the
        // badge.
        SettingsModel::Ports ports;
        ports.updater = &updater;
        ports.desktop = &desktop;
        SettingsModel model(ports);
        finish(model.check());
        // The scheme has no part in whether an update is found. That makes the next check about
        // opening alone.
        QCOMPARE(updater.state().kind, Updater::State::Kind::updateAvailable);
        QCOMPARE(model.canOpenDownload(), opens);
        model.openDownload();
        // For a refused scheme the list must stay empty: the address is not handed on in any other
        // form.
        QCOMPARE(desktop.opened, opens ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
        QCOMPARE(model.badgeVersion(), std::optional<QString>(QStringLiteral("1.3")));
        model.dismissBadge();
        QCOMPARE(model.badgeVersion(), std::nullopt);
        // The updater remembers which version was dismissed, not merely that the badge is gone.
        QCOMPARE(updater.dismissedVersion(), std::optional<QString>(QStringLiteral("1.3")));
    }

    // The draft leaves the field first; each outcome has its sentence; the
    // farm's file is left as it was when it cannot be read as an object.
    void tokenOutcomes_data() {
        QTest::addColumn<QByteArray>("secrets"); // "<none>": no .project folder
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("status"); // SettingsModel::TokenStatus
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("fileAfter"); // "<same>": untouched
        const QString unreadable = QStringLiteral(
            "The farm's secrets.local.json could not be read as JSON. Nothing was written — repair or remove that file first; it may hold the portal identity.");
        // Without a farm's secrets file the token is still saved, and saving must not create that
        // file.
        QTest::newRow("keychain only") << QByteArray("<none>") << " tok-1 " << int(SettingsModel::TokenStatus::bearer) << "" << QByteArray("<none>");
        // The last column holds the token to look for inside the file, not the whole content.
        QTest::newRow("both sides") << QByteArray("{\"supabase_url\": \"https://b.example\"}") << "tok-2"
                                    << int(SettingsModel::TokenStatus::bearer) << "" << QByteArray("tok-2");
        QTest::newRow("not JSON") << QByteArray("{oops") << "tok-3" << int(SettingsModel::TokenStatus::hidden) << unreadable << QByteArray("<same>");
        // Valid JSON, but not an object that a token could be added to, so it gets the same
        // sentence as broken JSON.
        QTest::newRow("an array") << QByteArray("[1, 2]") << "tok-4" << int(SettingsModel::TokenStatus::hidden) << unreadable << QByteArray("<same>");
    }
    void tokenOutcomes() {
        QFETCH(QByteArray, secrets);
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QByteArray, fileAfter);
        Rig rig;
        if (secrets != "<none>")
            FarmSandbox::writeFile(rig.secretsFile(), secrets);
        // Moves the status from checking to none, so that any later change comes from the save.
        finish(rig.model.refreshFarmTokenStatus());
        QCOMPARE(rig.model.tokenStatus(), SettingsModel::TokenStatus::none);
        rig.model.setTokenDraft(typed);
        QVERIFY(rig.model.canSaveToken());
        // The task is held rather than finished at once, so that the next line sees the draft as
        // it is right after the press.
        QCoro::Task<void> saving = rig.model.saveToken();
        QCOMPARE(rig.model.tokenDraft(), QString());
        finish(std::move(saving));
        QCOMPARE(int(rig.model.tokenStatus()), status);
        QCOMPARE(rig.model.farmTokenError().value_or(QString()), error);
        // An unreadable file must keep its exact bytes, a readable one must hold the token under
        // its key, and a file that did not exist must still not exist.
        if (fileAfter == "<same>")
            QCOMPARE(FarmSandbox::readFile(rig.secretsFile()), secrets);
        else if (fileAfter != "<none>")
            QVERIFY(FarmSandbox::readFile(rig.secretsFile()).contains("\"farm_api_token\": \"" + fileAfter + "\""));
        else
            QVERIFY(!QFile::exists(rig.secretsFile()));

        // Clearing ends in the same state after every row, including those whose file could not be
        // read: no token and no error.
        finish(rig.model.clearToken());
        QCOMPARE(rig.model.tokenStatus(), SettingsModel::TokenStatus::none);
        QVERIFY(!rig.model.farmTokenError());
    }

    void tokenDraftRules() {
        Rig rig;
        for (const char *blank : {"", "   ", "\n\t "}) {
            rig.model.setTokenDraft(QString::fromUtf8(blank));
            QVERIFY(!rig.model.canSaveToken());
        }
        // Nothing has asked for the status yet, and setting drafts does not do so either.
        QCOMPARE(rig.model.tokenStatus(), SettingsModel::TokenStatus::checking);
    }

    // A farm installed under the support root and a payload in the bundle,
    // both answered by a fake python3 that records how it was run.
    void fakeFarmTree() {
        Rig rig;
        const QString bin = rig.box.path(QStringLiteral("bin"));
        const QString log = rig.box.path(QStringLiteral("python.log"));
        rig.box.writeBundle();
        rig.box.writeFarm(rig.box.root() + QStringLiteral("/farm"));
        FarmSandbox::writeFile(rig.box.agentFile(), "[Service]\nEnvironment=FARM_DIR=" + rig.box.root().toUtf8() + "/farm\n");
        FarmSandbox::writeFile(rig.box.root() + QStringLiteral("/farm/VERSION"), "1.9.0\n");
        // The fake answers -V before it logs anything, so looking for an interpreter leaves no
        // trace in the log. Otherwise $1 is the farmctl path and $2 and $3 the command. The
        // version depends on that path: the payload under share/tovrel/farm says 1.10.0, any other
        // farmctl 1.9.0.
        QVERIFY(test::writeScript(bin + QStringLiteral("/python3"),
            "if [ \"$1\" = -V ]; then echo 'Python 3.12.1'; exit 0; fi\n" + test::recordArguments(log) + "\n"
            "case \"$2 $3\" in\n"
            "  'version --json') case \"$1\" in */share/tovrel/farm/*) echo '{\"version\": \"1.10.0\"}';; *) echo '{\"version\": \"1.9.0\"}';; esac;;\n"
            "  'upgrade --help') echo 'usage: farmctl upgrade';;\n"
            "  'upgrade --json') echo '{\"ok\": true}';;\n"
            "  'service status') echo '{\"services\": {\"io.quorvane.kestrelgrove.farmd\": {\"state\": \"loaded\"}, "
            "\"io.quorvane.kestrelgrove.automedic\": {\"state\": \"installed\", \"detail\": \"not loaded\"}}}';;\n"
            "  'service uninstall') echo 'removed'; exit 0;;\n"
            "esac\n"));
        const QByteArray path = qgetenv("PATH");
        // The fake's folder comes first, so that python3 is found there before the system's own.
        qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
        // Before anything is loaded, the missing probe is what the tooltip names, ahead of the
        // versions that are also still to be read.
        QCOMPARE(rig.model.farmUpdateTooltip(), QStringLiteral("The upgrade command has not been probed yet."));
        finish(rig.model.loadFarmVersions());
        finish(rig.model.loadServiceStatus());
        QCOMPARE(rig.model.installedFarmVersion(), OptRead(ReadResult::value("1.9.0")));
        QCOMPARE(rig.model.bundledFarmVersion(), OptRead(ReadResult::value("1.10.0")));
        QCOMPARE(rig.model.daemonFarmVersion(), OptRead(ReadResult::value("1.9.0")));
        // Needs all three answers: 1.10.0 from the payload, 1.9.0 from the farm, and a reply to
        // "upgrade --help".
        QVERIFY(rig.model.farmUpdateAvailable());
        QVERIFY(rig.model.serviceLoaded());
        QVERIFY(rig.model.serviceRows());
        // One row for each service in the fake's status answer.
        QCOMPARE(rig.model.serviceRows()->size(), 2);
        QCOMPARE(rig.model.serviceRows()->at(1).tone, FarmUnitRow::Tone::ready);

        finish(rig.model.upgradeFarm());
        QCOMPARE(rig.model.farmUpgradeMessage(), std::optional(FarmPhrase::of(FarmPhrase::Kind::upgraded)));
        finish(rig.model.uninstallService());
        // The fake gives the same status after the uninstall as before, so the service still has
        // to read as loaded. The wait leaves time for an answer that is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(rig.model.serviceLoaded(), test::kPatienceMs);
        // The message follows from the uninstall command having succeeded, not from the status,
        // which still says loaded.
        QCOMPARE(rig.model.serviceAction(), std::optional(FarmPhrase::of(FarmPhrase::Kind::uninstalled)));
        // The environment belongs to the whole process, so the old PATH is put back for the tests
        // that follow, once the last action that needs the fake is done.
        qputenv("PATH", path);

        const QString farmctl = rig.box.root() + QStringLiteral("/farm/farmctl.py");
        const QList<QStringList> runs = test::recordedRuns(log);
        // The upgrade must run the installed farm's farmctl and not the payload's. The log also
        // holds version and probe runs, so the test looks for entries instead of comparing the
        // whole list.
        QVERIFY(runs.contains(QStringList{bin + "/python3", farmctl, "upgrade", "--json"}));
        QVERIFY(runs.contains(QStringList{bin + "/python3", farmctl, "service", "uninstall"}));
        QVERIFY(runs.contains(QStringList{bin + "/python3", farmctl, "service", "status", "--json"}));
    }

    // Pressing twice runs one action; the second press is ignored. The
    // installer waits until the test lets it go, so the first press is still
    // running when the second comes, however the machine schedules it.
    void actionsRunOnce() {
        Rig rig;
        rig.box.writeBundle();
        const QString go = rig.box.path(QStringLiteral("go"));
        // The installer logs its start and then loops until the file "go" exists.
        QVERIFY(test::writeScript(rig.box.resources() + QStringLiteral("/farm/launchd/install.sh"),
                                  test::recordCommandLine(rig.box.installerLog()) + "\nwhile [ ! -e " +
                                      test::shellQuote(go) + " ]; do sleep 0.01; done\n"));
        // If a check below fails and the test returns early, this still creates the file, or the
        // script would go on looping. It runs before the Rig is torn down, because it is declared
        // after it.
        const auto letGo = qScopeGuard([&] { FarmSandbox::writeFile(go, {}); });
        QCoro::Task<void> first = rig.model.install();
        // True as soon as install() has returned its task, before any events are processed.
        QVERIFY(rig.model.installing());
        QCOMPARE(rig.model.installState(), QStringLiteral("Installing…"));
        QCoro::Task<void> second = rig.model.install();
        // The ignored press is over at once, without waiting for the first one to end.
        QVERIFY(second.isReady());
        FarmSandbox::writeFile(go, {});
        finish(std::move(first));
        QVERIFY(!rig.model.installing());
        QVERIFY(!rig.model.installError());
        QVERIFY(QFile::exists(rig.box.root() + QStringLiteral("/farm/farmctl.py")));
        // The log shows that the installer itself ran a single time, which the model's flags alone
        // could not prove.
        QCOMPARE(test::recordedRuns(rig.box.installerLog()).size(), 1);
    }
};

// The application object created here provides the event processing that the waits in finish()
// depend on.
QTEST_MAIN(SettingsModelTest)
#include "SettingsModelTest.moc"
