/*
 * Checks the phone window and the wall of phone tiles against fleets set by hand or answered by
 * local fake servers. Data flows one way: a test puts devices or jobs into a FarmClient, the
 * window or wall built on that client redraws itself, and the test reads the widgets back. Pure
 * rules such as drawer titles, quick actions, recent jobs and tile columns are called directly,
 * without a window. Frames come from local fake stream sources, so tests that use them wait for a
 * connection, then push, then wait for the shape to change. Widgets are shown and exposed before
 * their visibility or layout is judged.
 */
#include "FakeMJPEGSource.h"

#include "core/Clock.h"
#include "design/ElidingLabel.h"
#include "design/Fmt.h"
#include "design/WrapLabel.h"
#include "farmviews/DisconnectedBanner.h"
#include "farm/FarmClient.h"
#include "screens/InteractiveMJPEGView.h"
#include "screens/MJPEGStream.h"
#include "screens/MJPEGStreamRegistry.h"
#include "screens/MJPEGView.h"
#include "screens/PhoneWindow.h"
#include "screens/PhoneWindowDrawer.h"
#include "screens/PhoneWindowModel.h"
#include "screens/WallTile.h"
#include "screens/WallView.h"
#include "screens/GrayscaleEffect.h"
#include "support/JobsFarm.h"
#include "support/LayoutCheck.h"
#include "support/OnePhoneFarm.h"
#include "support/OutsideText.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include <cmath>

using namespace tovrel;

// Lets a test data column and QFETCH carry a server reply. The macro specialises a Qt template, so
// it has to stand outside any namespace and before the type is first used as a column.
Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

namespace {

// Builds a ready-made phone whose fields the tests rely on by value: the WDA port shows as ":1"
// and the session count as "4" in statsAndLookup, and the name is "Phone " plus the key.
DeviceInfo phone(const QString &key, const QString &status = QStringLiteral("ready"),
                 std::optional<QString> platform = std::nullopt) {
    DeviceInfo d;
    d.key = key;
    d.name = QStringLiteral("Phone ") + key;
    d.model = QStringLiteral("iPhone 15");
    d.status = status;
    d.wdaPort = 1;
    // The port follows the length of the key: "k" gives 40001, "kk" gives 40002. Keys of different
    // lengths therefore get streams of their own, while two keys of equal length would share a
    // port.
    d.mjpegPort = 40000 + key.size();
    d.sessionCount = 4;
    d.platform = std::move(platform);
    return d;
}

// Without a key the job belongs to no phone, which recentJobs uses to check that such a job is
// left out.
JobInfo job(qint64 id, std::optional<QString> key) {
    JobInfo j;
    j.id = id;
    j.suite = QStringLiteral("suite-") + QString::number(id);
    j.status = QStringLiteral("passed");
    j.deviceKey = std::move(key);
    return j;
}

// Flattens each action into one string, "title=action", with "!" added when it is prominent, so
// that one QCOMPARE checks wording, command, emphasis and order together. A prominent release
// reads "Release Quarantine=release!".
QStringList titles(const QList<PhoneWindowModel::QuickAction> &actions) {
    QStringList out;
    for (const auto &a : actions)
        out << a.title + QLatin1Char('=') + a.action + (a.prominent ? QStringLiteral("!") : QString());
    return out;
}

// A farm nobody answers: the tests set its fleet by hand.
QUrl deadFarm() { return QUrl(QStringLiteral("http://127.0.0.1:9/")); }

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the rows, and the slot of the same name without the ending runs once for each row.
// Renaming one of the pair without the other breaks that link.
class WindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A name from the farm keeps one line on the wall's name plate and in
    // the phone window's title, and a run's suite in the window's recent
    // jobs.
    void outsideWordsKeepOneLine() {
        // Locals are destroyed in reverse order, so the tiles go before the registry they were
        // built with, and the registry before its sleeper. Keep the declarations in this order.
        ManualSleeper sleeper;
        sleeper.hold = true;
        MJPEGStreamRegistry registry(sleeper);
        DeviceInfo separated = phone(QStringLiteral("k"));
        separated.name = QStringLiteral("farm\u202801\u2029left\nrack");
        DeviceInfo spaced = separated;
        spaced.name = QStringLiteral("farm 01 left rack");
        WallTile a(separated, registry), b(spaced, registry);
        QVERIFY(test::OutsideText::drawnAlike(a, b, QSize(300, 520)));

        const QString suite = QStringLiteral("check\u2028out");
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        test::serveOnePhoneAndRun(server, separated.name, suite);
        FarmClient farm(server.baseUrl());
        // Runs an event loop until the refresh is done, which also lets the fake server in this
        // same thread answer.
        QCoro::waitFor(farm.refresh());
        QCOMPARE(farm.jobs().size(), 1);
        PhoneWindow window(QStringLiteral("k"), farm, test::plainPhoneViews());
        // A new window opens on the roam drawer. The recent jobs stand in the controls drawer, so
        // it must be active before their labels can be looked for.
        window.model()->setActiveDrawer(PhoneWindowDrawer::controlsDrawer);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QCOMPARE(window.windowTitle(), QStringLiteral("farm 01 left rack"));
        // The comparison inside the loop runs only for a label whose full text is the suite.
        // Without this flag the test would pass when no such label exists at all.
        bool suiteShown = false;
        for (const ElidingLabel *l : window.findChildren<ElidingLabel *>())
            if (l->fullText() == suite) {
                suiteShown = true;
                QCOMPARE(l->text(), QStringLiteral("check out"));
            }
        QVERIFY(suiteShown);
    }

