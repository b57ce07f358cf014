#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/ContentModel.h"
#include "app/ContentView.h"
#include "app/FleetReadout.h"
#include "app/MainWindow.h"
#include "app/MenuBarExtra.h"
#include "app/NavCommands.h"
#include "app/Pages.h"
#include "app/QuitWithoutTray.h"
#include "app/Scenes.h"
#include "app/Sidebar.h"
#include "app/SidebarRow.h"
#include "app/WindowKeys.h"
#include "core/Clock.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farmviews/DisconnectedBanner.h"
#include "history/PageBits.h"
#include "history/RunDetailView.h"
#include "platform/CurlTransfers.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "publishing/PublishPageContext.h"
#include "publishing/TasksModel.h"
#include "publishing/TasksView.h"
#include "screens/PhoneWindow.h"
#include "settings/SettingsView.h"
#include "settings/Updater.h"
#include "setup/SetupWizardView.h"

#include <QAction>
#include <QApplication>
#include <QCoroSignal>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>

#include <optional>

#include "support/Latch.h"
#include "support/ListsFarm.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"

using namespace tovrel;
using tovrel::test::Latch;

Q_DECLARE_METATYPE(tovrel::ContentModel::Session::Kind)
Q_DECLARE_METATYPE(tovrel::ContentModel::Gate)
Q_DECLARE_METATYPE(tovrel::test::ListsFarm::List)

