// The settings page drawn offscreen: which rows each state shows. With
// TOVREL_SHOTS set (under Xvfb) it also saves screenshots of the page top,
// the farm daemon section and the updates section.
#include "settings/SettingsView.h"

#include "design/BoundedLineEdit.h"
#include "design/Chrome.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farmservice/FarmDaemon.h"
#include "farmservice/FarmSandbox.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "platform/Relauncher.h"
#include "platform/SecretStore.h"
#include "settings/UpdateDriver.h"

#include "support/InView.h"
#include "support/ListsFarm.h"
#include "support/LayoutCheck.h"
#include "support/Patience.h"
#include "support/Screens.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tovrel;
using tovrel::test::FarmSandbox;

// The poll tests carry this enum as a table column, and QTest keeps column values by meta type.
// The macro specializes a Qt template, so it has to stand at global scope, outside the namespaces
// below.
Q_DECLARE_METATYPE(tovrel::test::ListsFarm::List)

namespace {

// Runs the event loop until the coroutine is done or the patience runs out. On a timeout
// QTRY_VERIFY marks the test failed but returns only from this helper, so the caller carries on.
void finish(QCoro::Task<void> task) { QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), test::kPatienceMs); }

// Asks whether the part would be visible if the page itself were, so it also works on a page that
// was never shown. A name without a part gives false too, so a check that something is hidden
// depends on the name being spelled right.
bool shown(const SettingsView &v, const char *name) {
    QWidget *w = v.part(QLatin1String(name));
    return w && w->isVisibleTo(const_cast<SettingsView *>(&v));
}

// The part is dereferenced unchecked: the name must belong to a label that the page has.
QString text(const SettingsView &v, const char *name) { return v.part<QLabel>(QLatin1String(name))->text(); }

} // namespace

// Each slot builds its own Page, so no state passes from one test or data row to the next except
// `shots`. A slot whose name ends in _data fills the table for the slot it is named after, which
// then runs once per row.
class SettingsViewTest : public QObject {
    Q_OBJECT

    struct Page {
        // Members are built in this order and destroyed in reverse. The sandbox comes first
        // because the daemon takes its places from it, and the view comes last so that it goes
        // before everything its ports point to.
        FarmSandbox box;
        Preferences preferences;
        FarmDaemon daemon{box.places()};
        RecordingDesktop desktop;
        RecordingRelauncher relauncher;
        CountingUpdateFramework framework;
        UpdateDriver driver{&framework};
        // What the updater's fetch returns. It is read when a check runs, so a test can change it
        // after the page is built.
        QByteArray feed;
        // The plist entries of the running app, as opposed to those of the bundle on disk. The
        // model gets a pointer to this, and a test that needs more entries adds them before
        // make().
        InfoPlist running;
        std::unique_ptr<Updater> updater;
        std::unique_ptr<SettingsView> view;

