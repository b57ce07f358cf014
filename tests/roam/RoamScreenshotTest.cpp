/*
 * Runs the roam widgets through the states an operator meets and writes each state as a PNG, after
 * checking that the picture is dark. initTestCase must succeed first: it starts the simulator,
 * connects the shared FarmClient and makes the output folder that the other slots use. The slots
 * share that one simulator and run in the order declared, so what one slot does to a phone can
 * still be there in the next. Each slot waits on widget or client state with a time limit before
 * it grabs, because answers arrive through the event loop.
 */
#include "app/PhoneWindowWiring.h"
#include "app/Scenes.h"
#include "design/Chrome.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "platform/CurlTransfers.h"
#include "platform/MapServices.h"
#include "platform/Preferences.h"
#include "roam/DeviceRoamPanel.h"
#include "roam/FleetRoamMapView.h"
#include "roam/MapCanvas.h"
#include "roam/MapTileLayer.h"
#include "roam/PhoneRoamPopoverButton.h"
#include "roam/RoamChip.h"
#include "roam/RoamTravelMode.h"
#include "screens/PhoneWindow.h"
#include "support/FakeMapServices.h"
#include "support/Screens.h"
#include "support/Patience.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace tovrel;

// The roam panel on a real (virtual) display, in a phone window against the
// farm simulator and on its own with fake map services: screenshots go under
// the build tree for a look by eye.
class RoamScreenshotTest : public QObject {
    Q_OBJECT

    test::FarmsimProcess sim;
    // Made only in initTestCase, since it needs the base address of a started simulator. Declared
    // after sim, so it is destroyed first and does not outlive the process object it polls.
    std::unique_ptr<FarmClient> farm;
    CurlTransfers network{"test-transfers"};
    Preferences prefs;
    QString shots;