    void drawerTitles_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("drawer"); // -1: none
        QTest::newRow("screen") << QStringLiteral("\U0001F4F1 Screen Only") << int(PhoneWindowDrawer::screenOnly);
        QTest::newRow("roam") << QStringLiteral("\U0001F4CD Roam GPS") << int(PhoneWindowDrawer::roamDrawer);
        QTest::newRow("chat") << QStringLiteral("\U0001F4AC AI Chat") << int(PhoneWindowDrawer::chatDrawer);
        QTest::newRow("controls") << QStringLiteral("\U0001F39B\uFE0F Controls & Context")
                                  << int(PhoneWindowDrawer::controlsDrawer);
        // Titles are matched character for character. This one looks like the row above but lacks
        // the U+FE0F after the emoji, so it names no drawer.
        QTest::newRow("controls without variation selector") << QStringLiteral("\U0001F39B Controls & Context") << -1;
        QTest::newRow("no emoji") << QStringLiteral("Roam GPS") << -1;
        QTest::newRow("two spaces") << QStringLiteral("\U0001F4CD  Roam GPS") << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void drawerTitles() {
        QFETCH(QString, raw);
        QFETCH(int, drawer);
        const auto parsed = PhoneWindowDrawers::fromRawValue(raw);
        // An absent result is turned into -1, the same mark the rows use, so that found and not
        // found go through one comparison.
        QCOMPARE(parsed ? int(*parsed) : -1, drawer);
        // Only a title that was recognised can be turned back, and it must give the very same
        // string. The two directions have to be changed together.
        if (parsed)
            QCOMPARE(PhoneWindowDrawers::rawValue(*parsed), raw);
        QCOMPARE(PhoneWindowDrawers::allCases().size(), 4);
    }