        // Running 1.2; `installed` is what the bundle on disk says.
        explicit Page(const QString &installed = QStringLiteral("1.2")) {
            const QString bundle = box.path(QStringLiteral("bundle"));
            FarmSandbox::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                                   "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" +
                                       installed.toUtf8() + "</string></dict></plist>");
            // The running version stays 1.2 whatever `installed` is, so Page("1.3") gives a window
            // of 1.2 over a bundle of 1.3, which is the mismatch case.
            running.strings.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2"));
            // The fetch ignores the URL and answers from `feed`, so no check reaches the network.
            // The lambda captures this, so a Page has to stay where it was built.
            updater = std::make_unique<Updater>(QUrl(QStringLiteral("https://releases.example/appcast.xml")),
                                                QStringLiteral("1.2"), std::nullopt, bundle,
                                                [this](QUrl) -> QCoro::Task<Result<QByteArray>> { co_return feed; });
        }
        // Wires the view to this Page's own fakes and files. What a test wants in place when the
        // view is built, such as preferences, sandbox files or plist entries, has to be set before
        // this call. `farm` is borrowed: the caller declares it before the Page so that it
        // outlives the view.
        SettingsView &make(FarmClient *farm = nullptr) {
            SettingsModel::Ports p;
            p.farm = farm;
            p.preferences = &preferences;
            p.daemon = &daemon;
            p.desktop = &desktop;
            p.relauncher = &relauncher;
            p.updater = updater.get();
            p.updateDriver = &driver;
            p.runningInfo = &running;
            view = std::make_unique<SettingsView>(p);
            Theme::tovrelChrome(view.get());
            // A fixed size makes layout checks repeatable; the long error test compares the width
            // with this 900.
            view->resize(900, 1100);
            return *view;
        }
        // Publishes a feed with one item and waits for the check to end. It goes through the
        // view's model, so make() must come first. The notes are pasted into the XML as they are
        // and must not hold markup characters.
        void offer(const QByteArray &version, const QByteArray &notes) {
            feed = "<rss><item><description>" + notes + "</description><enclosure url=\"https://dl.example/T.dmg\" "
                   "shortVersionString=\"" + version + "\"/></item></rss>";
            finish(view->model().check());
        }
    };

    // The folder for screenshots. Empty means that none are taken, and save() then returns at
    // once.
    QString shots;

    // A failed check in here marks the test failed but leaves only this helper. A null section
    // keeps the page scrolled where it is.
    void save(SettingsView &view, const char *section, const QString &name) {
        if (shots.isEmpty())
            return;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // Scrolling comes after the window is exposed, since the section has its final position
        // only once the page is laid out. The 40 pixels leave some room above or below the
        // section.
        if (section)
            view.findChild<QScrollArea *>()->ensureWidgetVisible(view.section(QLatin1String(section)), 0, 40);
        // Handles what the scrolling left in the event queue before the picture is taken.
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        const QString path = shots + QLatin1Char('/') + name + QStringLiteral(".png");
        QVERIFY2(image.save(path), qPrintable(path));
        QVERIFY(test::isDark(image));
        view.hide();
    }