    // Pending events run first, so queued layout and repaint work reaches the picture. The widget
    // renders itself into the grab, so windows lying over it do not show. An image that fails
    // isDark is not written, because && stops before the save; a failed save also returns false,
    // and the caller's QVERIFY reports either.
    bool save(QWidget *widget, const QString &name) {
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        return test::isDark(image) && image.save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Null when either the phone window or its panel is not there; the caller checks before using
    // it.
    DeviceRoamPanel *panelIn(QWidget *window) {
        auto *phone = window->findChild<PhoneWindow *>();
        return phone ? phone->findChild<DeviceRoamPanel *>() : nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        // The slots index devices 0, 1 and 2, so three phones must be present.
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("3"),
                                                         QStringLiteral("--no-churn")}));
        farm = std::make_unique<FarmClient>(sim.base());
        farm->startPolling(std::chrono::milliseconds(300));
        // The device list fills from polls, so being connected is not enough: the later slots call
        // at(0) to at(2) without checking the size.
        QTRY_VERIFY_WITH_TIMEOUT(farm->connected() && farm->devices().size() == 3, test::kPatienceMs);
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        // mkpath also succeeds when the folder exists, so a rerun writes over the earlier
        // pictures.
        QVERIFY(QDir().mkpath(shots));
    }

    // The drawer as the app opens it: a phone on its real GPS, then walking.
    void phoneWindowDrawer() {
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(PhoneWindowWiring::make(*farm, prefs, network));
        QWidget *window = scenes.openPhone(farm->devices().at(0).key);
        window->resize(880, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(window, test::kPatienceMs));
        DeviceRoamPanel *panel = panelIn(window);
        QVERIFY(panel);
        // Needs a phone that nobody has moved yet. This slot runs before those that pin or scatter
        // phones.
        QTRY_VERIFY_WITH_TIMEOUT(panel->cardTitleText().startsWith(QStringLiteral("REAL HARDWARE GPS")),
                                 test::kPatienceMs);
        QVERIFY(save(window, QStringLiteral("roam-real-gps")));

        QTest::mouseClick(panel->modePill(RoamTravelMode::walk), Qt::LeftButton);
        // Two waits, because the route and the progress are separate texts: the note must name a
        // route of four points, and the progress must be filled in, or the picture could show a
        // half-filled panel.
        QTRY_VERIFY_WITH_TIMEOUT(panel->noteText().endsWith(QStringLiteral("(4 pts)")), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->progressText().isEmpty(), test::kPatienceMs);
        QVERIFY(save(window, QStringLiteral("roam-walk-window")));
        QVERIFY(save(panel, QStringLiteral("roam-walk-panel")));
        window->close();
    }

    // The header's GPS button with its popover open over the window: the
    // screen's grab shows both, as the operator sees them.
    void phoneWindowPopover() {
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(PhoneWindowWiring::make(*farm, prefs, network));
        QWidget *window = scenes.openPhone(farm->devices().at(2).key);
        window->resize(880, 700);
        // Leaves room for the margin of 10 taken around the window below: a frame starting at 40
        // is grabbed from 30, still on the screen.
        window->move(40, 40);
        QVERIFY(QTest::qWaitForWindowExposed(window, test::kPatienceMs));
        auto *button = window->findChild<PhoneRoamPopoverButton *>();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        PhoneRoamPopover *popover = button->popover();
        QVERIFY(popover && QTest::qWaitForWindowExposed(popover, test::kPatienceMs));
        QTest::mouseClick(popover->presetChip(QStringLiteral("soho")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(button->text().startsWith(QStringLiteral("Pin")), test::kPatienceMs);
        QTest::keyClicks(popover->searchField(), QStringLiteral("NYC"));
        QTRY_COMPARE_WITH_TIMEOUT(popover->hitRows().size(), 3, test::kPatienceMs);
        // The grab below reads the screen and not the widget, so the new rows must have had time
        // to be painted there. The row count alone does not tell that.
        QTest::qWait(100);
        // The popover has a frame of its own and may reach outside the window, so the area is the
        // rectangle around both. Window id 0 then grabs from the whole screen.
        const QRect area = window->frameGeometry().united(popover->frameGeometry()).adjusted(-10, -10, 10, 10);
        const QImage image = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        QVERIFY(test::isDark(image));
        QVERIFY(image.save(shots + QStringLiteral("/roam-popover.png")));
        QVERIFY(save(popover, QStringLiteral("roam-popover-content")));
        button->setPopoverVisible(false);
        window->close();
    }

    // The fleet map after a scatter, with the inspector's rows.
    void fleetMapAfterScatter() {
        QWidget frame;
        frame.resize(1280, 760);
        Theme::tovrelChrome(&frame);
        Theme::pills(&frame);
        auto *layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new FleetRoamMapView(*farm, {}, &frame);
        layout->addWidget(view);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame, test::kPatienceMs));
        // The slider takes a step number, not metres.
        view->radiusSlider()->setValue(4); // 300 m
        QTest::mouseClick(view->scatterButton(), Qt::LeftButton);
        // The scatter reaches the client's device list phone by phone, and the label checks below
        // need all of them placed.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(farm->devices().begin(), farm->devices().end(),
                                             [](const DeviceInfo &d) { return FleetRoamMapView::isLive(d); }),
                                 test::kPatienceMs);
        view->clickRow(1);
        view->chooseCluster(FleetRoamCluster::clusters().first());
        QTest::qWait(200);
        // Wherever the scatter put them: every phone named, no dot under another's tag or title.
        MapCanvas *map = view->map();
        // Each ordered pair is checked, since a label of phone 0 over the dot of phone 1 is a
        // different fault from the reverse. A phone's label may touch its own dot, hence i == j
        // passes, and a marker without a title is judged by its chip alone.
        for (int i = 0; i < map->markers().size(); ++i) {
            const std::optional<MapCanvas::MarkerPlace> place = map->markerPlace(i);
            QVERIFY(place && place->chip);
            for (int j = 0; j < map->markers().size(); ++j) {
                const QRectF dot = map->markerPlace(j)->body;
                QVERIFY2(i == j || (!place->chip->intersects(dot) && !(place->title && place->title->intersects(dot))),
                         qPrintable(QStringLiteral("a label of phone %1 covers the dot of phone %2").arg(i).arg(j)));
            }
        }
        QVERIFY(save(&frame, QStringLiteral("roam-fleet-map")));
    }

    // Tiles and place search from fakes, with a list of hits open.
    void tilesAndSearchHits() {
        test::FakeTileServer tiles;
        test::FakeGeocoder geocoder;
        // Both servers must listen before their addresses are written to the preferences below,
        // and fromPreferences reads those when the panel is built.
        QVERIFY(tiles.listen() && geocoder.listen());
        geocoder.setPlaces(QStringLiteral("soho"),
                           {test::FakeGeocoder::place(QStringLiteral("Soho Square"), 51.5154, -0.1322,
                                                      QStringLiteral("Soho Sq"), QStringLiteral("London"),
                                                      QStringLiteral("England")),
                            test::FakeGeocoder::place(QStringLiteral("SoHo · NYC"), 40.72, -74.0)});
        Preferences local;
        local.setValue(QLatin1String(MapServices::tileTemplateKey), tiles.urlTemplate());
        local.setValue(QLatin1String(MapServices::placeSearchKey), geocoder.endpoint());

        QWidget frame;
        frame.resize(460, 1180);
        Theme::tovrelChrome(&frame);
        Theme::pills(&frame);
        frame.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(14, 14, 14, 14);
        auto *panel = new DeviceRoamPanel(farm->devices().at(1).key, *farm,
                                          MapServices::fromPreferences(local, network), &frame);
        layout->addWidget(panel);
        // Takes up the spare height, so the panel is not stretched to fill the tall frame.
        layout->addStretch(1);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame, test::kPatienceMs));

        QTest::keyClicks(panel->searchField(), QStringLiteral("soho"));
        QTRY_VERIFY_WITH_TIMEOUT(geocoder.queries().contains(QStringLiteral("soho")), test::kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(panel->model()->roamSearchResults().size(), 2, test::kPatienceMs);
        // Nothing is in flight before the first request either, so a count of zero proves loading
        // is over only together with the minimum of four requests.
        QTRY_VERIFY_WITH_TIMEOUT(tiles.requests().size() >= 4 && panel->map()->tileLayer()->inFlight() == 0, test::kPatienceMs);
        QVERIFY(save(&frame, QStringLiteral("roam-tiles-search")));
    }
};

QTEST_MAIN(RoamScreenshotTest)
#include "RoamScreenshotTest.moc"