    void quickActions_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<QString>>("platform");
        QTest::addColumn<QStringList>("actions");
        // A cell must have exactly the type of its column. A bare std::nullopt has a type of its
        // own, so the empty platform is passed as a typed variable.
        const std::optional<QString> none;
        QTest::newRow("quarantined") << "quarantined" << none
                                     << QStringList{"Release Quarantine=release!", "Restart WDA=restart-wda",
                                                    "Reboot Phone=reboot"};
        QTest::newRow("busy") << "busy" << none
                              << QStringList{"Quarantine=quarantine", "Restart WDA=restart-wda", "Reboot Phone=reboot"};
        QTest::newRow("offline ios") << "offline" << std::optional<QString>(QStringLiteral("ios"))
                                     << QStringList{"Quarantine=quarantine", "Restart WDA=restart-wda",
                                                    "Reboot Phone=reboot"};
        // Only the exact word "android" drops Restart WDA. The next row shows that the comparison
        // is case-sensitive: "Android" still gets all three actions, as does a phone with no
        // platform.
        QTest::newRow("android") << "ready" << std::optional<QString>(QStringLiteral("android"))
                                 << QStringList{"Quarantine=quarantine", "Reboot Phone=reboot"};
        QTest::newRow("other word") << "ready" << std::optional<QString>(QStringLiteral("Android"))
                                    << QStringList{"Quarantine=quarantine", "Restart WDA=restart-wda",
                                                   "Reboot Phone=reboot"};
    }
    void quickActions() {
        QFETCH(QString, status);
        QFETCH(std::optional<QString>, platform);
        QFETCH(QStringList, actions);
        QCOMPARE(titles(PhoneWindowModel::quickActions(phone(QStringLiteral("k"), status, platform))), actions);
    }

    void recentJobs_data() {
        QTest::addColumn<int>("mine");
        QTest::addColumn<int>("shown");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("few") << 3 << 3;
        // More jobs than the list has room for: all twelve are counted, but only the first eight
        // are shown.
        QTest::newRow("twelve") << 12 << 8;
    }
    void recentJobs() {
        QFETCH(int, mine);
        QFETCH(int, shown);
        // Two jobs that must not be counted, one of no phone and one of another. The loop inserts
        // the phone's own jobs ahead of them, so for three the ids run 0, 1, 2, 900, 901.
        QList<JobInfo> jobs{job(900, std::nullopt), job(901, QStringLiteral("other"))};
        for (int i = 0; i < mine; ++i)
            jobs.insert(i, job(i, QStringLiteral("k")));
        const auto recent = PhoneWindowModel::recentJobs(jobs, QStringLiteral("k"));
        QCOMPARE(recent.count, mine);
        QCOMPARE(recent.shown.size(), shown);
        // The shown jobs are the first ones in list order, unsorted and not reversed: with twelve,
        // ids 0 to 7.
        for (int i = 0; i < shown; ++i)
            QCOMPARE(recent.shown[i].id, qint64(i));
        // The heading carries the full count, not the number of rows shown, so twelve jobs give
        // "RECENT JOBS (12)" above eight rows.
        QCOMPARE(PhoneWindowModel::recentJobsLabel(recent.count),
                 QStringLiteral("RECENT JOBS (") + QString::number(mine) + QLatin1Char(')'));
        // With no first value there is no duration to print, so a dash stands in for it even
        // though the second argument is given.
        QCOMPARE(Fmt::duration(std::nullopt, 5.0), QStringLiteral("\u2014"));
    }

    void statsAndLookup() {
        DeviceInfo a = phone(QStringLiteral("k"));
        DeviceInfo b = phone(QStringLiteral("k"));
        b.name = QStringLiteral("second");
        // When two phones carry the same key, the first in the list wins.
        QCOMPARE(PhoneWindowModel::find({phone(QStringLiteral("x")), a, b}, QStringLiteral("k"))->name, a.name);
        // Keys are compared with their case: "K" does not find "k".
        QVERIFY(!PhoneWindowModel::find({a}, QStringLiteral("K")));
        const auto stats = PhoneWindowModel::stats(a);
        // The order of the stats is fixed and the checks below go by position: 1 is wda, 2 is
        // mjpeg, 3 is sessions.
        QCOMPARE(stats.size(), 4);
        QCOMPARE(stats[1], (PhoneWindowModel::Stat{QStringLiteral("wda"), QStringLiteral(":1")}));
        QCOMPARE(stats[3], (PhoneWindowModel::Stat{QStringLiteral("sessions"), QStringLiteral("4")}));
        // Ports the farm gave as numbers no port has were read as absent:
        // shown as none, not as a port 0.
        a.wdaPort = 0;
        a.mjpegPort = 0;
        QCOMPARE(PhoneWindowModel::stats(a)[1], (PhoneWindowModel::Stat{QStringLiteral("wda"), QStringLiteral("\u2014")}));
        QCOMPARE(PhoneWindowModel::stats(a)[2],
                 (PhoneWindowModel::Stat{QStringLiteral("mjpeg"), QStringLiteral("\u2014")}));
    }

    // The title is the phone's name as the farm spells it: "[*]", which a
    // window title otherwise reads as the place of its modified mark, shows
    // as written.
    void titleShowsTheNameAsWritten() {
        FarmClient farm(deadFarm());
        DeviceInfo d = phone(QStringLiteral("k"));
        d.name = QStringLiteral("Bench [*] 7 [*][*]");
        farm.setDevices({d});
        PhoneWindow window(QStringLiteral("k"), farm, test::plainPhoneViews());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        // The window handle holds the title after Qt has dealt with its "[*]" marks, and it is
        // there only once the window has been shown. Given to Qt unescaped, this name would come
        // out as "Bench  7 [*]": the single mark removed and the double one halved.
        QCOMPARE(window.windowHandle()->title(), d.name);
    }

    // The window follows the fleet: it names a missing key, builds the
    // phone when it arrives and drops it with its state when it leaves; the
    // open drawer survives.
    void windowFollowsTheFleet() {
        FarmClient farm(deadFarm());
        PhoneWindow window(QStringLiteral("k"), farm, test::plainPhoneViews());
        window.resize(880, 840);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QVERIFY(window.showsNotInFleet());
        // With no phone there is no name either, so the title falls back to the key.
        QCOMPARE(window.windowTitle(), QStringLiteral("k"));
        QVERIFY(!window.screen());
        QVERIFY(window.banner()->isVisible()); // never polled: not connected

        // Setting the devices updates the window before the call returns: the checks here and
        // below follow at once, without waiting. A change that put the update off to the event
        // loop would break them.
        farm.setDevices({phone(QStringLiteral("k"), QStringLiteral("quarantined"))});
        QVERIFY(!window.showsNotInFleet());
        QCOMPARE(window.windowTitle(), QStringLiteral("Phone k"));
        QVERIFY(window.screen());
        QVERIFY(GrayscaleEffect::isGrey(window.screen()));
        QCOMPARE(window.model()->activeDrawer(), PhoneWindowDrawer::roamDrawer);
        QVERIFY(window.sideColumn()->isVisible());
        // Kept beyond the life of the screen, to see further down that its hold is given back.
        // That reading needs the stream to outlive the view that used it.
        MJPEGStream *stream = window.screen()->streamView()->stream();
        QCOMPARE(stream->refs(), 1);

        // Remembered to tell an updated screen from a rebuilt one. A rebuild would drop the stream
        // and take it up again.
        InteractiveMJPEGView *screen = window.screen();
        // The fourth button opens the controls drawer, where the quick actions and recent jobs
        // are.
        window.drawerButtons().at(3)->click();
        QCOMPARE(window.model()->activeDrawer(), PhoneWindowDrawer::controlsDrawer);
        QCOMPARE(window.screen(), screen); // switching drawers never rebuilds the screen
        QCOMPARE(window.quickActionButtons().first()->text(), QStringLiteral("Release Quarantine"));
        QCOMPARE(window.recentJobsLabel()->text(), QStringLiteral("RECENT JOBS (0)"));

        // A new status for the same key is applied in place: the grey goes and the first action
        // turns from release back to quarantine, with the controls drawer still open.
        farm.setDevices({phone(QStringLiteral("k"), QStringLiteral("ready"))});
        QVERIFY(!GrayscaleEffect::isGrey(window.screen()));
        QCOMPARE(window.quickActionButtons().first()->text(), QStringLiteral("Quarantine"));

        // Collapsing is the same as choosing the screen-only drawer. The side column and the
        // button itself are hidden, and the drawer's content is gone rather than merely out of
        // sight.
        window.collapseButton()->click();
        QCOMPARE(window.model()->activeDrawer(), PhoneWindowDrawer::screenOnly);
        QVERIFY(!window.sideColumn()->isVisible());
        QVERIFY(!window.collapseButton()->isVisible());
        QVERIFY(!window.drawerContent());

        farm.setDevices({});
        QVERIFY(window.showsNotInFleet());
        QVERIFY(!window.screen());
        // The screen gave up its hold when it was dropped. A count left at 1 would mean a stream
        // kept for a phone no window shows.
        QCOMPARE(stream->refs(), 0);
        farm.setDevices({phone(QStringLiteral("k"))});
        QVERIFY(window.screen());
        // The choice of drawer is kept by the window's model, not with the phone, so a phone that
        // returns finds the drawer as it was left, not the roam drawer of a new window.
        QCOMPARE(window.model()->activeDrawer(), PhoneWindowDrawer::screenOnly);
    }

    void wallAspects_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<double>("aspect");
        QTest::newRow("ipad") << "iPad Air (5th generation)" << 0.75;
        // The tablet's name is recognised in either case, and any such model gets 0.75. A phone
        // gets 6/13, about 0.46.
        QTest::newRow("shouting") << "IPAD PRO" << 0.75;
        QTest::newRow("phone") << "iPhone 15" << 6.0 / 13.0;
    }
    void wallAspects() {
        QFETCH(QString, model);
        QFETCH(double, aspect);
        DeviceInfo d = phone(QStringLiteral("k"));
        d.model = model;
        QCOMPARE(WallView::defaultAspect(d), aspect);
    }

    void wallColumns_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("perRow");
        QTest::addColumn<double>("tileWidth");
        // The numbers fit a margin of 10 on each side and gaps of 10 between tiles. For six tiles
        // in 1280 that leaves 1280 - 20 - 50 = 1210 to share, about 201.7 each.
        QTest::newRow("1280") << 1280.0 << 6 << 1210.0 / 6.0;
        // Six tiles would get only (1260 - 20 - 50) / 6, about 198.3 each, so the row drops to
        // five, which share 1260 - 20 - 40 = 1200, or 240 each.
        QTest::newRow("just under six") << 1260.0 << 5 << 240.0;
        // Two tiles and one gap: (500 - 20 - 10) / 2 = 235.
        QTest::newRow("wide tiles capped") << 500.0 << 2 << 235.0;
        // At least one tile is laid out however narrow the wall is, and it takes what the margins
        // leave: 150 - 20 = 130.
        QTest::newRow("narrow") << 150.0 << 1 << 130.0;
    }
    void wallColumns() {
        QFETCH(double, width);
        QFETCH(int, perRow);
        QFETCH(double, tileWidth);
        const auto [n, w] = WallView::layoutFor(WallView::GridColumn{}, width);
        QCOMPARE(n, perRow);
        QCOMPARE(w, tileWidth);
    }

    // Tiles follow the fleet; only tiles near the visible part hold their
    // stream; Escape closes the wall's window and only that one.
    void wallShowsTheFleet() {
        ManualSleeper sleeper;
        sleeper.hold = true;
        MJPEGStreamRegistry registry(sleeper);
        FarmClient farm(deadFarm());
        QList<DeviceInfo> fleet;
        // The keys are "k", "kk" and so on up to thirty letters, which makes both the keys and the
        // stream ports distinct. The first phone is busy and the rest are quarantined, so tile 0
        // shows the busy border and tile 1 is grey.
        for (int i = 0; i < 30; ++i)
            fleet << phone(QString(i + 1, QLatin1Char('k')), i == 0 ? QStringLiteral("busy") : QStringLiteral("quarantined"));
        farm.setDevices(fleet);
        auto *wall = new WallView(farm, WallView::GridColumn{}, registry);
        // Closing deletes the wall, so it must be made with new and not on the stack. The QPointer
        // turns null when that happens, which is how the end of the test sees it.
        wall->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<WallView> alive(wall);
        wall->resize(600, 600);
        wall->show();
        QVERIFY(QTest::qWaitForWindowExposed(wall, test::kPatienceMs));
        QCOMPARE(wall->tiles().size(), 30);
        QVERIFY(wall->tiles()[0]->busyBorder());
        QVERIFY(wall->tiles()[1]->isGrey());
        QVERIFY(wall->bannerBox()->isVisible());
        // A widget scrolled out of view still counts as visible to Qt unless it is hidden. Equal
        // counts therefore mean that the wall hides the far tiles and that precisely the tiles
        // left shown hold a stream.
        int holding = 0, shown = 0;
        for (WallTile *t : wall->tiles()) {
            holding += t->streamView()->stream()->refs() > 0;
            shown += t->isVisible();
        }
        QCOMPARE(holding, shown);
        // Rules out the two trivial ways for the counts to agree: no tile holding a stream, or all
        // thirty.
        QVERIFY(holding > 0 && holding < 30);
        // Fetched now because the tiles die with the wall. The stream is read again after that,
        // through the registry that is still alive here.
        MJPEGStream *first = wall->tiles()[0]->streamView()->stream();

        // A second top-level window that gets Escape first. A wall that listened for the key
        // across the whole application would close here.
        QWidget other;
        other.show();
        QTest::keyClick(&other, Qt::Key_Escape);
        QVERIFY(alive && wall->isVisible());
        QTest::keyClick(wall, Qt::Key_Escape);
        // Deletion on close is left to the event loop, so it has to be waited for. From here on
        // the plain wall pointer must not be used.
        QTRY_VERIFY_WITH_TIMEOUT(!alive, test::kPatienceMs);
        QCOMPARE(first->refs(), 0);
    }

    // A phone whose stream moves to another port keeps its tile, and the
    // tile takes the shape of the new stream's frames.
    void wallTileFollowsAMovedStream() {
        ManualSleeper sleeper;
        sleeper.hold = true;
        MJPEGStreamRegistry registry(sleeper);
        // Two sources on ports of their own stand for the old and the new place of the stream.
        // They are declared before the wall, so they are still there when it is destroyed.
        FakeMJPEGSource a, b;
        FarmClient farm(deadFarm());
        DeviceInfo d = phone(QStringLiteral("k"));
        d.mjpegPort = a.port();
        farm.setDevices({d});
        WallView wall(farm, WallView::GridColumn{}, registry);
        wall.resize(600, 600);
        wall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wall, test::kPatienceMs));
        // value(0) gives a null pointer for an empty list, so a missing tile fails the next check
        // instead of reading out of range.
        WallTile *tile = wall.tiles().value(0);
        QVERIFY(tile);
        // The connection is waited for before the push, so that the frame has somewhere to go.
        QTRY_COMPARE_WITH_TIMEOUT(a.accepted, 1, test::kPatienceMs);
        a.push(FakeMJPEGSource::jpeg(QSize(100, 200), Qt::red));
        // The aspect is width over height: 100 by 200 gives 0.5, and the second source's 200 by
        // 100 gives 2.0. The two differ so that a tile still shaped by the old stream would be
        // caught.
        QTRY_COMPARE_WITH_TIMEOUT(tile->streamView()->frameAspect(), std::optional<double>(0.5), test::kPatienceMs);
        QCOMPARE(tile->height(), tile->heightFor(tile->width()));

        d.mjpegPort = b.port();
        farm.setDevices({d});
        // Same key, same tile: only the port differs, and the wall must update the tile it has
        // rather than replace it.
        QCOMPARE(wall.tiles().value(0), tile);
        QTRY_COMPARE_WITH_TIMEOUT(b.accepted, 1, test::kPatienceMs);
        b.push(FakeMJPEGSource::jpeg(QSize(200, 100), Qt::blue));
        QTRY_COMPARE_WITH_TIMEOUT(tile->streamView()->frameAspect(), std::optional<double>(2.0), test::kPatienceMs);
        QCOMPARE(tile->height(), tile->heightFor(tile->width()));
    }

    // A phone's facts in its window (model, system) are the farm's words, of
    // any length: a fact takes the width of the drawer, not of its words.
    void phoneFactWidthIsNotItsWords() {
        FarmClient farm(deadFarm());
        DeviceInfo d = phone(QStringLiteral("k"));
        // One word with no place to break, far wider than any drawer. A label that asked for the
        // width of its text would push the column out.
        d.model = QString(10'000, QLatin1Char('W'));
        farm.setDevices({d});
        PhoneWindow window(QStringLiteral("k"), farm, test::plainPhoneViews());
        window.model()->setActiveDrawer(PhoneWindowDrawer::controlsDrawer);
        window.resize(880, 840);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        ElidingLabel *fact = nullptr;
        // The facts are found by their object name "value", and the right one by its full text,
        // since the text it displays may be cut.
        for (ElidingLabel *l : window.sideColumn()->findChildren<ElidingLabel *>(QStringLiteral("value")))
            if (l->fullText() == d.model)
                fact = l;
        QVERIFY(fact);
        QVERIFY2(fact->width() <= window.sideColumn()->width(), qPrintable(QString::number(fact->width())));
    }

    // A suite named as one long word in the recent-jobs card: it ends in "…"
    // with the whole name on hover, and the drawer keeps to the window; a
    // suite label as wide as its word widened the drawer past the window
    // and cut every card in it at the right edge.
    void aLongSuiteKeepsToTheDrawer_data() {
        QTest::addColumn<bool>("smallest");
        QTest::newRow("880 by 840") << false;
        QTest::newRow("smallest") << true;
    }
    void aLongSuiteKeepsToTheDrawer() {
        QFETCH(bool, smallest);
        const QString suite = QStringLiteral("HarborCafeCheckoutWithSavedCardsPromoCodesAndLoyaltyPointsRegression");
        test::JobsFarm jobs;
        QVERIFY(jobs.start({test::JobsFarm::passed(7, suite, QStringLiteral("k"))}));
        // The client belongs to the fixture, which is declared first and so outlives the window
        // that uses it.
        FarmClient &farm = *jobs.farm;
        farm.setDevices({phone(QStringLiteral("k"))});
        PhoneWindow window(QStringLiteral("k"), farm, test::plainPhoneViews());
        window.model()->setActiveDrawer(PhoneWindowDrawer::controlsDrawer);
        // The drawer is chosen before the smallest size is asked for, so that the size is that of
        // a window with the controls drawer open.
        window.resize(smallest ? window.minimumSizeHint() : QSize(880, 840));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QCoreApplication::processEvents(); // the drawer settles
        const QStringList faults = test::LayoutCheck::faults(&window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // A label of another kind gives null here and fails the next check, as does no label at
        // all.
        auto *shown = qobject_cast<ElidingLabel *>(test::LayoutCheck::labelShowing(window.sideColumn(), suite));
        QVERIFY(shown);
        QVERIFY(shown->isElided());
        QVERIFY(test::LayoutCheck::tooltipHolds(shown, suite));
    }

    // A job list that could not be had from a farm that answers is not a
    // phone without jobs: the card says the list could not be loaded and
    // why, with Retry; jobs of an older list stay, said to be older. A long
    // one-word reason keeps to the drawer.
    void recentJobsThatCouldNotBeHad_data() {
        QTest::addColumn<test::FakeHttpReply>("refused");
        QTest::addColumn<QString>("reason");
        // A valid job record with one field taken out, so that the missing suite is the only thing
        // wrong with it.
        QJsonObject noSuite = test::JobsFarm::passed(8, QStringLiteral("s"), QStringLiteral("k"));
        noSuite.remove(QStringLiteral("suite"));
        QTest::newRow("a record without its suite")
            << test::FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{noSuite}}}) << "suite";
        QTest::newRow("jobs is not a list") << test::FakeHttpReply::json(200, QJsonObject{{"jobs", 7}}) << "jobs";
        // A word of 311 letters without a space, long enough to test the drawer's width as well as
        // the wording.
        const QString word = QStringLiteral("QueueLocked") + QString(300, QLatin1Char('x'));
        QTest::newRow("a long one-word reason")
            << test::FakeHttpReply::json(500, QJsonObject{{"error", word}}) << "QueueLocked";
    }
    void recentJobsThatCouldNotBeHad() {
        QFETCH(test::FakeHttpReply, refused);
        QFETCH(QString, reason);
        test::JobsFarm older;
        // The farm starts with an empty job list that could be read. The refusals set below then
        // apply to later requests.
        QVERIFY(older.start({}));
        FarmClient &farm = *older.farm;
        // The farm lists the phone on every poll, Retry's included.
        const QJsonObject k{{"key", "k"},          {"name", "Phone k"},     {"index", 1},           {"model", "iPhone 15"},
                            {"udid", "k-udid"},    {"status", "ready"},      {"consecutive_failures", 0},
                            {"session_count", 0},  {"appium_port", 4723},    {"wda_port", 8100},     {"mjpeg_port", 9}};
        older.server.setDefault("/devices", test::FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{k}}}));
        older.server.setDefault("/jobs", refused);
        test::await(farm.refresh());
        // A refused job list does not count as a lost connection, and the phone list from the same
        // refresh is still taken in.
        QVERIFY(farm.connected());
        QCOMPARE(farm.devices().size(), 1);
        PhoneWindow window(QStringLiteral("k"), farm, test::plainPhoneViews());
        window.model()->setActiveDrawer(PhoneWindowDrawer::controlsDrawer);
        window.resize(window.minimumSizeHint());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QCoreApplication::processEvents(); // the drawer settles

        // What the labels show; a wrapping label may break a long word, so
        // its whole text is read.
        const auto shown = [&window] {
            QStringList out;
            // Hidden labels are skipped, so a notice that is kept but not shown does not count as
            // being there. WrapLabel is asked for its full text because the breaks it puts into a
            // long word would defeat the search.
            for (QLabel *l : window.sideColumn()->findChildren<QLabel *>())
                if (l->isVisibleTo(&window) && !l->text().isEmpty()) {
                    const auto *wrap = qobject_cast<const WrapLabel *>(l);
                    out << (wrap ? wrap->fullText() : l->text());
                }
            return out.join(QLatin1Char('|'));
        };
        QString texts = shown();
        QVERIFY2(!texts.contains(QStringLiteral("No recent jobs on this phone.")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("Could not load the job list")), qPrintable(texts));
        QVERIFY2(texts.contains(reason), qPrintable(texts));
        const QStringList faults = test::LayoutCheck::faults(&window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // Retry asks again; the phone's job shows and the notice goes.
        older.server.setDefault("/jobs", test::FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{
            test::JobsFarm::passed(7, QStringLiteral("checkout"), QStringLiteral("k"))}}}));
        QPushButton *retry = nullptr;
        // Only a button that can be seen counts, because click() would work on a hidden one too
        // and prove nothing about what the user has.
        for (QPushButton *b : window.sideColumn()->findChildren<QPushButton *>())
            if (b->isVisibleTo(&window) && b->text() == QStringLiteral("Retry"))
                retry = b;
        QVERIFY(retry);
        retry->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(QStringLiteral("checkout")), test::kPatienceMs);
        // The jobs show as their list arrives; the notice goes when the
        // refresh ends, after the phone list too, which may come later.
        QTRY_VERIFY2_WITH_TIMEOUT(!shown().contains(QStringLiteral("Could not load")), qPrintable(shown()),
                                  test::kPatienceMs);

        // Refused again: the job stays, said to be older.
        older.server.setDefault("/jobs", refused);
        // The refresh has finished when this returns, so the labels are read at once, without
        // polling.
        test::await(farm.refresh());
        texts = shown();
        QVERIFY2(texts.contains(QStringLiteral("checkout")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("The jobs shown are from the last list that could be read")),
                 qPrintable(texts));
    }

    // A tile takes a phone's shape from its stream, but only within the
    // shapes a phone or tablet has: a strip of a frame is letterboxed in a
    // tile of the nearest shape instead of stretching the wall after it.
    void wallTileShapeIsBounded_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<double>("aspect");
        QTest::newRow("a phone") << QSize(100, 200) << 0.5;
        // 20 by 400 is an aspect of 0.05, raised to the lower bound 0.4. The frame of 8000 by 2 is
        // 4000 and comes down to the upper bound 2.5. Shapes in between, such as 0.5 and 1.0, stay
        // as they are.
        QTest::newRow("one by twenty") << QSize(20, 400) << 0.4;
        QTest::newRow("two by eight thousand") << QSize(2, 8000) << 0.4;
        QTest::newRow("eight thousand by two") << QSize(8000, 2) << 2.5;
        QTest::newRow("one by one") << QSize(1, 1) << 1.0;
    }
    void wallTileShapeIsBounded() {
        QFETCH(QSize, frame);
        QFETCH(double, aspect);
        ManualSleeper sleeper;
        sleeper.hold = true;
        MJPEGStreamRegistry registry(sleeper);
        FakeMJPEGSource source;
        FarmClient farm(deadFarm());
        DeviceInfo d = phone(QStringLiteral("k"));
        d.mjpegPort = source.port();
        farm.setDevices({d});
        WallView wall(farm, WallView::GridColumn{}, registry);
        wall.resize(600, 600);
        wall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wall, test::kPatienceMs));
        WallTile *tile = wall.tiles().value(0);
        QVERIFY(tile);
        QTRY_COMPARE_WITH_TIMEOUT(source.accepted, 1, test::kPatienceMs);
        source.push(FakeMJPEGSource::jpeg(frame, Qt::red));
        // Waits only for some aspect to be there, not for a given one: the view reports the frame,
        // while the bounds are checked on the tile's height.
        QTRY_VERIFY_WITH_TIMEOUT(tile->streamView()->frameAspect(), test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(tile->height(), tile->heightFor(tile->width()), test::kPatienceMs);
        // A width of 1000 turns the bounded aspect into a round height: 0.4 gives 2500, 0.5 gives
        // 2000 and 2.5 gives 400.
        QCOMPARE(tile->heightFor(1000), int(std::lround(1000 / aspect)));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(WindowsTest)
#include "WindowsTest.moc"