private Q_SLOTS:
    // QTest runs this once before the other slots, so the fonts are registered before any page is
    // built and measured.
    void initTestCase() {
        Theme::registerBundledFonts();
        // Only the presence of the variable counts, not its value. The pictures go under the build
        // directory named by the second variable.
        if (qEnvironmentVariableIsSet("TOVREL_SHOTS")) {
            shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
            QVERIFY(QDir().mkpath(shots));
        }
    }

    void sectionsInOrder() {
        Page page;
        SettingsView &v = page.make();
        const QStringList titles = {"Account", "Farm connection", "Farm API token", "Publishing API (writes)",
                                    "Set up this Mac", "Notifications", "Farm daemon", "Updates", "About"};
        // Starting at -1 lets the first section sit at index 0. indexOf() also gives -1 for a
        // widget that is not in the layout, so such a section fails the comparison instead of
        // passing.
        int last = -1;
        for (const QString &t : titles) {
            QWidget *s = v.section(t);
            QVERIFY2(s, qPrintable(t));
            const int at = s->parentWidget()->layout()->indexOf(s);
            // Only the order is checked: other widgets may stand between two sections.
            QVERIFY2(at > last, qPrintable(t));
            last = at;
        }
        // No wizard is built in here: its button waits for one.
        QVERIFY(!v.part(QStringLiteral("openSetupWizard"))->isEnabled());
        QCOMPARE(text(v, "linkStatus"), QStringLiteral("Not checked yet: it runs when you sign in."));
        // "Set up this Mac" holds the wizard's button, its explanation and the
        // link's line; the link's line carries the remote access outcome.
        QStringList setupRows;
        // Empty and hidden labels are left out, so the comparison below covers just the text a
        // user would see, in the order findChildren() returns it. An extra visible label in this
        // section fails the test.
        for (QLabel *label : v.section(QStringLiteral("Set up this Mac"))->findChildren<QLabel *>())
            if (!label->text().isEmpty() && label->isVisibleTo(&v))
                setupRows.append(label->text());
        QCOMPARE(setupRows, (QStringList{QStringLiteral("Prerequisites, the owner account, the machine credential, the farm daemon, "
                                                        "phone enrollment, WebDriverAgent, and keep-awake — one guided flow, every "
                                                        "stage re-runnable."),
                                         QStringLiteral("Control-plane link"),
                                         QStringLiteral("Not checked yet: it runs when you sign in.")}));
        QVERIFY(!shown(v, "signedInAsRow"));
        // This page has no farm client, so the connection reads as unreachable and all counts as
        // zero.
        QCOMPARE(text(v, "farmStatus"), QStringLiteral("unreachable"));
        QCOMPARE(text(v, "devices"), QStringLiteral("0 ready · 0 busy · 0 quarantined"));
        QCOMPARE(text(v, "appVersion"), QStringLiteral("1.2"));
        save(v, nullptr, QStringLiteral("settings-top"));
    }

    // Updates: state × compatibility × whether in-app install is configured.
    void updates_data() {
        // `installed` is the version on disk; the running one is 1.2 in every row. The two lists
        // need not cover all parts: a part named in neither is not checked for that row.
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QByteArray>("offer");  // empty: no check
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("not checked") << "1.2" << QByteArray() << false << QStringList{"undetermined", "updateStatus"}
                                     << QStringList{"mismatchBlock", "availableBlock", "withheldBlock", "updateBadge"};
        QTest::newRow("up to date") << "1.2" << QByteArray("1.2") << false << QStringList{}
                                    << QStringList{"undetermined", "updateStatus", "mismatchBlock", "availableBlock", "withheldBlock", "updateBadge"};
        // With 1.2 on disk and running, 1.3 is a real offer. Without the public key entry the page
        // points to installing by hand; the next row has the entry and gets the install button
        // instead.
        QTest::newRow("offer, by hand") << "1.2" << QByteArray("1.3") << false
                                        << QStringList{"availableBlock", "updateBadge", "installByHand", "releaseNotes"}
                                        << QStringList{"installUpdate", "mismatchBlock", "withheldBlock"};
        QTest::newRow("offer, in app") << "1.2" << QByteArray("1.3") << true << QStringList{"availableBlock", "installUpdate"}
                                       << QStringList{"installByHand"};
        // The feed offers the same 1.3 that is already on disk while 1.2 runs, so the offer is
        // withheld and the page explains the mismatch instead.
        QTest::newRow("mismatch") << "1.3" << QByteArray("1.3") << false << QStringList{"mismatchBlock", "withheldBlock"}
                                  << QStringList{"availableBlock", "updateBadge", "undetermined"};
    }
    void updates() {
        QFETCH(QString, installed);
        QFETCH(QByteArray, offer);
        QFETCH(bool, configured);
        QFETCH(QStringList, visible);
        QFETCH(QStringList, hidden);
        Page page(installed);
        // The entry goes in before make(), so the view is built with in-app install already
        // configured. Here its presence is what matters, and the value is just filler.
        if (configured)
            page.running.strings.insert(QLatin1String(UpdateDriver::publicKeyEntry), QStringLiteral("key"));
        SettingsView &v = page.make();
        // Seven lines of notes, more than the page shows; the count of line breaks below relies on
        // this.
        if (!offer.isEmpty())
            page.offer(offer, "Line 1\nLine 2\nLine 3\nLine 4\nLine 5\nLine 6\nLine 7");
        for (const QString &name : visible)
            QVERIFY2(shown(v, name.toLatin1().constData()), qPrintable(name));
        for (const QString &name : hidden)
            QVERIFY2(!shown(v, name.toLatin1().constData()), qPrintable(name));
        if (offer.isEmpty()) {
            QCOMPARE(text(v, "updateStatus"), QStringLiteral("Not checked yet."));
            QCOMPARE(text(v, "installedOnDisk"), QStringLiteral("unknown — ") + Updater::notCheckedVerdict);
        }
        if (shown(v, "releaseNotes")) {
            // The seven lines sent hold six line breaks. Five in the label mean six rows of text,
            // so the notes were shortened.
            QCOMPARE(text(v, "releaseNotes").count(QLatin1Char('\n')), 5);
            QCOMPARE(text(v, "badgeText"), QStringLiteral("1.3 available"));
            // The button hands the enclosure URL of the feed to the desktop, and the recording
            // desktop keeps it instead of opening a browser.
            v.part<QPushButton>(QStringLiteral("viewRelease"))->click();
            QCOMPARE(page.desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://dl.example/T.dmg"))});
            // Dismissing takes away the badge only; the offer itself stays on the page.
            v.part<QPushButton>(QStringLiteral("dismissBadge"))->click();
            QVERIFY(!shown(v, "updateBadge"));
            QVERIFY(shown(v, "availableBlock"));
        }
        if (configured) {
            // The install goes through the update framework, whose fake counts the controllers
            // made: one click has to make exactly one.
            v.part<QPushButton>(QStringLiteral("installUpdate"))->click();
            QCOMPARE(page.framework.controllers, 1);
        }
        if (installed == QLatin1String("1.3")) {
            QCOMPARE(text(v, "installedOnDisk"), QStringLiteral("1.3"));
            QVERIFY(text(v, "withheldReason").startsWith(QStringLiteral("The update was NOT offered — This window is running version 1.2")));
            // The relauncher only records the request, so the test process keeps running.
            v.part<QPushButton>(QStringLiteral("reopenInstalled"))->click();
            QCOMPARE(page.relauncher.relaunches, 1);
            save(v, "Updates", QStringLiteral("settings-updates-mismatch"));
        } else if (shown(v, "installByHand")) {
            // Takes back the dismissal made by the click above before the picture is taken.
            page.updater->setDismissedVersion(std::nullopt);
            save(v, "Updates", QStringLiteral("settings-updates-offer"));
        }
    }

    // "Check for Updates", pressed from the keyboard with the button at the
    // foot of the view, keeps the keyboard while it checks (it does not jump
    // to the field below it, moving the page) and brings what the check
    // found into view under it.
    void theOutcomeOfACheckStaysInView() {
        Page page;
        SettingsView &v = page.make();
        // 300 pixels is too low for the whole page, so it has to scroll and the outcome can land
        // outside the view.
        v.resize(900, 300);
        v.show();
        // Keyboard focus needs an active window: without it focusWidget() below would not report
        // the button.
        QVERIFY(QTest::qWaitForWindowActive(&v, test::kPatienceMs));
        auto *check = v.part<QPushButton>(QStringLiteral("checkForUpdates"));
        QScrollArea *scroll = test::scrollOf(check);
        QVERIFY(scroll);
        // With no margin the page scrolls just far enough to show the button, which leaves no
        // spare room under it for the outcome.
        scroll->ensureWidgetVisible(check, 0, 0);
        check->setFocus(Qt::TabFocusReason);
        QVERIFY(test::inView(scroll, check));
        // The feed is set directly because offer() would run the check itself, and here the key
        // press has to start it.
        page.feed = "<rss><item><enclosure url=\"https://dl.example/T.dmg\" shortVersionString=\"1.3\"/></item></rss>";

        QTest::keyClick(check, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(shown(v, "availableBlock"), test::kPatienceMs);
        // Qt moves the focus on when the focused widget is disabled, so this fails if the button
        // is simply disabled during the check.
        QCOMPARE(QApplication::focusWidget(), check);
        // The scrolling may follow the block's appearance by a few events, hence a second wait.
        QTRY_VERIFY_WITH_TIMEOUT(test::inView(scroll, v.part(QStringLiteral("availableVersion"))), test::kPatienceMs);
        QVERIFY(test::inView(scroll, check));
    }

    // Farm daemon blocks: present × registered × installable.
    void daemonBlocks_data() {
        // Unlike the updates table, `visible` is complete here: a block that a row doesn't name
        // must be hidden.
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("installable");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("nothing, no payload") << false << false << false << QStringList{"noFarm"};
        QTest::newRow("nothing, payload") << false << false << true << QStringList{"installBlock"};
        // A farm on disk without its agent counts as installed and can still be installed again,
        // so both blocks show. Once the agent is registered too, the install block goes.
        QTest::newRow("present, unregistered") << true << false << true << QStringList{"installBlock", "installedBlock"};
        QTest::newRow("present, registered") << true << true << true << QStringList{"installedBlock"};
        // Agent files without a farm are leftovers. Their block comes on top of the install block
        // or the no-farm text, whichever the payload decides.
        QTest::newRow("leftover agents, payload") << false << true << true << QStringList{"installBlock", "leftoverBlock"};
        QTest::newRow("leftover agents, no payload") << false << true << false << QStringList{"noFarm", "leftoverBlock"};
    }
    void daemonBlocks() {
        QFETCH(bool, present);
        QFETCH(bool, registered);
        QFETCH(bool, installable);
        QFETCH(QStringList, visible);
        Page page;
        // The three flags become files in the sandbox, written before make() so that the view is
        // built over that state.
        if (present)
            page.box.writeFarm(page.box.root() + QStringLiteral("/farm"));
        if (registered)
            FarmSandbox::writeFile(page.box.agentFile(), "[Service]\n");
        if (installable)
            page.box.writeBundle();
        SettingsView &v = page.make();
        // Comparing for equality checks both directions: a named block must show and an unnamed
        // one must not.
        for (const char *block : {"noFarm", "installBlock", "installedBlock", "leftoverBlock"})
            QCOMPARE(shown(v, block), visible.contains(QLatin1String(block)));
        if (present) {
            // No probe has run in this test, so the update button is disabled and its tooltip has
            // to give the reason.
            QVERIFY(!v.part(QStringLiteral("updateFarm"))->isEnabled());
            QCOMPARE(v.part(QStringLiteral("updateFarm"))->toolTip(), QStringLiteral("The upgrade command has not been probed yet."));
        }
        if (present && !registered)
            save(v, "Farm daemon", QStringLiteral("settings-farm-daemon"));
    }

    // Uninstalling asks first, without holding the page: the question is
    // open when the button returns, Cancel uninstalls nothing, and only the
    // destructive answer starts the uninstall.
    void uninstallAsksFirst() {
        Page page;
        // An agent file with no farm beside it gives the leftover block, whose button starts the
        // uninstall here.
        FarmSandbox::writeFile(page.box.agentFile(), "[Service]\n");
        SettingsView &v = page.make();
        v.show();
        QVERIFY(shown(v, "leftoverBlock"));
        // Looking up the box right after click() works only if the question doesn't block: a modal
        // exec() would hold click() until someone answered.
        const auto ask = [&v]() -> QMessageBox * {
            v.part<QPushButton>(QStringLiteral("uninstallLeftover"))->click();
            return v.findChild<QMessageBox *>(QStringLiteral("confirmUninstall"));
        };
        // The pointer turns null when the box is deleted, which is how the test sees that it is
        // gone.
        QPointer<QMessageBox> box = ask();
        QVERIFY(box && box->isVisible());
        QVERIFY(!v.model().uninstallingService());
        box->button(QMessageBox::Cancel)->click();
        // The old box must be deleted before asking again, or the lookup by name could return it
        // instead of the new one.
        QTRY_VERIFY_WITH_TIMEOUT(!box, test::kPatienceMs);
        QVERIFY(!v.model().uninstallingService());

        box = ask();
        QVERIFY(box);
        QAbstractButton *go = nullptr;
        // The button is found by its role, so the test doesn't depend on its wording.
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::DestructiveRole)
                go = b;
        QVERIFY(go);
        go->click();
        // Either flag proves that the click started something, so the check doesn't depend on how
        // far the uninstall is when click() returns.
        QVERIFY(v.model().uninstallingService() || v.model().serviceAction());
        QTRY_VERIFY_WITH_TIMEOUT(!box, test::kPatienceMs);
    }

    // A farm that answered with lists that could not be read is not
    // connected, and its counts are older than the status says.
    void farmConnectionFollowsWhatThePollRead_data() {
        using List = test::ListsFarm::List;
        // One readable list is enough for "connected". If the phones are the unreadable one, their
        // counts are marked "(last known)". With neither list read the page turns unreachable and
        // shows the error, and the counts stay without the mark. The figures are the same in every
        // row, so a failed poll must not reset them to zero.
        QTest::addColumn<List>("devices");
        QTest::addColumn<List>("jobs");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("devicesRow");
        QTest::addColumn<bool>("error");
        QTest::newRow("both read") << List::read << List::read << "connected" << "2 ready · 0 busy · 1 quarantined" << false;
        QTest::newRow("phones unreadable") << List::unreadable << List::read << "connected"
                                           << "2 ready · 0 busy · 1 quarantined (last known)" << false;
        QTest::newRow("jobs unreadable") << List::read << List::unreadable << "connected"
                                         << "2 ready · 0 busy · 1 quarantined" << false;
        QTest::newRow("both unreadable") << List::unreadable << List::unreadable << "unreachable"
                                         << "2 ready · 0 busy · 1 quarantined" << true;
        QTest::newRow("neither answered") << List::gone << List::gone << "unreachable"
                                          << "2 ready · 0 busy · 1 quarantined" << true;
    }
    void farmConnectionFollowsWhatThePollRead() {
        QFETCH(test::ListsFarm::List, devices);
        QFETCH(test::ListsFarm::List, jobs);
        QFETCH(QString, status);
        QFETCH(QString, devicesRow);
        QFETCH(bool, error);
        // Declared before the Page so that the farm client outlives the view that points to it.
        test::ListsFarm lists;
        QVERIFY(lists.start());
        Page page;
        SettingsView &v = page.make(lists.farm.get());
        // The poll comes after make(), so the view has to follow the change by itself. The checks
        // below don't wait, so they need the poll to be finished when this returns.
        lists.poll(devices, jobs);
        QCOMPARE(text(v, "farmStatus"), status);
        QCOMPARE(text(v, "devices"), devicesRow);
        QCOMPARE(shown(v, "farmError"), error);
        // With both lists failing, the text starts with the reason for the devices list.
        if (error)
            QVERIFY(text(v, "farmError").startsWith(QStringLiteral("devices: ")));
    }

    // A farm whose error text is a megabyte of one word: the page says why
    // in a few lines, wrapped inside the word, and keeps to its view.
    void aMegabyteFarmErrorKeepsToThePage() {
        test::ListsFarm lists;
        QVERIFY(lists.start());
        Page page;
        SettingsView &v = page.make(lists.farm.get());
        // The page is really shown here, since the test measures laid out widgets and not just
        // their visibility flags.
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v, test::kPatienceMs));
        lists.poll(test::ListsFarm::List::refusedAtLength, test::ListsFarm::List::refusedAtLength);
        // The new error text changes the layout, and the width and the faults mean something only
        // once that has settled.
        test::LayoutCheck::layOutPending();
        QCOMPARE(text(v, "farmStatus"), QStringLiteral("unreachable"));
        QVERIFY(shown(v, "farmError"));
        // Still the width from make(): the long word must not push the window wider.
        QCOMPARE(v.width(), 900);
        const QStringList faults = test::LayoutCheck::faults(&v);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const QString error = text(v, "farmError");
        QVERIFY2(error.startsWith(QStringLiteral("devices: xxx")), qPrintable(error.left(40)));
        // Line breaks are removed before counting because wrapping inside the word can add them.
        // What is left of the megabyte may be at most 420 characters, prefix included.
        QVERIFY2(QString(error).remove(QLatin1Char('\n')).size() <= 420, qPrintable(QString::number(error.size())));
    }

    // The farm connection against the farm simulator: connected with its
    // counts, then unreachable with the client's error once it is gone.
    void farmConnection() {
        QProcess farmsim;
        // Port 0 lets the system pick a free port, so parallel runs don't collide. The simulator
        // then has to say which one it got.
        QVERIFY(test::startProgram(farmsim, QStringLiteral(FARMSIM_PATH), {QStringLiteral("--port"), QStringLiteral("0")}));
        const QString line = test::nextLine(farmsim).value_or(QString());
        const qsizetype at = line.lastIndexOf(QLatin1Char(':'));
        QVERIFY2(at > 0, qPrintable(line));
        const QUrl base(QStringLiteral("http://127.0.0.1:") + line.mid(at + 1) + QLatin1Char('/'));
        // Built before the Page, so it outlives the view that borrows it.
        FarmClient farm(base);
        Page page;
        SettingsView &v = page.make(&farm);
        farm.startPolling(std::chrono::milliseconds(200));
        QTRY_COMPARE_WITH_TIMEOUT(text(v, "farmStatus"), QStringLiteral("connected"), test::kPatienceMs);
        QCOMPARE(text(v, "endpoint"), base.toString());
        // The counts may arrive after the status, so they get their own wait. Any number of ready
        // devices but zero will do.
        QTRY_VERIFY_WITH_TIMEOUT(!text(v, "devices").startsWith(QStringLiteral("0 ready")), test::kPatienceMs);
        QVERIFY(!shown(v, "farmError"));
        farmsim.kill();
        // Waits until the process has ended, so later polls find nobody listening on the port.
        farmsim.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(text(v, "farmStatus"), QStringLiteral("unreachable"), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(v, "farmError"), test::kPatienceMs);
    }

    // An address of 100,000 characters in the preferences file: the field
    // shows its start, and an edit goes back to the file with all the rest.
    void aLongSettingGoesBackWhole_data() {
        // Each row pairs the field on the page with the preference key it edits.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::newRow("publishing API") << "publishBase" << SettingsModel::publishAPIBaseKey;
        QTest::newRow("appcast override") << "appcastOverride" << SettingsModel::appcastURLKey;
    }
    void aLongSettingGoesBackWhole() {
        QFETCH(QString, field);
        QFETCH(QString, key);
        // 8 + 100,000 + 9 characters, 100,017 in all.
        const QString value = QStringLiteral("https://") + QString(100'000, u'a') + QStringLiteral(".example/");
        Page page;
        // Stored before make(), because the field has to start out with the long value.
        page.preferences.setValue(key, value);
        SettingsView &v = page.make();
        auto *edit = v.part<BoundedLineEdit>(field);
        QVERIFY(edit);
        // The field shows only a part and keeps the rest aside; value() has to give both joined.
        QVERIFY(edit->holdsRest());
        QCOMPARE(edit->value(), value);
        edit->setSelection(0, 5);
        QTest::keyClick(edit, Qt::Key_X);
        // Read right after the key press, with no Enter and no change of focus: the edit is stored
        // as it is typed.
        QCOMPARE(page.preferences.stringOr(key), QStringLiteral("x") + value.sliced(5));
    }
};

// Supplies main() with a QApplication and runs the slots. The moc file is included after it
// because a class with Q_OBJECT defined in a .cpp needs its generated code in the same translation
// unit.
QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