namespace {


DeviceInfo phone(const QString &key, const QString &status) {
    DeviceInfo d;
    d.key = key;
    d.name = key;
    d.status = status;
    return d;
}

using Session = ContentModel::Session;

// The foot's address line: the label whose tooltip names the account.
QLabel *footAddress(const QWidget &sidebar) {
    for (QLabel *l : sidebar.findChildren<QLabel *>())
        if (l->toolTip().contains(QLatin1String("Signed in to Tovrel as ")))
            return l;
    return nullptr;
}

// What a tooltip puts on screen: Qt reads it as markup only when
// Qt::mightBeRichText says so, and as plain text otherwise.
QString shownToolTip(const QWidget *w) {
    const QString tip = w->toolTip();
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

// The tray menu's lines as the operator sees them: the shown ones, a rule as
// "---".
QStringList shownLines(const QMenu &menu) {
    QStringList out;
    for (const QAction *a : menu.actions())
        if (a->isVisible())
            out.append(a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

// The tray menu's line under a point of it, as shownLines() writes it;
// "(none)" where there is none.
QString lineAt(const QMenu &menu, QPoint at) {
    const QAction *a = menu.actionAt(at);
    return !a ? QStringLiteral("(none)") : a->isSeparator() ? QStringLiteral("---") : a->text();
}

// A farm whose lists change from poll to poll as the test says: the
// statuses of its phones and how many jobs wait, or no answer at all.
struct ChangingFarm {
    test::FakeHttpServer server;
    std::unique_ptr<FarmClient> farm;

    bool start() {
        if (!server.listen())
            return false;
        farm = std::make_unique<FarmClient>(server.baseUrl());
        return true;
    }
    void poll(const QStringList &statuses, int queued) {
        QJsonArray phones, jobs;
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            const QByteArray key = "p" + QByteArray::number(i);
            phones.append(test::ListsFarm::phone(key.constData(), int(i), statuses[i].toUtf8().constData()));
        }
        for (int i = 0; i < queued; ++i)
            jobs.append(QJsonObject{{"id", i},         {"suite", "smoke"}, {"priority", 0},
                                    {"status", "queued"}, {"attempts", 0},  {"enqueued_at", 1.0e9}});
        server.setDefault("/devices", test::FakeHttpReply::json(200, QJsonObject{{"devices", phones}}));
        server.setDefault("/jobs", test::FakeHttpReply::json(200, QJsonObject{{"jobs", jobs}}));
        test::await(farm->refresh());
    }
    void pollUnanswered() {
        server.setDefault("/devices", test::FakeHttpReply::drop());
        server.setDefault("/jobs", test::FakeHttpReply::drop());
        test::await(farm->refresh());
    }
};

// A poll of the farm while the tray's menu is open, and the lines the menu
// shows above its first rule then.
struct TrayPoll {
    std::optional<QStringList> phones; // none: the farm does not answer
    int queued = 0;
    QStringList open;
};

} // namespace

Q_DECLARE_METATYPE(QList<TrayPoll>)

class MainWindowTest : public QObject {
    Q_OBJECT

    ManualClock *clock = nullptr;
    FarmClient *farm = nullptr;
    AppState *state = nullptr;
    Preferences *prefs = nullptr;
    QStringList log;
    Latch *latch = nullptr;
    int machineLinks = 0;

    StartupPorts recordingPorts() {
        StartupPorts p;
        p.requestNotifications = [this] { log << QStringLiteral("notify"); };
        p.startFarmPoll = [this] { log << QStringLiteral("poll"); };
        p.migrateLegacySettings = [this](const QString &url) { log << QStringLiteral("migrate ") + url; };
        p.configure = [this](const QString &url, const QString &key) {
            log << QStringLiteral("configure ") + url + QLatin1Char(' ') + key;
        };
        p.configureAPI = [this](const QString &base) { log << QStringLiteral("api '") + base + QLatin1Char('\''); };
        p.restoreSession = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("restore");
            co_await latch->wait();
            log << QStringLiteral("restored");
        };
        p.startMachineLink = [this] { ++machineLinks; };
        return p;
    }

    ContentModel *model(Session initial = {}) {
        return new ContentModel(*farm, *state, *prefs, BackendSettings{QStringLiteral("https://b.example"), QStringLiteral("k")},
                                recordingPorts(), initial);
    }

    AppContext context() {
        AppContext c;
        c.farm = farm;
        c.appState = state;
        c.preferences = prefs;
        c.backend = {QStringLiteral("https://b.example"), QStringLiteral("k")};
        return c;
    }

private Q_SLOTS:
    void init() {
        clock = new ManualClock;
        FarmClient::Ports ports;
        ports.clock = clock;
        farm = new FarmClient(QUrl(QStringLiteral("http://127.0.0.1:9/")), ports);
        state = new AppState;
        prefs = new Preferences;
        latch = new Latch;
        log.clear();
        machineLinks = 0;
    }
    void cleanup() {
        // A restore a test left waiting ends, so its start-up finishes too
        // (the latch's awaiters resume on the next turn of the event loop).
        latch->release();
        QCoreApplication::processEvents();
        delete latch;
        delete prefs;
        delete state;
        delete farm;
        delete clock;
    }

    void startupRunsInOrderAndOnlyTheRestoreWaits() {
        std::unique_ptr<ContentModel> m(model());
        auto task = m->runStartup();
        QCOMPARE(log, (QStringList{"notify", "poll", "migrate https://b.example", "configure https://b.example k",
                                   "api ''", "restore"}));
        QVERIFY(!task.isReady());
        latch->release();
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), test::kPatienceMs);
        QCOMPARE(log.last(), QStringLiteral("restored"));
    }

    void startupReadsThePublishingBase() {
        prefs->setValue(ContentModel::publishAPIBaseKey, QStringLiteral("http://127.0.0.1:5555/"));
        std::unique_ptr<ContentModel> m(model());
        m->runStartup();
        QVERIFY(log.contains(QStringLiteral("api 'http://127.0.0.1:5555/'")));
        latch->release();
    }

    // Each main window runs the sequence when it first comes on screen; a
    // second one runs it again while the first still waits for its restore.
    void everyMainWindowRunsTheStartupOnce() {
        MainWindowWiring wiring;
        wiring.ports = recordingPorts();
        wiring.session = [] { return Session{}; };
        auto *first = new MainWindow(context(), wiring);
        first->show();
        QCOMPARE(log.count(QStringLiteral("poll")), 1);
        first->hide();
        first->show(); // showing again is not a new window
        QCOMPARE(log.count(QStringLiteral("poll")), 1);
        auto *second = new MainWindow(context(), wiring);
        second->show();
        QCOMPARE(log.count(QStringLiteral("poll")), 2);
        QCOMPARE(log.count(QStringLiteral("restore")), 2);
        QCOMPARE(first->content()->currentContent(), first->content()->progressView());
        latch->release();
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("restored")), 2, test::kPatienceMs);
        delete first;
        delete second;
    }

    void gate_data() {
        QTest::addColumn<Session::Kind>("kind");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<ContentModel::Gate>("gate");
        QTest::newRow("signed in before the restore settled") << Session::SignedIn << false << ContentModel::Gate::App;
        QTest::newRow("signed in") << Session::SignedIn << true << ContentModel::Gate::App;
        QTest::newRow("restoring") << Session::SignedOut << false << ContentModel::Gate::Restoring;
        QTest::newRow("signed out") << Session::SignedOut << true << ContentModel::Gate::SignIn;
        QTest::newRow("working after the restore") << Session::Working << true << ContentModel::Gate::SignIn;
        QTest::newRow("working while restoring") << Session::Working << false << ContentModel::Gate::Restoring;
    }
    void gate() {
        QFETCH(Session::Kind, kind);
        QFETCH(bool, settled);
        QFETCH(ContentModel::Gate, gate);
        std::unique_ptr<ContentModel> m(model());
        m->setSession({kind, QStringLiteral("a@x"), settled});
        QCOMPARE(m->gate(), gate);
    }

    void gateShowsTheMatchingContent() {
        int cards = 0;
        std::unique_ptr<ContentModel> m(model());
        ContentView view(*m, [](AppSection) { return new QWidget; }, [&] { ++cards; return new QWidget; });
        QCOMPARE(view.currentContent(), view.progressView());
        m->setSession({Session::SignedOut, {}, true});
        QCOMPARE(view.currentContent(), view.signInCard());
        m->setSession({Session::Working, {}, true});
        m->setSession({Session::SignedOut, {}, true});
        QCOMPARE(cards, 1); // the card survives the switching
        m->setSession({Session::SignedIn, {}, true});
        QCOMPARE(view.currentContent(), view.appView());
        QVERIFY(m->footEmail().isEmpty());
    }

    void machineLinkStartsOnEveryArrivalAtSignedIn() {
        std::unique_ptr<ContentModel> m(model({Session::SignedIn, QStringLiteral("a@x"), true}));
        QCOMPARE(machineLinks, 0); // the state the window came up with is no change
        m->setSession({Session::SignedIn, QStringLiteral("a@x"), true});
        QCOMPARE(machineLinks, 0);
        m->setSession({Session::SignedIn, QStringLiteral("b@x"), true});
        QCOMPARE(machineLinks, 1);
        m->setSession({Session::SignedOut, {}, true});
        m->setSession({Session::Working, {}, true});
        QCOMPARE(machineLinks, 1);
        m->setSession({Session::SignedIn, QStringLiteral("b@x"), true});
        QCOMPARE(machineLinks, 2);
        QCOMPARE(m->footEmail(), QStringLiteral("b@x"));
    }

    void alertBadgeCountsWhatTheFeedLists() {
        std::unique_ptr<ContentModel> m(model());
        QVERIFY(!m->badge(AppSection::alerts));
        for (double t : {100.0, 200.0, 300.0}) {
            clock->setEpoch(t);
            farm->raise(QStringLiteral("warn"), QStringLiteral("p"), QStringLiteral("m"));
        }
        Alert p1;
        p1.ts = 150;
        Alert p2;
        p2.ts = 250;
        m->setPublishAlerts({p1, p2});
        QCOMPARE(m->badge(AppSection::alerts)->count, 5);
        QCOMPARE(m->badge(AppSection::alerts)->color, Theme::accent);

        QSignalSpy badges(m.get(), &ContentModel::badgesChanged);
        prefs->setValue(ContentModel::clearedBeforeKey, 200.0); // equal stamp is not counted
        QCOMPARE(badges.count(), 1);
        QCOMPARE(m->badge(AppSection::alerts)->count, 2);
        prefs->setValue(ContentModel::clearedBeforeKey, 1000.0);
        QVERIFY(!m->badge(AppSection::alerts));
        QVERIFY(!m->badge(AppSection::settings));
    }

    void devicesBadgeAndReadoutFollowQuarantine() {
        std::unique_ptr<ContentModel> m(model({Session::SignedIn, {}, true}));
        ContentView view(*m, [](AppSection) { return new QWidget; }, {});
        FleetReadout *readout = view.sidebar()->readout();
        QVERIFY(!m->badge(AppSection::devices));
        QCOMPARE(readout->figure(2), QStringLiteral("00"));
        QCOMPARE(readout->figureColor(2), Theme::ash);
        QCOMPARE(readout->opacity(), 0.45); // no poll has answered yet

        QList<DeviceInfo> fleet;
        for (int i = 0; i < 12; ++i)
            fleet.append(phone(QStringLiteral("q") + QString::number(i), QStringLiteral("quarantined")));
        fleet.append(phone(QStringLiteral("r"), QStringLiteral("ready")));
        farm->setDevices(fleet);
        QCOMPARE(m->badge(AppSection::devices)->count, 12);
        QCOMPARE(m->badge(AppSection::devices)->color, Theme::quarantined);
        QCOMPARE(view.sidebar()->row(AppSection::devices)->badge()->count, 12);
        QCOMPARE(readout->figure(0), QStringLiteral("01"));
        QCOMPARE(readout->figure(2), QStringLiteral("12"));
        QCOMPARE(readout->figureColor(2), Theme::dangerInk);
        QCOMPARE(view.sidebar()->farmStateText(), QStringLiteral("Farm unreachable"));
    }

    // The address comes from the sign-in service: shown as it is spelled,
    // never as markup, in the foot and in its tooltip. A tooltip is read as
    // markup only when Qt::mightBeRichText says so, and is shown as that
    // reading puts it on screen.
    void footShowsTheAccountAsPlainText_data() {
        QTest::addColumn<QString>("email");
        QTest::newRow("markup") << QStringLiteral("<a href=\"https://x.example\">ada</a><b>@x</b>");
        QTest::newRow("ampersand") << QStringLiteral("r&d@harbor.example");
        QTest::newRow("entity") << QStringLiteral("ada&amp;ben@harbor.example");
    }
    void footShowsTheAccountAsPlainText() {
        QFETCH(QString, email);
        std::unique_ptr<ContentModel> m(model({Session::SignedIn, email, true}));
        ContentView view(*m, [](AppSection) { return new QWidget; }, {});
        QCOMPARE(view.sidebar()->shownEmail(), email);
        QLabel *foot = footAddress(*view.sidebar());
        QVERIFY(foot);
        QCOMPARE(foot->textFormat(), Qt::PlainText);
        QCOMPARE(shownToolTip(foot), QStringLiteral("Signed in to Tovrel as ") + email);
    }

    // The address is cut in the middle to the room the foot has, at the
    // sidebar's narrowest as at its widest, and shown whole where it fits.
    void footAddressFitsTheFoot_data() {
        QTest::addColumn<int>("sidebarWidth");
        QTest::newRow("narrowest") << 216;
        QTest::newRow("widest") << 280;
    }
    void footAddressFitsTheFoot() {
        QFETCH(int, sidebarWidth);
        const QString longAddress = QStringLiteral("operations.night-shift.team-lead@farm-floor-three.harbor.example");
        std::unique_ptr<ContentModel> m(model({Session::SignedIn, longAddress, true}));
        Sidebar sidebar(*m);
        sidebar.resize(sidebarWidth, 760);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar, test::kPatienceMs));
        QLabel *foot = footAddress(sidebar);
        const QFontMetricsF metrics(foot->font());
        const qreal room = foot->contentsRect().width();
        QVERIFY(metrics.horizontalAdvance(longAddress) > room);
        QVERIFY2(metrics.horizontalAdvance(foot->text()) <= room, qPrintable(foot->text()));
        QVERIFY(foot->text().startsWith(QStringLiteral("oper")));
        QVERIFY(foot->text().endsWith(QStringLiteral("example")));
        QVERIFY(foot->text().contains(QChar(0x2026)));
        // Room for all but the ellipsis: no more than one letter is left out
        // on either side of it.
        const QString shown = QString(foot->text()).remove(QChar(0x2026));
        QVERIFY(metrics.horizontalAdvance(shown) + 2 * metrics.maxWidth() > room - metrics.horizontalAdvance(QChar(0x2026)));

        // An address that fits the room is shown whole, however wide.
        QString fits = QStringLiteral("@harbor.example");
        while (metrics.horizontalAdvance(QLatin1Char('a') + fits) <= room)
            fits.prepend(QLatin1Char('a'));
        m->setSession({Session::SignedIn, fits, true});
        QCOMPARE(foot->text(), fits);
    }

    // The readout, the foot, the tray and the pages' banner say what the
    // last poll read: a list that was not read has last known counts; a farm
    // of which either list was read is online, and one of which neither was
    // is unreachable however it failed (whatever answered on its address
    // with nothing that could be read is not the farm online), with what
    // came back as the banner's detail.
    void fleetFreshnessFollowsThePoll_data() {
        using List = test::ListsFarm::List;
        QTest::addColumn<List>("devices");
        QTest::addColumn<List>("jobs");
        QTest::addColumn<QString>("foot");
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<QString>("readout");
        QTest::addColumn<QStringList>("tray"); // the lines above the first separator
        const QString counts = QStringLiteral("2 ready, 0 busy, 1 quarantined");
        const QStringList unreachable{QStringLiteral("farm daemon unreachable")};
        const QStringList phonesNotRead{"ready 2 (last known) · busy 0 (last known) · queued 1",
                                        "\u26A0\uFE0F 1 quarantined (last known)"};
        QTest::newRow("both read") << List::read << List::read << "Farm online" << 1.0 << "Fleet: " + counts
                                   << QStringList{"ready 2 · busy 0 · queued 1", "\u26A0\uFE0F 1 quarantined"};
        QTest::newRow("phones unreadable") << List::unreadable << List::read << "Farm online" << 0.45
                                           << "Fleet: last known " + counts << phonesNotRead;
        QTest::newRow("phones refused") << List::refused << List::read << "Farm online" << 0.45
                                        << "Fleet: last known " + counts << phonesNotRead;
        QTest::newRow("phones late") << List::late << List::read << "Farm online" << 0.45
                                     << "Fleet: last known " + counts << phonesNotRead;
        QTest::newRow("phones under an unknown coding") << List::coded << List::read << "Farm online" << 0.45
                                                        << "Fleet: last known " + counts << phonesNotRead;
        QTest::newRow("both late") << List::late << List::late << "Farm unreachable" << 0.45
                                   << "Fleet: farm unreachable, last known " + counts << unreachable;
        QTest::newRow("jobs unreadable") << List::read << List::unreadable << "Farm online" << 1.0 << "Fleet: " + counts
                                         << QStringList{"ready 2 · busy 0 · queued 1 (last known)",
                                                        "\u26A0\uFE0F 1 quarantined"};
        QTest::newRow("both unreadable") << List::unreadable << List::unreadable << "Farm unreachable" << 0.45
                                         << "Fleet: farm unreachable, last known " + counts << unreachable;
        QTest::newRow("both not in HTTP") << List::notHttp << List::notHttp << "Farm unreachable" << 0.45
                                          << "Fleet: farm unreachable, last known " + counts << unreachable;
        QTest::newRow("both packed") << List::packed << List::packed << "Farm unreachable" << 0.45
                                     << "Fleet: farm unreachable, last known " + counts << unreachable;
        QTest::newRow("both under an unknown coding") << List::coded << List::coded << "Farm unreachable" << 0.45
                                                      << "Fleet: farm unreachable, last known " + counts << unreachable;
        QTest::newRow("phones unreadable, jobs unanswered")
            << List::unreadable << List::gone << "Farm unreachable" << 0.45
            << "Fleet: farm unreachable, last known " + counts << unreachable;
        QTest::newRow("neither answered") << List::gone << List::gone << "Farm unreachable" << 0.45
                                          << "Fleet: farm unreachable, last known " + counts << unreachable;
    }
    void fleetFreshnessFollowsThePoll() {
        QFETCH(test::ListsFarm::List, devices);
        QFETCH(test::ListsFarm::List, jobs);
        QFETCH(QString, foot);
        QFETCH(qreal, opacity);
        QFETCH(QString, readout);
        QFETCH(QStringList, tray);
        test::ListsFarm lists;
        QVERIFY(lists.start());
        ContentModel m(*lists.farm, *state, *prefs, BackendSettings{}, recordingPorts(), {Session::SignedIn, {}, true});
        ContentView view(m, [](AppSection) { return new QWidget; }, {});
        MenuBarExtra extra(*lists.farm);
        // The banner as the pages embed it.
        QWidget page;
        auto *banner = new FarmBannerBox(*lists.farm, &page);

        lists.poll(devices, jobs);
        QCOMPARE(view.sidebar()->farmStateText(), foot);
        QCOMPARE(view.sidebar()->readout()->opacity(), opacity);
        QCOMPARE(view.sidebar()->readout()->accessibleName(), readout);
        QCOMPARE(view.sidebar()->readout()->figure(0), QStringLiteral("02")); // held, never cleared
        QStringList lines = shownLines(*extra.menu());
        lines = lines.mid(0, lines.indexOf(QStringLiteral("---")));
        QCOMPARE(lines, tray);
        const bool online = foot == QLatin1String("Farm online");
        QCOMPARE(banner->isVisibleTo(&page), !online);
        if (!online) {
            // What came back, for each list, is the banner's detail.
            const QString detail = banner->banner()->reasonText();
            QCOMPARE(std::optional<QString>(detail), lists.farm->lastError());
            QVERIFY2(detail.startsWith(QStringLiteral("devices: ")) && detail.contains(QStringLiteral(" · jobs?limit=200: ")),
                     qPrintable(detail));
        }

        // Read again: current again.
        lists.poll(test::ListsFarm::List::read, test::ListsFarm::List::read);
        QCOMPARE(view.sidebar()->farmStateText(), QStringLiteral("Farm online"));
        QCOMPARE(view.sidebar()->readout()->opacity(), 1.0);
        QCOMPARE(shownLines(*extra.menu()).first(), QStringLiteral("ready 2 · busy 0 · queued 1"));
        QVERIFY(!banner->isVisibleTo(&page));
    }

    // A busy farm changes the tray's menu at every poll while the operator
    // has it open, the pointer resting on "Refresh now": the menu stays open,
    // its lines change their texts where they stand and none comes or goes,
    // so "Refresh now" stays under the pointer (and picked out for the
    // keyboard), and a click there refreshes, never quits. Once it closes,
    // the lines follow the counts again.
    void trayMenuKeepsItsLinesWhileOpen_data() {
        QTest::addColumn<QString>("opened"); // "quarantine": two lines above the rule, "unreachable": one
        QTest::addColumn<QList<TrayPoll>>("polls");
        QTest::addColumn<QStringList>("closed");
        QTest::newRow("a poll hides the quarantine line")
            << "quarantine" << QList<TrayPoll>{{QStringList{"ready", "busy"}, 3, {"ready 1 · busy 1 · queued 3", ""}}}
            << QStringList{"ready 1 · busy 1 · queued 3"};
        QTest::newRow("the farm goes unreachable")
            << "quarantine" << QList<TrayPoll>{{std::nullopt, 0, {"farm daemon unreachable", ""}}}
            << QStringList{"farm daemon unreachable"};
        QTest::newRow("the farm comes back with phones quarantined")
            << "unreachable"
            << QList<TrayPoll>{{QStringList{"ready", "quarantined", "quarantined"}, 0, {"ready 1 · busy 0 · queued 0"}}}
            << QStringList{"ready 1 · busy 0 · queued 0", "\u26A0\uFE0F 2 quarantined"};
        QTest::newRow("poll after poll")
            << "quarantine"
            << QList<TrayPoll>{
                   {QStringList{"ready", "busy"}, 3, {"ready 1 · busy 1 · queued 3", ""}},
                   {std::nullopt, 0, {"farm daemon unreachable", ""}},
                   {QStringList{"ready", "ready", "quarantined", "quarantined"}, 0,
                    {"ready 2 · busy 0 · queued 0", "\u26A0\uFE0F 2 quarantined"}},
                   {QStringList{"busy"}, 12, {"ready 0 · busy 1 · queued 12", ""}},
               }
            << QStringList{"ready 0 · busy 1 · queued 12"};
    }
    void trayMenuKeepsItsLinesWhileOpen() {
        QFETCH(QString, opened);
        QFETCH(QList<TrayPoll>, polls);
        QFETCH(QStringList, closed);
        ChangingFarm lists;
        QVERIFY(lists.start());
        if (opened == QLatin1String("quarantine"))
            lists.poll({"ready", "ready", "quarantined"}, 1);
        else
            lists.pollUnanswered();
        MenuBarExtra extra(*lists.farm);
        QMenu *menu = extra.menu();
        QPointer<QAction> refresh, quit;
        for (QAction *a : menu->actions()) {
            if (a->text() == QLatin1String("Refresh now"))
                refresh = a;
            if (a->text() == QLatin1String("Quit Tovrel"))
                quit = a;
        }
        QVERIFY(refresh && quit);
        QSignalSpy quits(quit.data(), &QAction::triggered);
        menu->popup(QPoint(40, 40));
        QVERIFY(QTest::qWaitForWindowExposed(menu, test::kPatienceMs));
        const QStringList tail{"---", "Refresh now", "---", "Quit Tovrel"};
        // The pointer on "Refresh now": a quarter, half and three quarters
        // of the way down the line.
        const QRect line = menu->actionGeometry(refresh);
        const QList<QPoint> places{QPoint(line.center().x(), line.top() + line.height() / 4), line.center(),
                                   QPoint(line.center().x(), line.top() + line.height() * 3 / 4)};
        QTest::mouseMove(menu, line.center());
        menu->setActiveAction(refresh);

        for (const TrayPoll &poll : polls) {
            if (poll.phones)
                lists.poll(*poll.phones, poll.queued);
            else
                lists.pollUnanswered();
            QVERIFY(menu->isVisible());
            for (const QPoint &at : places)
                QCOMPARE(lineAt(*menu, at), QStringLiteral("Refresh now"));
            QCOMPARE(menu->activeAction(), refresh.data());
            QCOMPARE(shownLines(*menu), poll.open + tail);
        }
        // A click where the pointer rests runs one poll at once and closes
        // the menu; the application goes on.
        const int asked = lists.server.count("/devices");
        QTest::mouseClick(menu, Qt::LeftButton, {}, line.center());
        QCOMPARE(quits.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(lists.server.count("/devices"), asked + 1, test::kPatienceMs);
        QVERIFY(!menu->isVisible());
        QCOMPARE(shownLines(*menu), closed + tail);
    }

    void readoutAccessibility() {
        using Freshness = FleetReadout::Freshness;
        QCOMPARE(FleetReadout::accessibleText(3, 1, 0, Freshness::current),
                 QStringLiteral("Fleet: 3 ready, 1 busy, 0 quarantined"));
        QCOMPARE(FleetReadout::accessibleText(3, 1, 2, Freshness::unreachable),
                 QStringLiteral("Fleet: farm unreachable, last known 3 ready, 1 busy, 2 quarantined"));
    }

    void readoutFigures_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("7") << 7 << "07";
        QTest::newRow("123") << 123 << "123";
    }
    void readoutFigures() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(FleetReadout::figureText(value), text);
    }

    // A row click selects its section; every selection builds the page anew.
    void sidebarSelectsAndPagesAreRebuilt() {
        std::unique_ptr<ContentModel> m(model({Session::SignedIn, {}, true}));
        QList<AppSection> built;
        ContentView view(*m, [&](AppSection s) { built.append(s); return new QWidget; }, {});
        view.resize(1200, 800);
        view.show();
        QCOMPARE(built, QList<AppSection>{AppSection::devices});
        SidebarRow *remote = view.sidebar()->row(AppSection::remote);
        // The empty area right of the title takes the click too.
        QTest::mouseClick(remote, Qt::LeftButton, {}, QPoint(remote->width() - 8, remote->height() / 2));
        QCOMPARE(state->section(), AppSection::remote);
        QVERIFY(remote->isSelected());
        QVERIFY(!view.sidebar()->row(AppSection::devices)->isSelected());
        QCOMPARE(built, (QList<AppSection>{AppSection::devices, AppSection::remote}));
        QTest::mouseClick(remote, Qt::LeftButton);
        QCOMPARE(built.size(), 2); // the row already selected changes nothing
        state->setSection(AppSection::devices);
        QCOMPARE(built.size(), 3);
    }

    // A control on a page may change the section (a "show alerts" link): the
    // page it sits on must outlive the click it is handling.
    void aPageButtonMayLeaveItsPage() {
        std::unique_ptr<ContentModel> m(model({Session::SignedIn, {}, true}));
        QPointer<QWidget> first;
        QPointer<QPushButton> link;
        bool pageAliveAfterLeaving = false;
        ContentView view(*m, [&](AppSection s) {
            auto *page = new QWidget;
            if (s == AppSection::devices) {
                first = page;
                link = new QPushButton(QStringLiteral("Show alerts"), page);
                connect(link, &QPushButton::clicked, page, [&] {
                    state->setSection(AppSection::alerts);
                    pageAliveAfterLeaving = !first.isNull();
                    link->setText(QStringLiteral("Shown"));
                });
            }
            return page;
        }, {});
        view.resize(1200, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QTest::mouseClick(link, Qt::LeftButton);
        QVERIFY(pageAliveAfterLeaving);
        QCOMPARE(state->section(), AppSection::alerts);
        QVERIFY(first && !first->isVisible()); // off screen at once
        QVERIFY(view.page() != first);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), test::kPatienceMs); // and gone once the click is over
    }

    void windowTitleFollowsTheSection() {
        MainWindowWiring wiring;
        wiring.ports = recordingPorts();
        MainWindow window(context(), wiring);
        QCOMPARE(window.windowTitle(), QStringLiteral("Devices"));
        state->setSection(AppSection::agent);
        QCOMPARE(window.windowTitle(), QStringLiteral("Chat"));
        QCOMPARE(window.minimumSize(), QSize(1100, 700));
    }

    void phoneWindowsOnePerKey() {
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(test::plainPhoneViews());
        QWidget *a = scenes.openPhone(QStringLiteral("dev-a"));
        QWidget *b = scenes.openPhone(QStringLiteral("dev-b"));
        QVERIFY(a != b);
        QCOMPARE(scenes.openPhone(QStringLiteral("dev-a")), a);
        QCOMPARE(scenes.openPhoneWindows(), 2);
        QCOMPARE(a->minimumSize(), QSize(420, 640));
        a->close(); // closed windows go; asking again opens a fresh one
        QTRY_COMPARE_WITH_TIMEOUT(scenes.openPhoneWindows(), 1, test::kPatienceMs);
        QWidget *again = scenes.openPhone(QStringLiteral("dev-a"));
        QVERIFY(again);
        QCOMPARE(scenes.openPhoneWindows(), 2);
        QWidget *wall = scenes.openWall();
        QCOMPARE(scenes.openWall(), wall);
        QCOMPARE(wall->windowTitle(), QStringLiteral("Wall Mode"));
    }

    // Without a tray nothing brings a window back once every one is closed:
    // closing the last window of the application ends it. Main windows, the
    // wall and phone windows each stand on their own; a minimised one is
    // still open. With a tray nothing quits.
    void closingTheLastWindow_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("minimised"); // minimised before the closes; empty: none
        QTest::addColumn<QStringList>("closes");
        QTest::addColumn<QList<int>>("quits"); // counted after each close
        QTest::newRow("no tray, main windows last")
            << false << QString() << QStringList{"phone", "wall", "first", "second"} << QList<int>{0, 0, 0, 1};
        QTest::newRow("no tray, a phone window last")
            << false << QString() << QStringList{"first", "second", "wall", "phone"} << QList<int>{0, 0, 0, 1};
        QTest::newRow("no tray, a minimised phone window left")
            << false << QStringLiteral("phone") << QStringList{"first", "second", "wall"} << QList<int>{0, 0, 0};
        QTest::newRow("tray") << true << QString() << QStringList{"first", "second", "phone", "wall"}
                              << QList<int>{0, 0, 0, 0};
    }
    void closingTheLastWindow() {
        QFETCH(bool, tray);
        QFETCH(QString, minimised);
        QFETCH(QStringList, closes);
        QFETCH(QList<int>, quits);
        int quit = 0;
        QuitWithoutTray policy([tray] { return tray; }, [&quit] { ++quit; });
        MainWindowWiring wiring;
        wiring.ports = recordingPorts();
        QHash<QString, QPointer<QWidget>> windows;
        for (const char *name : {"first", "second"}) {
            auto *main = new MainWindow(context(), wiring);
            policy.track(main);
            main->show();
            windows.insert(QString::fromLatin1(name), main);
        }
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(test::plainPhoneViews());
        connect(&scenes, &Scenes::windowOpened, &policy, &QuitWithoutTray::track);
        windows.insert(QStringLiteral("phone"), scenes.openPhone(QStringLiteral("dev-a")));
        windows.insert(QStringLiteral("wall"), scenes.openWall());
        if (!minimised.isEmpty())
            windows.value(minimised)->showMinimized();

        for (qsizetype i = 0; i < closes.size(); ++i) {
            QVERIFY(windows.value(closes[i])->close());
            QCoreApplication::processEvents();
            QCOMPARE(quit, quits[i]);
        }
        for (const char *name : {"first", "second"})
            delete windows.value(QString::fromLatin1(name)).data();
    }

    // The tray brings a main window back where no dock does: a click on its
    // icon restores a minimised window as it was (a maximised one maximised)
    // and brings a hidden one forward, and opens one only when none is left.
    void trayBringsAMainWindowBack_data() {
        QTest::addColumn<QString>("window"); // "minimised", "maximised, minimised", "open", "closed"
        QTest::addColumn<int>("opened");
        QTest::newRow("minimised") << QStringLiteral("minimised") << 0;
        QTest::newRow("maximised, minimised") << QStringLiteral("maximised, minimised") << 0;
        QTest::newRow("open") << QStringLiteral("open") << 0;
        QTest::newRow("closed") << QStringLiteral("closed") << 1;
    }
    void trayBringsAMainWindowBack() {
        QFETCH(QString, window);
        QFETCH(int, opened);
        MainWindowWiring wiring;
        wiring.ports = recordingPorts();
        QPointer<MainWindow> main = new MainWindow(context(), wiring);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main, test::kPatienceMs));
        const bool maximised = window.startsWith(QLatin1String("maximised"));
        if (maximised) {
            main->showMaximized();
            QTRY_VERIFY_WITH_TIMEOUT(main->isMaximized(), test::kPatienceMs);
        }
        if (window.endsWith(QLatin1String("minimised")))
            main->showMinimized();
        else if (window == QLatin1String("closed"))
            main->close();
        QVERIFY(main->isMinimized() == window.endsWith(QLatin1String("minimised")));
        const QList<QPointer<MainWindow>> windows{main};
        int opens = 0;
        // What the application hands its tray.
        MenuBarExtra extra(*farm, [&] {
            if (!MainWindow::bringForward(windows))
                ++opens;
        });

        Q_EMIT extra.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(opens, opened);
        if (window != QLatin1String("closed")) {
            QVERIFY(!main->isMinimized());
            QVERIFY(main->isVisible());
            QCOMPARE(main->isMaximized(), maximised);
        }
        delete main.data();
    }

    // Opening a phone window or the wall again while it is minimised brings
    // it back as it was (a maximised one maximised) and in front of the
    // window the operator works in: from the fleet page and a phone's
    // actions menu (the phone's key handed to openPhone), and from Wall Mode
    // and Ctrl+Shift+F (the View command).
    void reopeningAMinimisedWindowBringsItForward_data() {
        QTest::addColumn<QString>("window"); // "phone", "wall"
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("key"); // Ctrl+Shift+F in the main window, else asked for directly
        QTest::newRow("phone") << QStringLiteral("phone") << false << false;
        QTest::newRow("phone, maximised") << QStringLiteral("phone") << true << false;
        QTest::newRow("wall") << QStringLiteral("wall") << false << false;
        QTest::newRow("wall, maximised") << QStringLiteral("wall") << true << false;
        QTest::newRow("wall, Ctrl+Shift+F") << QStringLiteral("wall") << false << true;
        QTest::newRow("wall, maximised, Ctrl+Shift+F") << QStringLiteral("wall") << true << true;
    }
    void reopeningAMinimisedWindowBringsItForward() {
        QFETCH(QString, window);
        QFETCH(bool, maximised);
        QFETCH(bool, key);
        farm->setDevices({phone(QStringLiteral("dev-a"), QStringLiteral("ready"))});
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(test::plainPhoneViews());
        NavCommands::Actions commands(*state, [&scenes] { scenes.openWall(); });
        scenes.setCommands(&commands);
        const auto open = [&] {
            return window == QLatin1String("phone") ? scenes.openPhone(QStringLiteral("dev-a")) : scenes.openWall();
        };
        const QPointer<QWidget> opened = open();
        QVERIFY(QTest::qWaitForWindowExposed(opened, test::kPatienceMs));
        if (maximised) {
            opened->showMaximized();
            QTRY_VERIFY_WITH_TIMEOUT(opened->isMaximized(), test::kPatienceMs);
        }
        opened->showMinimized();
        QVERIFY(opened->isMinimized());
        AppContext c = context();
        c.commands = &commands;
        MainWindowWiring wiring;
        wiring.ports = recordingPorts();
        MainWindow main(c, wiring);
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, test::kPatienceMs));

        if (key)
            QTest::keyClick(&main, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        else
            QCOMPARE(open(), opened.data());
        QVERIFY(opened);
        QVERIFY(!opened->isMinimized());
        QVERIFY(opened->isVisible());
        QCOMPARE(opened->isMaximized(), maximised);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), opened.data(), test::kPatienceMs);
        QCOMPARE(scenes.openPhoneWindows(), window == QLatin1String("phone") ? 1 : 0);
        QCOMPARE(scenes.wallWindow(), window == QLatin1String("wall") ? opened.data() : nullptr);
    }

    // The View keys work in the wall and phone windows too, with two main
    // windows open (one key bound once), and after every main window closed.
    void viewKeysWorkInEveryWindow() {
        int walls = 0;
        NavCommands::Actions commands(*state, [&walls] { ++walls; });
        AppContext c = context();
        c.commands = &commands;
        MainWindowWiring wiring;
        wiring.ports = recordingPorts();
        auto *first = new MainWindow(c, wiring);
        auto *second = new MainWindow(c, wiring);
        first->show();
        second->show();
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(test::plainPhoneViews());
        scenes.setCommands(&commands);
        QWidget *phone = scenes.openPhone(QStringLiteral("dev-a"));
        QVERIFY(QTest::qWaitForWindowActive(phone, test::kPatienceMs));

        QTest::keyClick(phone, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(state->section(), AppSections::allCases().at(2));
        QTest::keyClick(phone, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(walls, 1);

        first->close();
        second->close();
        phone->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(phone, test::kPatienceMs));
        QTest::keyClick(phone, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(state->section(), AppSections::allCases().at(0));
        QTest::keyClick(phone, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(walls, 2);
    }

    // Ctrl+Q and Ctrl+W reach every window of the application, with a
    // field of the window holding the focus where it has one: Ctrl+W closes
    // the window it is pressed in and only that one; Ctrl+Q quits, once.
    void quitAndCloseReachEveryWindow_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("quitKey"); // else Ctrl+W
        for (const char *window : {"main", "phone", "wall", "run sheet", "compose", "set up this Mac", "message box"}) {
            QTest::addRow("%s, Ctrl+W", window) << QString::fromLatin1(window) << false;
            QTest::addRow("%s, Ctrl+Q", window) << QString::fromLatin1(window) << true;
        }
    }
    void quitAndCloseReachEveryWindow() {
        QFETCH(QString, window);
        QFETCH(bool, quitKey);
        int quits = 0;
        NavCommands::Actions commands(*state, {}, nullptr, [&quits] { ++quits; });
        WindowKeys keys([&commands] { return commands.quit(); });
        CurlTransfers net{"test-transfers"};
        MemorySecretStore secrets;
        ScriptedWebAuthSession web;
        PublishClient publish(net, secrets, web);
        RecordingDesktop desktop;
        AppContext c = context();
        c.commands = &commands;
        c.publish = &publish;
        c.desktop = &desktop;
        MainWindowWiring wiring;
        wiring.ports = recordingPorts();
        QPointer<MainWindow> main = new MainWindow(c, wiring);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main, test::kPatienceMs));
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(test::plainPhoneViews());
        scenes.setCommands(&commands);
        // The compose sheet as the Tasks page opens it.
        auto *tasks = new TasksView(PublishPageContext{&publish, prefs, &desktop, farm}, main);

        const QList<QPointer<QWidget>> windows{QPointer<QWidget>(main.data()), scenes.openPhone(QStringLiteral("dev-a")),
                                               scenes.openWall()};

        QPointer<QWidget> target;
        if (window == QLatin1String("main")) {
            target = main;
        } else if (window == QLatin1String("phone")) {
            target = windows.at(1);
        } else if (window == QLatin1String("wall")) {
            target = windows.at(2);
        } else if (window == QLatin1String("run sheet")) {
            auto *sheet = new RunDetailView(*farm, desktop, 7, main);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
            target = sheet;
        } else if (window == QLatin1String("compose")) {
            tasks->model().setComposing(true);
            target = tasks->sheet();
        } else if (window == QLatin1String("set up this Mac")) {
            target = SetupWizard::open(main, SetupWizardContext{farm, &publish, &desktop, {}});
        } else {
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Preferences not read"),
                                        QStringLiteral("The preferences file is not JSON."), QMessageBox::Ok, main);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            target = box;
        }
        QVERIFY(target);
        QVERIFY(QTest::qWaitForWindowExposed(target, test::kPatienceMs));
        target->activateWindow();
        // A sheet counts as active while its parent is: wait for the sheet itself.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), target.data(), test::kPatienceMs);
        // A field that takes typing takes these keys to the window.
        QWidget *focus = target;
        for (QWidget *field : target->findChildren<QWidget *>()) {
            if ((qobject_cast<QLineEdit *>(field) || qobject_cast<QPlainTextEdit *>(field) ||
                 qobject_cast<QTextEdit *>(field)) &&
                field->isVisible() && field->isEnabled() && field->window() == target) {
                field->setFocus();
                focus = field;
                break;
            }
        }

        QTest::keyClick(focus, quitKey ? Qt::Key_Q : Qt::Key_W, Qt::ControlModifier);
        if (quitKey) {
            QCOMPARE(quits, 1);
            QVERIFY(target && target->isVisible());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!target || !target->isVisible(), test::kPatienceMs);
            QCOMPARE(quits, 0);
            for (const QPointer<QWidget> &other : windows)
                if (other != target)
                    QVERIFY(other && other->isVisible());
        }
        delete main.data();
    }

    // Escape closes the wall, whose hint says so, and no phone window: in a
    // phone window's chat prompt it leaves the window, the typed line and
    // the open drawer as they were.
    void escapeClosesTheWallOnly() {
        farm->setDevices({phone(QStringLiteral("dev-a"), QStringLiteral("ready"))});
        PhoneWindowViews views = test::plainPhoneViews();
        views.agentChat = [](const QString &, const QString &, QWidget *parent) -> QWidget * {
            auto *prompt = new QPlainTextEdit(parent);
            prompt->setObjectName(QStringLiteral("prompt"));
            return prompt;
        };
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(views);
        QPointer<QWidget> phoneWindow = scenes.openPhone(QStringLiteral("dev-a"));
        QPointer<QWidget> wall = scenes.openWall();
        PhoneWindow *content = phoneWindow->findChild<PhoneWindow *>();
        QVERIFY(content);
        content->model()->setActiveDrawer(PhoneWindowDrawer::chatDrawer);
        auto *prompt = phoneWindow->findChild<QPlainTextEdit *>(QStringLiteral("prompt"));
        QVERIFY(prompt);
        phoneWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(phoneWindow, test::kPatienceMs));
        prompt->setFocus();
        QTest::keyClicks(prompt, QStringLiteral("open the feed"));

        QTest::keyClick(prompt, Qt::Key_Escape);
        QTest::keyClick(phoneWindow, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(phoneWindow && phoneWindow->isVisible());
        QCOMPARE(prompt->toPlainText(), QStringLiteral("open the feed"));
        QCOMPARE(content->model()->activeDrawer(), PhoneWindowDrawer::chatDrawer);
        QVERIFY(wall && wall->isVisible());

        wall->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(wall, test::kPatienceMs));
        QTest::keyClick(wall, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!wall, test::kPatienceMs);
        QVERIFY(phoneWindow && phoneWindow->isVisible());
    }

    void updatePollFollowsTheWindow() {
        ManualSleeper sleeper;
        sleeper.hold = true;
        int fetches = 0;
        Updater updater(QUrl(QStringLiteral("https://feed.example/appcast.xml")), std::nullopt, std::nullopt,
                        std::nullopt,
                        [&](QUrl) -> QCoro::Task<Result<QByteArray>> {
                            ++fetches;
                            co_return QByteArray("<rss/>");
                        },
                        &sleeper);
        AppContext c = context();
        c.updater = &updater;
        MainWindowWiring wiring;
        wiring.ports = recordingPorts();
        auto *window = new MainWindow(c, wiring);
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(fetches, 1, test::kPatienceMs);
        QVERIFY(window->updatePollRunning());
        window->close(); // stops the poll; the parked sleep ends it unchecked
        sleeper.release();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(fetches, 1);
        auto *again = new MainWindow(c, wiring);
        again->show();
        QTRY_COMPARE_WITH_TIMEOUT(fetches, 2, test::kPatienceMs); // a window shown again checks at once
        again->close();
        sleeper.release();
        QCoreApplication::processEvents();
    }

    // "Set up this Mac…" on the Settings page opens the sheet over it.
    void settingsOpensTheSetupSheet() {
        AppContext c = context();
        c.openSetupWizard = [this](QWidget *parent) { SetupWizard::open(parent, SetupWizardContext{farm, {}, {}, {}}); };
        std::unique_ptr<QWidget> page(Pages::build(AppSection::settings, c));
        auto *settings = qobject_cast<SettingsView *>(page.get());
        QVERIFY(settings);
        page->show();
        settings->part<QPushButton>(QStringLiteral("openSetupWizard"))->click();
        auto *sheet = page->findChild<SetupWizardView *>();
        QVERIFY(sheet);
        QVERIFY(sheet->isModal() && sheet->isVisible());
        QCOMPARE(sheet->size(), QSize(700, 780));
        sheet->close();
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
