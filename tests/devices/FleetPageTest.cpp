// The fleet page against the farm simulator on an X display: live cards in
// two rows, clicks that open phone windows, the actions menu, the banners,
// the detail sheet and the enrolment sheet, with screenshots of each.
#include "design/Chrome.h"
#include "devices/DeviceCard.h"
#include "devices/DeviceRow.h"
#include "devices/FleetCapsule.h"
#include "devices/DevicesView.h"
#include "machinelink/PortalSetupCallout.h"
#include "farm/FarmClient.h"
#include "farmviews/EmptyDevicesView.h"
#include "farmviews/NeedsHumanBanner.h"
#include "integration/FarmsimProcess.h"
#include "screens/MJPEGView.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// Creates the folder on each call. mkpath also makes missing parents and succeeds when the folder
// is already there, so the first shot and the later ones need no separate setup. Without
// TOVREL_BUILD_DIR the shots land under the current working directory.
QString shotDir() {
    const QString dir = qEnvironmentVariable("TOVREL_BUILD_DIR", QDir::currentPath()) + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

// A failed save marks the running test as failed, but by default QVERIFY returns only from the
// function it stands in, so the test that called shoot goes on to its next line.
void shoot(QWidget *w, const QString &name) {
    QTest::qWait(400); // a few frames of every stream
    QVERIFY(w->grab().save(shotDir() + "/" + name));
}

// In the application's chrome, as the main window shows its pages.
bool showPage(DevicesView &page) {
    // liveCardsClicksAndStreams works out how many cards fit from the same 1280, so the two
    // numbers have to change together.
    page.resize(1280, 860);
    Theme::tovrelChrome(&page);
    Theme::pills(&page);
    page.show();
    // False when the window is not exposed in time. Callers wrap this in QVERIFY, so a page that
    // never came up ends the test before it clicks or measures anything.
    return QTest::qWaitForWindowExposed(&page, kPatienceMs);
}

// Looks only at the menu's own actions, not inside submenus, and wants the exact label. The
// callers trigger the result without testing it, so a renamed menu entry has to be renamed here
// too.
QAction *menuAction(QMenu *menu, const QString &text) {
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Asks the simulator for its request log and counts the POSTs whose path ends with the given one,
// so callers can leave out whatever prefix comes before "devices/". The comparison yields a bool,
// so each match adds 1. Nothing here clears the log: a count covers everything sent to that path
// so far, and the device key in the path keeps phones apart.
int posts(FarmsimProcess &sim, const QString &path) {
    int n = 0;
    for (const auto &v : sim.get("_sim/requests").object().value("requests").toArray())
        n += v.toObject().value("method").toString() == "POST" && v.toObject().value("path").toString().endsWith(path);
    return n;
}

} // namespace

// The test functions run in the order they are declared and share one simulator and one farm
// client, so what one leaves behind the next one finds. The phone enrolled in enrolment is still
// in the fleet afterwards, and unreachableAndEmpty stops the simulator, so it has to stay last.
class FleetPageTest : public QObject {
    Q_OBJECT

    FarmsimProcess sim;
    QTemporaryDir root;
    // Made in initTestCase, because the simulator's address is asked for once it has started.
    // Being declared after sim, it is also destroyed before it.
    std::unique_ptr<FarmClient> farm;
    // Keys handed to the openPhone port, in the order the page asked for them.
    QStringList opened;

    // Builds a fresh set of callbacks for each page, so a test can change its own copy without
    // affecting the others. The lambdas capture this and must not outlive the test object.
    DevicesView::Ports ports() {
        DevicesView::Ports p;
        p.openPhone = [this](const QString &key) { opened.append(key); };
        p.detailViews = plainPhoneViews();
        p.ownerSetupNeeded = [] { return false; };
        p.banner.farmInstalled = [] { return true; };
        // Starting the service fails on purpose. unreachableAndEmpty relies on it and checks that
        // the banner shows its own sentence and not "no unit".
        p.banner.startService = [] { return FixOutcome{false, QStringLiteral("no unit")}; };
        p.enroll.farmctlPath = [this] { return root.filePath("farm/farmctl.py"); };
        // A real look at the disk, which is why initTestCase puts a farmctl.py under root.
        p.enroll.fileExists = [](const QString &path) { return QFileInfo::exists(path); };
        p.enroll.repair = [](const QString &) { return QStringList{"adb: fixed."}; };
        return p;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim.start(FARMSIM_PATH, {"--no-churn", "--phones", "34"}));
        // Opening the script for writing is enough to create it. It stays empty, since the port
        // above only asks whether the path exists.
        QDir().mkpath(root.filePath("farm"));
        QFile script(root.filePath("farm/farmctl.py"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        farm = std::make_unique<FarmClient>(sim.base());
        await(farm->refresh());
        QCOMPARE(farm->devices().size(), 34);
    }

    void liveCardsClicksAndStreams() {
        DevicesView page(*farm, ports());
        QVERIFY(showPage(page));
        // A few cards to each turn of the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(page.phoneRow()->cards().size() + page.ipadRow()->cards().size(), 34, kPatienceMs);
        const int phones = page.phoneRow()->cards().size();
        // How the 34 devices split into phones and iPads is read from the page, not fixed here.
        // The label is padded to two digits, so 7 phones would read "07".
        QCOMPARE(page.phoneRow()->countText(), QString::asprintf("%02d", phones));
        QCOMPARE(page.popOutAllButton()->text(), QStringLiteral("Pop Out All Connected Phones (34)"));

        // A click opens the phone's window; pop-out-all opens every phone.
        DeviceCard *first = page.phoneRow()->cards().first();
        // The point is in the card's own coordinates; without one, QTest would click the centre.
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(150, 200));
        // Comparing the whole list also shows that one click opened one window and no other.
        QCOMPARE(opened, QStringList{first->device().key});
        // Without this the next count would be 35: the clicked phone plus all 34.
        opened.clear();
        page.popOutAllAction()->trigger();
        QCOMPARE(opened.size(), 34);

        // Only cards in the row's view (plus one) hold their stream.
        const auto holding = [&] {
            // A stream counts as held while its view is visible. isVisible is false when any
            // ancestor is hidden, which covers the roam map, but scrolling alone does not change
            // it, so the row itself has to hide the stream views of cards that leave its viewport.
            QStringList keys;
            for (DeviceRow *row : {page.phoneRow(), page.ipadRow()})
                for (DeviceCard *c : row->cards())
                    if (c->streamView()->isVisible())
                        keys.append(c->device().key);
            return keys;
        };
        // Whole cards that fit across the window, plus one cut off at the edge. If a card and its
        // gap took 320 pixels, this would be 1280 / 320 + 1 = 5, and the check below would allow 7
        // streams over both rows together.
        const int perScreen = 1280 / (DeviceCard::width + DeviceRow::spacing) + 1;
        QVERIFY(holding().size() > 0);
        QVERIFY(holding().size() <= perScreen + 2);
        QVERIFY(holding().contains(first->device().key));
        shoot(&page, "fleet-34-cards.png");
        QScrollBar *bar = page.phoneRow()->scrollArea()->horizontalScrollBar();
        bar->setValue(bar->maximum());
        // Polled, because the row may let go of a stream some time after the scroll bar moves.
        // Once the first card has let go, the last one must already hold its stream, so the next
        // check does not wait.
        QTRY_VERIFY_WITH_TIMEOUT(!holding().contains(first->device().key), kPatienceMs);
        QVERIFY(holding().contains(page.phoneRow()->cards().last()->device().key));

        // The roam map replaces the rows: no card holds a stream.
        page.roamMapAction()->trigger();
        // The label names what the next trigger brings back, not what is on screen now.
        QCOMPARE(page.roamMapAction()->text(), QStringLiteral("Phone Grid"));
        QTRY_VERIFY_WITH_TIMEOUT(holding().isEmpty(), kPatienceMs);
        page.roamMapAction()->trigger();
        QVERIFY(!holding().isEmpty());
    }

    void actionsMenuAndFailures() {
        DevicesView page(*farm, ports());
        QVERIFY(showPage(page));
        DeviceCard *card = page.phoneRow()->cards().at(1);
        const QString key = card->device().key;
        // The test owns each menu it asks for. Being declared after page, the menu is deleted
        // before it.
        std::unique_ptr<QMenu> menu(page.actionsMenu(key));
        menuAction(menu.get(), "Quarantine")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(posts(sim, "devices/" + key + "/quarantine"), 1, kPatienceMs);
        // isVisibleTo asks whether the chip would show if the card did, so the answer does not
        // depend on the card being scrolled into view or the window being exposed.
        QTRY_VERIFY_WITH_TIMEOUT(card->chip()->isVisibleTo(card) && card->chip()->text() == "quarantined", kPatienceMs);
        QVERIFY(card->isGrey());
        QVERIFY(card->releaseButton()->isVisibleTo(card));

        // A failed reboot: the farm client's error and alert, the card as it was.
        const DeviceInfo before = card->device();
        // The 200 is the simulator accepting the fault; the 500 is what the reboot request will
        // get later.
        QCOMPARE(sim.post("_sim/faults", QJsonObject{{"path", "devices/" + key + "/reboot"}, {"status", 500}}), 200);
        menu.reset(page.actionsMenu(key));
        menuAction(menu.get(), "Reboot")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(farm->lastError() && farm->lastError()->startsWith("reboot " + key + ": "),
                                 kPatienceMs);
        QCOMPARE(farm->alerts().first().message, *farm->lastError());
        // Compares the whole device record, so a refused reboot may not leave any trace on the
        // card.
        QCOMPARE(card->device(), before);

        // Works only because the failed reboot left the phone quarantined; the release button
        // belongs to that state.
        card->releaseButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(posts(sim, "devices/" + key + "/release"), 1, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!card->chip()->isVisibleTo(card), kPatienceMs);
    }

    void bannersAndDetailSheet() {
        const QString key = farm->devices().at(2).key;
        QCOMPARE(sim.post("_sim/phones", QJsonObject{{"action", "medic"}, {"key", key}, {"outcome", "blocked"},
                                                     {"message", "tap Trust on the phone"}}),
                 200);
        // The client has to know about the blocked phone before the page is built, since the
        // banner is checked as soon as the window is up.
        await(farm->refresh());
        // The portal has no owner yet: its callout stands first, above the banner.
        DevicesView::Ports withCallout = ports();
        withCallout.ownerSetupNeeded = [] { return true; };
        withCallout.ownerCallout = [this](QWidget *parent) {
            return new PortalSetupCallout([this] { return root.filePath("farm/farmctl.py"); }, parent);
        };
        DevicesView page(*farm, withCallout);
        QVERIFY(showPage(page));
        QVERIFY(page.callout() && page.callout()->showsHint());
        // Both positions are mapped to the page first, as the two widgets need not share a parent.
        // The smaller y is the higher one.
        QVERIFY(page.callout()->mapTo(&page, QPoint()).y() < page.needsHumanBanner()->mapTo(&page, QPoint()).y());
        QVERIFY(page.needsHumanBanner());
        QCOMPARE(page.needsHumanBanner()->headingText(), QStringLiteral("1 device needs a manual step"));
        QVERIFY(page.needsHumanBanner()->lines().first().endsWith(QStringLiteral(" — tap Trust on the phone")));
        shoot(&page, "fleet-needs-human.png");

        // Some jobs on the phone; the sheet lists the twelve newest.
        for (int i = 0; i < 15; ++i)
            sim.post("_sim/jobs", QJsonObject{{"status", "passed"}, {"device", key}, {"suite", "smoke"}});
        await(farm->refresh());
        page.inspect(key);
        DeviceDetailDialog *sheet = page.detailSheet();
        QVERIFY(sheet && QTest::qWaitForWindowExposed(sheet, kPatienceMs));
        // As wide as its two columns and the line between them.
        QCOMPARE(sheet->size(), QSize(841, 720));
        DeviceDetailView *detail = sheet->view();
        // Fifteen jobs were posted, so three have to be left out; posting twelve or fewer would
        // not show that the list is capped.
        QCOMPARE(detail->jobLabels(DeviceDetailTab::recentJobs).size(), 12);
        shoot(sheet, "device-detail.png");
        // The buttons are addressed by position: 0 is Reboot, 3 Dev Mode, 4 Remove. The click has
        // to return while the question is still open, so the dialog cannot be run with a blocking
        // exec().
        detail->actionButtons().at(0)->click(); // Reboot asks first
        QTRY_VERIFY_WITH_TIMEOUT(detail->confirmation(), kPatienceMs);
        QCOMPARE(detail->confirmation()->text(), QStringLiteral("Reboot device?"));
        detail->confirmation()->button(QMessageBox::Cancel)->click();
        // There is nothing to poll for when the point is that no request was sent. The pause gives
        // a wrong one time to reach the simulator's log.
        QTest::qWait(200);
        QCOMPARE(posts(sim, "devices/" + key + "/reboot"), 0);

        // Dev Mode answers in an alert with the farm's own sentence.
        const QString name = farm->devices().at(2).name;
        detail->actionButtons().at(3)->click();
        QTRY_VERIFY_WITH_TIMEOUT(detail->devmodeAlert(), kPatienceMs);
        QVERIFY(detail->devmodeAlert()->text().startsWith(QStringLiteral("Developer Mode ")));
        QVERIFY(detail->devmodeAlert()->text().contains(name));
        detail->devmodeAlert()->button(QMessageBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!detail->devmodeAlert(), kPatienceMs);
        // Closing the alert has to clear the message in the model as well as the dialog in the
        // view.
        QVERIFY(!detail->model()->devmodeMessage());

        // A refused removal still closes the sheet; the farm client reports
        // it and the phone stays in the fleet.
        QCOMPARE(sim.post("_sim/faults", QJsonObject{{"path", "devices/" + key + "/delete"}, {"status", 500}}), 200);
        detail->actionButtons().at(4)->click();
        QTRY_VERIFY_WITH_TIMEOUT(detail->confirmation(), kPatienceMs);
        QCOMPARE(detail->confirmation()->text(), "Remove " + name + "?");
        // The confirming button carries the phone's name, so it is found by its label. If none
        // matches, nothing is clicked and the wait for the sheet to close runs out.
        for (QAbstractButton *b : detail->confirmation()->buttons())
            if (b->text() == "Remove " + name + "?") {
                b->click();
                // The click may close the box and delete its buttons, so the loop must not touch
                // the rest of the list.
                break;
            }
        QTRY_VERIFY_WITH_TIMEOUT(!page.detailSheet(), kPatienceMs);
        // Not polled: the error has to be recorded by the time the sheet is gone.
        QVERIFY(farm->lastError() && farm->lastError()->startsWith("delete " + key + ": "));
        await(farm->refresh());
        QVERIFY(page.phoneRow()->cards().size() + page.ipadRow()->cards().size() == 34);

        // A phone that leaves the fleet while its sheet is open: the key
        // stands for its name and nothing can be done to it.
        page.inspect(key);
        QVERIFY(page.detailSheet() && QTest::qWaitForWindowExposed(page.detailSheet(), kPatienceMs));
        // The earlier view went away with its sheet, so the pointer has to be taken again from the
        // new one.
        detail = page.detailSheet()->view();
        QList<DeviceInfo> without = farm->devices();
        without.removeAt(2);
        // Changes only the client's list. The simulator still has the phone, and the refresh at
        // the end of this test brings it back for the tests that follow.
        farm->setDevices(without);
        QTRY_COMPARE_WITH_TIMEOUT(detail->titleLabel()->fullText(), key, kPatienceMs);
        QVERIFY(detail->portsLabel()->text().isEmpty() || !detail->portsLabel()->isVisibleTo(detail));
        for (QAbstractButton *b : detail->actionButtons())
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        detail->doneButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.detailSheet(), kPatienceMs);
        await(farm->refresh());
    }

    void enrolment() {
        QCOMPARE(sim.post("_sim/phones", QJsonObject{{"action", "plug"}, {"udid", "00008130-WIFI"}, {"connection", "Wi-Fi"}}), 200);
        QCOMPARE(sim.post("_sim/phones", QJsonObject{{"action", "plug"}, {"udid", "ANDROID1"}, {"platform", "android"},
                                                     {"state", "unauthorized"}}),
                 200);
        DevicesView page(*farm, ports());
        QVERIFY(showPage(page));
        page.addDeviceAction()->trigger();
        EnrollDialog *sheet = page.enrollSheet();
        QVERIFY(sheet && QTest::qWaitForWindowExposed(sheet, kPatienceMs));
        EnrollView *view = sheet->view();
        // The list page appears only once the sheet has fetched the plugged phones, hence the
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(view->currentMain(), view->listPage(), kPatienceMs);
        QVERIFY(view->rowTexts("ANDROID1").contains("accept the USB-debugging prompt on the phone"));
        view->rowEnrollButton("00008130-WIFI")->click();
        QVERIFY(view->noteText().startsWith("This phone is on Wi-Fi, not USB"));
        // Typed key by key, so the button's label has to follow the field's edits.
        QTest::keyClicks(view->nameField(), "bench-wifi");
        QCOMPARE(view->enrollButton()->text(), QStringLiteral("Enroll bench-wifi"));
        shoot(sheet, "enroll-form.png");
        view->enrollButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view->resultText().isEmpty(), kPatienceMs);
        QVERIFY(view->resultText().startsWith("bench-wifi · "));
        QTRY_VERIFY_WITH_TIMEOUT(view->rowTexts("00008130-WIFI").contains("enrolled · bench-wifi"), kPatienceMs);
        QVERIFY(!view->form()->isVisibleTo(view));
        shoot(sheet, "enroll-result.png");
        view->doneButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.enrollSheet(), kPatienceMs);
    }

    void unreachableAndEmpty() {
        FakeHttpServer empty;
        QVERIFY(empty.listen());
        // Both lists are answered but empty: a farm that is reachable and has no phones, unlike
        // the stopped one further down.
        empty.setDefault("/devices", FakeHttpReply::json(200, QJsonObject{{"devices", QJsonArray{}}}));
        empty.setDefault("/jobs", FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
        FarmClient none(empty.baseUrl());
        await(none.refresh());
        DevicesView blank(none, ports());
        QVERIFY(showPage(blank));
        // The empty view sits inside a wrapper, and it is the wrapper that the page makes its
        // current content.
        QCOMPARE(blank.currentContent(), blank.emptyView()->parentWidget());
        QVERIFY(!blank.popOutAllAction()->isVisible());
        shoot(&blank, "fleet-empty.png");

        DevicesView page(*farm, ports());
        QVERIFY(showPage(page));
        // Stopped only after the page has been shown, so the page has to go from a live fleet to
        // the banner. Nothing that needs the simulator can run after this.
        sim.stop();
        // A refresh that fails still finishes, so awaiting it does not hang; connected() then
        // carries the result.
        await(farm->refresh());
        QVERIFY(!farm->connected());
        QTRY_VERIFY_WITH_TIMEOUT(page.bannerBox()->isVisible(), kPatienceMs);
        // The last known fleet stays under the banner (the phone enrolled above included).
        QTRY_COMPARE_WITH_TIMEOUT(page.phoneRow()->cards().size() + page.ipadRow()->cards().size(),
                                  int(farm->devices().size()), kPatienceMs);
        QVERIFY(!farm->devices().isEmpty());
        shoot(&page, "fleet-unreachable.png");
        // Adding a phone meanwhile: the sheet says the farm is down, with its banner.
        page.addDeviceAction()->trigger();
        QVERIFY(page.enrollSheet() && QTest::qWaitForWindowExposed(page.enrollSheet(), kPatienceMs));
        EnrollView *enroll = page.enrollSheet()->view();
        QTRY_COMPARE_WITH_TIMEOUT(enroll->currentMain(), enroll->emptyPage(), kPatienceMs);
        // The sheet must tell a farm that is down from one that merely sees no new phone, and
        // offers no repair button in this state.
        QCOMPARE(enroll->model()->emptyState(), EnrollModel::EmptyState::disconnected);
        QVERIFY(!enroll->repairButton()->isVisibleTo(enroll));
        QVERIFY(enroll->emptyBanner() && enroll->emptyBanner()->isVisibleTo(enroll));
        shoot(page.enrollSheet(), "enroll-farm-down.png");
        enroll->doneButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.enrollSheet(), kPatienceMs);
        // "Start farm" without a unit: the banner's own sentence.
        page.disconnectedBanner()->startButton()->click();
        // The outcome is optional and unset until the start attempt has ended. An empty string
        // stands in for it, so the comparison keeps polling instead of reading an empty optional.
        QTRY_COMPARE_WITH_TIMEOUT(page.disconnectedBanner()->outcome().value_or(QString()),
                                  QStringLiteral("The farm's background service did not start."), kPatienceMs);
    }
};

// Widgets need a QApplication, which this macro creates when the widgets module is in use.
QTEST_MAIN(FleetPageTest)
#include "FleetPageTest.moc"
