/*
 * Clicks through the GPS popover of one phone window, then through the fleet map, and compares the
 * JSON bodies the simulator logged with what the button, the map and the polled devices show. One
 * simulator with three phones serves the whole run, and the slots run in declaration order, so
 * phone state and request counts carry over from one case to the next. The popover cases work on
 * the first phone, the row pills on the second and the window opening on the third, while scatter
 * and snap-home move all three. Failures are gathered as the client reports them, because a later
 * poll wipes them.
 */
#include "app/PhoneWindowWiring.h"
#include "app/Scenes.h"
#include "farm/FarmClient.h"
#include "farm/RoamFormat.h"
#include "integration/FarmsimProcess.h"
#include "platform/CurlTransfers.h"
#include "platform/Preferences.h"
#include "roam/FleetRoamMapView.h"
#include "roam/MapCanvas.h"
#include "roam/PhoneRoamPopoverButton.h"
#include "roam/RoamChip.h"
#include "roam/SimCalls.h"
#include "screens/PhoneWindow.h"
#include "support/Patience.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cmath>

using namespace tovrel;

// The GPS button of a phone window and the fleet roam map, as the app wires
// them, against the farm simulator: what reaches the daemon and what the
// operator reads back.
class RoamGpsFarmsimTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess sim;
    std::unique_ptr<test::SimCalls> calls;
    // Must outlive scenes, which is constructed on it; the fleet views in the later cases are
    // locals and are gone before either is reset.
    std::unique_ptr<FarmClient> farm;
    std::unique_ptr<Scenes> scenes;
    CurlTransfers network{"test-transfers"};
    Preferences prefs;
    QString key;
    // Owned by the phone window. buttonReadsTheChip looks it up again to prove that updates keep
    // this same widget.
    PhoneRoamPopoverButton *button = nullptr;

    std::optional<RoamStatus> roam(const QString &of) const {
        for (const DeviceInfo &d : farm->devices())
            if (d.key == of)
                return d.roam;
        return std::nullopt;
    }

    // Gives an empty object when nothing was sent, so it can be polled inside a QTRY macro. A
    // request without a body gives the same result, so a case that expects an empty body has to
    // check the request count first.
    QJsonObject lastBody(const QString &path) {
        const QJsonArray sent = calls->requests(path);
        return sent.isEmpty() ? QJsonObject{} : sent.last().toObject().value(QStringLiteral("body")).toObject();
    }

    // Without a second argument the path is for the phone in key: phonePath("pin") is
    // devices/<key>/roam/pin.
    QString phonePath(const QString &verb, const QString &of = {}) {
        return QStringLiteral("devices/") + (of.isEmpty() ? key : of) + QStringLiteral("/roam/") + verb;
    }

    // Clicks only when the popover is closed, so a case can call it whatever state the one before
    // left.
    PhoneRoamPopover *openPopover() {
        if (!button->isPopoverVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        return button->popover();
    }

    // Grows through the whole run and is not emptied between cases, so shown() tells that a
    // message appeared at some time, not that it is recent. A case that waits for a prefix an
    // earlier case already caused would pass at once; the two used here, "roam pin: " and "roam
    // scatter: ", are each waited for once.
    QStringList errorsShown;
    bool shown(const QString &prefix) const {
        return std::any_of(errorsShown.begin(), errorsShown.end(), [&](const QString &e) { return e.startsWith(prefix); });
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("3"),
                                                         QStringLiteral("--no-churn")}));
        calls = std::make_unique<test::SimCalls>(sim.base());
        farm = std::make_unique<FarmClient>(sim.base());
        // The next good poll clears lastError(): keep every failure it showed.
        connect(farm.get(), &FarmClient::lastErrorChanged, this, [this] {
            // The signal also comes when the error is cleared, and then there is no text to keep.
            if (farm->lastError())
                errorsShown.append(*farm->lastError());
        });
        farm->startPolling(std::chrono::milliseconds(200));
        // Cases index devices() at 0, 1 and 2, so all three phones must be listed before any of
        // them runs.
        QTRY_VERIFY_WITH_TIMEOUT(farm->connected() && farm->devices().size() == 3, test::kPatienceMs);
        key = farm->devices().at(0).key;
        scenes = std::make_unique<Scenes>(*farm);
        scenes->setPhoneWindowViews(PhoneWindowWiring::make(*farm, prefs, network));
        QWidget *window = scenes->openPhone(key);
        QVERIFY(QTest::qWaitForWindowExposed(window, test::kPatienceMs));
        button = window->findChild<PhoneRoamPopoverButton *>();
        QVERIFY(button);
    }

    // Needs a phone nobody has moved yet, since it first expects "Real GPS". The SoHo pin it makes
    // is the first in the log, and the next two cases count on from it.
    void buttonReadsTheChip() {
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Real GPS"), test::kPatienceMs);
        PhoneRoamPopover *popover = openPopover();
        QVERIFY(popover && popover->isVisible());
        QTest::mouseClick(popover->presetChip(QStringLiteral("soho")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("pin"))).size(), 1, test::kPatienceMs);
        // The popover sends jitter as true, and the expected bodies of the other pins and walks in
        // this file hold the same.
        QCOMPARE(lastBody(phonePath(QStringLiteral("pin"))),
                 (QJsonObject{{"lat", 40.7233}, {"lon", -74.003}, {"label", "SoHo · NYC"}, {"jitter", true},
                              {"gcj02", "auto"}}));
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Pin · SoHo · NYC"), test::kPatienceMs);
        QVERIFY(popover->isVisible());
        QCOMPARE(window()->findChild<PhoneRoamPopoverButton *>(), button); // the same button, not a new one
    }

    // keyClicks adds to whatever the field holds, so the search must be empty at the start. The
    // typed pair becomes the first hit, Return pins that hit, and its text with four decimals is
    // sent as the label while lat and lon go out as numbers.
    void returnPinsTypedCoordinates() {
        PhoneRoamPopover *popover = openPopover();
        QTest::keyClicks(popover->searchField(), QStringLiteral("40.75, -73.98"));
        QCOMPARE(popover->hitRows().first()->text(), QStringLiteral("Direct Coordinates (40.7500, -73.9800)"));
        QTest::keyClick(popover->searchField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("pin"))).size(), 2, test::kPatienceMs);
        QCOMPARE(lastBody(phonePath(QStringLiteral("pin"))),
                 (QJsonObject{{"lat", 40.75}, {"lon", -73.98}, {"label", "Direct Coordinates (40.7500, -73.9800)"},
                              {"jitter", true}, {"gcj02", "auto"}}));
        // A pin made from the search clears the query and both result lists, and moves the camera
        // to the new place.
        QVERIFY(popover->searchField()->text().isEmpty());
        QVERIFY(button->miniSearchResults().isEmpty());
        QVERIFY(popover->hitRows().isEmpty());
        QCOMPARE(button->miniCamera(), (MapRegion{GeoPoint{40.75, -73.98}, 0.014, 0.014}));
        QVERIFY(std::abs(popover->map()->centre().lat - 40.75) < 1e-6);
    }

    void mapClickPinsWithTheCoordinate() {
        PhoneRoamPopover *popover = openPopover();
        MapCanvas *map = popover->map();
        // A third of the way in from the left and the top, away from the middle, so pinning the
        // map's centre by mistake would give other coordinates.
        const QPoint at(map->width() / 3, map->height() / 3);
        // Read before the click, so the expected place comes from the view the operator clicked
        // on.
        const GeoPoint there = *map->coordinateAt(at);
        const MapRegion camera = button->miniCamera();
        QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("pin"))).size(), 3, test::kPatienceMs);
        const QJsonObject body = lastBody(phonePath(QStringLiteral("pin")));
        // A bare map point has no name, so the label is its coordinates as RoamFormat writes them.
        QCOMPARE(body.value(QStringLiteral("label")).toString(), RoamFormat::coordinateText(there.lat, there.lon));
        QCOMPARE(body.value(QStringLiteral("lat")).toDouble(), there.lat);
        QCOMPARE(button->miniCamera(), camera); // the camera stays
    }

    // A walking phone is polled again and again; the open popover keeps what
    // the operator typed and found, and so does closing and reopening it.
    void walkKeepsThePopover() {
        PhoneRoamPopover *popover = openPopover();
        QTest::keyClicks(popover->searchField(), QStringLiteral("Ave"));
        const MapRegion camera = button->miniCamera();
        QTest::mouseClick(popover->walkButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("route"))).size(), 1, test::kPatienceMs);
        // The walk runs between the SoHo preset's two points and carries its label, although the
        // phone was last pinned from the map.
        QCOMPARE(lastBody(phonePath(QStringLiteral("route"))),
                 (QJsonObject{{"waypoints", QJsonArray{QJsonArray{40.7233, -74.003}, QJsonArray{40.7268, -73.9982}}},
                              {"mode", "walk"},
                              {"speed_kmh", 4.8},
                              {"label", "SoHo · NYC"},
                              {"jitter", true}}));
        QTRY_VERIFY_WITH_TIMEOUT(button->text().endsWith(QStringLiteral("km/h · SoHo · NYC")), test::kPatienceMs);
        // Waits for a status in the first half of the route, so there is still way to go when the
        // ticks below look for a change.
        QTRY_VERIFY_WITH_TIMEOUT(button->device().roam && button->device().roam->progress < 0.5, test::kPatienceMs);
        // A copy, because the button's device is replaced as polls come in and the loop needs the
        // old status to compare with.
        const RoamStatus before = *button->device().roam;
        // Ticked until a poll brings the phone's new place: a busy machine
        // may take many ticks' time to poll.
        const QDeadlineTimer patience(test::kPatienceMs);
        // The whole status is compared, so a change in any compared field ends the loop. Each 250
        // ms wait is longer than the 200 ms poll interval, and the deadline ends the loop if no
        // change ever comes, leaving the check below to fail.
        while (*button->device().roam == before && !patience.hasExpired()) {
            calls->post(QStringLiteral("_sim/tick"));
            QTest::qWait(250);
        }
        QVERIFY(*button->device().roam != before); // the phone moved under the open popover
        QVERIFY(button->isPopoverVisible());
        QCOMPARE(popover->searchField()->text(), QStringLiteral("Ave"));
        QCOMPARE(popover->hitRows().size(), 4);
        QCOMPARE(button->miniCamera(), camera);

        QTest::keyClick(popover, Qt::Key_Escape);
        QVERIFY(!button->isPopoverVisible());
        // The same pointer again: closing hides the popover and does not destroy it, which is how
        // the query and its four hits survive.
        QCOMPARE(openPopover(), popover);
        QCOMPARE(popover->searchField()->text(), QStringLiteral("Ave"));
        QCOMPARE(popover->hitRows().size(), 4);
        QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
    }

    // Needs the walk from walkKeepsThePopover still running, or there would be nothing to pause.
    void pauseResumeRestore() {
        PhoneRoamPopover *popover = openPopover();
        QCOMPARE(popover->pauseButton()->text(), QStringLiteral("Pause"));
        QTest::mouseClick(popover->pauseButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(popover->pauseButton()->text(), QStringLiteral("Resume"), test::kPatienceMs);
        // Button text and request are waited for separately, as neither proves the other;
        // comparing the last body also shows that pause went out before resume.
        QTRY_COMPARE_WITH_TIMEOUT(lastBody(phonePath(QStringLiteral("control"))), (QJsonObject{{"action", "pause"}}),
                                  test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(button->text().startsWith(QStringLiteral("Paused · ")), test::kPatienceMs);
        QTest::mouseClick(popover->pauseButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(popover->pauseButton()->text(), QStringLiteral("Pause"), test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(lastBody(phonePath(QStringLiteral("control"))), (QJsonObject{{"action", "resume"}}),
                                  test::kPatienceMs);
        QTest::mouseClick(popover->restoreButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Real GPS"), test::kPatienceMs);
        // Compared without waiting, so the pill must already have changed when the button has.
        QCOMPARE(popover->pillText(), QStringLiteral("REAL GPS"));
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("restore"))).size(), 1, test::kPatienceMs);
    }

    void refusedPinPutsThePhoneBack() {
        PhoneRoamPopover *popover = openPopover();
        // Counted from here instead of from a fixed number, so more pins in earlier cases do not
        // disturb this one.
        const qsizetype pins = calls->requests(phonePath(QStringLiteral("pin"))).size();
        QTest::mouseClick(popover->presetChip(QStringLiteral("tribeca")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("pin"))).size(), pins + 1,
                                  test::kPatienceMs); // taken before the fault
        // The phone has to be at a known pin before the refusal, so that going back to it can be
        // told from falling back to "Real GPS".
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Pin · Tribeca · NYC"), test::kPatienceMs);
        calls->fault(phonePath(QStringLiteral("pin")), 500);
        QTest::mouseClick(popover->presetChip(QStringLiteral("mayfair")), Qt::LeftButton);
        // Asks the collected messages and not lastError(), which a good poll may already have
        // cleared, with polls 200 ms apart.
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("roam pin: ")), test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Pin · Tribeca · NYC"), test::kPatienceMs);
        button->setPopoverVisible(false);
    }

    // ---- the fleet map ----

    void scatterAndSnapHome() {
        FleetRoamMapView view(*farm);
        view.resize(1100, 700);
        // Shown and sized so that the widgets are laid out before they are clicked.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        QTest::mouseClick(view.presetChip(QStringLiteral("brickell")), Qt::LeftButton);
        // The slider counts steps, not metres: step 16 is sent as radius_m 900.
        view.radiusSlider()->setValue(16); // 900 m
        QTest::mouseClick(view.scatterButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(QStringLiteral("roam/scatter")).size(), 1, test::kPatienceMs);
        QCOMPARE(lastBody(QStringLiteral("roam/scatter")),
                 (QJsonObject{{"lat", 25.7617}, {"lon", -80.1918}, {"radius_m", 900}, {"label", "Brickell · MIA"}}));
        // 0.05 degrees of latitude is about 5.5 km, far more than the 900 m radius. The check
        // tells Brickell from New York for each phone, not how exactly the phones were spread.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(farm->devices().begin(), farm->devices().end(),
                                             [](const DeviceInfo &d) {
                                                 return d.roam && d.roam->lat &&
                                                        std::abs(*d.roam->lat - 25.7617) < 0.05;
                                             }),
                                 test::kPatienceMs);

        QTest::mouseClick(view.headerSnapButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(QStringLiteral("roam/snap-home")).size(), 1, test::kPatienceMs);
        QCOMPARE(calls->requests(QStringLiteral("roam/snap-home")).first().toObject().value(QStringLiteral("method")).toString(),
                 QStringLiteral("POST"));
        // Means something only after the count above, since lastBody() is empty for an unsent
        // request as well.
        QVERIFY(lastBody(QStringLiteral("roam/snap-home")).isEmpty());
        // Every phone back at the farm's default home, as polled from it: a
        // poll that left before the snap can land after the request.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(farm->devices().begin(), farm->devices().end(),
                                             [](const DeviceInfo &d) {
                                                 return d.roam && d.roam->mode == QLatin1String("pin") &&
                                                        d.roam->label == QStringLiteral("SoHo · NYC") && d.roam->lat &&
                                                        std::abs(*d.roam->lat - 40.7233) < 0.01;
                                             }),
                                 test::kPatienceMs);
    }

    void refusedScatterLeavesEveryPhone() {
        farm->setLastError(std::nullopt);
        FleetRoamMapView view(*farm);
        // Holds copies taken before the fault is set, so later polls cannot alter what is
        // compared.
        QList<std::optional<RoamStatus>> before;
        for (const DeviceInfo &d : farm->devices())
            before.append(d.roam);
        calls->fault(QStringLiteral("roam/scatter"), 500);
        QTest::mouseClick(view.headerScatterButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("roam scatter: ")), test::kPatienceMs);
        // Pinned phones jitter a little from poll to poll: what must not
        // change is where each one is, and what it is doing.
        QCOMPARE(farm->devices().size(), before.size());
        // Pairs old and new by position, which relies on the device list keeping its order between
        // polls.
        for (int i = 0; i < before.size(); ++i) {
            const std::optional<RoamStatus> &was = before.at(i);
            const std::optional<RoamStatus> &now = farm->devices().at(i).roam;
            QCOMPARE(now.has_value(), was.has_value());
            // Nothing to compare for a phone without a status; the line above has already checked
            // that it still has none.
            if (!was)
                continue;
            QCOMPARE(now->mode, was->mode);
            QCOMPARE(now->active, was->active);
            QCOMPARE(now->label, was->label);
            QCOMPARE(now->lat.has_value(), was->lat.has_value());
            if (was->lat && was->lon) {
                // 0.01 degrees is about 1.1 km of latitude: a phone at 40.7233 may read anything
                // from 40.7133 to 40.7333.
                QVERIFY(std::abs(*now->lat - *was->lat) < 0.01);
                QVERIFY(std::abs(*now->lon - *was->lon) < 0.01);
            }
        }
    }

    void rowPills() {
        FleetRoamMapView view(*farm);
        view.resize(1100, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        const QString second = farm->devices().at(1).key;
        // Pills are hit by position: rowActionRect() gives a rectangle in the viewport's
        // coordinates, so the clicks go to the viewport at its centre. The rectangle is asked for
        // again before each click because it depends on the phone's state.
        QWidget *rows = view.inspector()->viewport();
        QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier,
                          view.rowActionRect(1, FleetRoamMapView::RowAction::pin).center());
        // The count is 1 because the second phone has had no pin request of its own; scatter and
        // snap-home went to fleet paths.
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("pin"), second)).size(), 1,
                                  test::kPatienceMs);
        QCOMPARE(lastBody(phonePath(QStringLiteral("pin"), second)),
                 (QJsonObject{{"lat", 40.7233}, {"lon", -74.003}, {"label", "SoHo · NYC"}, {"jitter", true},
                              {"gcj02", "auto"}}));
        QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier,
                          view.rowActionRect(1, FleetRoamMapView::RowAction::walk).center());
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("route"), second)).size(), 1,
                                  test::kPatienceMs);
        QCOMPARE(lastBody(phonePath(QStringLiteral("route"), second)),
                 (QJsonObject{{"waypoints", QJsonArray{QJsonArray{40.7233, -74.003}, QJsonArray{40.7268, -73.9982}}},
                              {"mode", "walk"},
                              {"speed_kmh", 4.8},
                              {"label", "SoHo · NYC"},
                              {"jitter", true}}));
        // The off pill has an empty rectangle until the phone is live, so clicking sooner would
        // miss it.
        QTRY_VERIFY_WITH_TIMEOUT(!view.rowActionRect(1, FleetRoamMapView::RowAction::off).isEmpty(),
                                 test::kPatienceMs); // live now
        QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier,
                          view.rowActionRect(1, FleetRoamMapView::RowAction::off).center());
        QTRY_COMPARE_WITH_TIMEOUT(calls->requests(phonePath(QStringLiteral("restore"), second)).size(), 1,
                                  test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!FleetRoamMapView::isLive(farm->devices().at(1)), test::kPatienceMs);
        QVERIFY(!view.selectedPhoneKey()); // a pill is no row click
    }

    void clicksOpenThePhoneWindow() {
        const QString third = farm->devices().at(2).key;
        QStringList inspected;
        // Stands in for the app's handler: it records each key it is given and opens that phone's
        // window through the shared scenes.
        FleetRoamMapView view(*farm, [&](const QString &k) {
            inspected.append(k);
            scenes->openPhone(k);
        });
        view.resize(1100, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, test::kPatienceMs));
        // The third window must not exist yet, or the wait after clickRow would prove nothing.
        QVERIFY(!scenes->phoneWindow(third));
        view.clickRow(2);
        QTRY_VERIFY_WITH_TIMEOUT(scenes->phoneWindow(third), test::kPatienceMs);
        // The window is already open by now, so this click adds a second entry for the same phone.
        // The list is compared at once, which requires the handler to run within the click.
        view.clickMarker(2);
        QCOMPARE(inspected, (QStringList{third, third}));
        QCOMPARE(view.selectedPhoneKey(), third);
        scenes->phoneWindow(third)->close();
    }

    void cleanupTestCase() {
        // The phone window goes with scenes while the client it was built on still exists; button
        // dangles from here on.
        scenes.reset();
        farm.reset();
    }

private:
    // Looked up by key on each call, so it gives the window scenes holds now and not a remembered
    // pointer.
    QWidget *window() const { return scenes->phoneWindow(key); }
};

// Each of the two test classes has its own main() from this macro, so they are built as separate
// programs.
QTEST_MAIN(RoamGpsFarmsimTest)
#include "RoamGpsFarmsimTest.moc"
