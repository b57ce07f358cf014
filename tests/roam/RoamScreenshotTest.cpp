#include "app/PhoneWindowWiring.h"
#include "app/Scenes.h"
#include "design/Chrome.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "integration/FarmsimProcess.h"
#include "platform/MapServices.h"
#include "platform/Preferences.h"
#include "roam/DeviceRoamPanel.h"
#include "roam/MapCanvas.h"
#include "roam/MapTileLayer.h"
#include "roam/RoamTravelMode.h"
#include "screens/PhoneWindow.h"
#include "support/FakeMapServices.h"
#include "support/Screens.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QNetworkAccessManager>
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
    std::unique_ptr<FarmClient> farm;
    QNetworkAccessManager network;
    Preferences prefs;
    QString shots;

    bool save(QWidget *widget, const QString &name) {
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        return test::isDark(image) && image.save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    DeviceRoamPanel *panelIn(QWidget *window) {
        auto *phone = window->findChild<PhoneWindow *>();
        return phone ? phone->findChild<DeviceRoamPanel *>() : nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY(sim.start(QStringLiteral(FARMSIM_PATH), {QStringLiteral("--phones"), QStringLiteral("3"),
                                                         QStringLiteral("--no-churn")}));
        farm = std::make_unique<FarmClient>(sim.base());
        farm->startPolling(std::chrono::milliseconds(300));
        QTRY_VERIFY_WITH_TIMEOUT(farm->connected() && farm->devices().size() == 3, 10000);
        shots = qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
    }

    // The drawer as the app opens it: a phone on its real GPS, then walking.
    void phoneWindowDrawer() {
        Scenes scenes(*farm);
        scenes.setPhoneWindowViews(PhoneWindowWiring::make(*farm, prefs, network));
        QWidget *window = scenes.openPhone(farm->devices().at(0).key);
        window->resize(880, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        DeviceRoamPanel *panel = panelIn(window);
        QVERIFY(panel);
        QTRY_VERIFY(panel->cardTitleText().startsWith(QStringLiteral("REAL HARDWARE GPS")));
        QVERIFY(save(window, QStringLiteral("roam-real-gps")));

        QTest::mouseClick(panel->modePill(RoamTravelMode::walk), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(panel->noteText().endsWith(QStringLiteral("(4 pts)")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->progressText().isEmpty(), 5000);
        QVERIFY(save(window, QStringLiteral("roam-walk-window")));
        QVERIFY(save(panel, QStringLiteral("roam-walk-panel")));
        window->close();
    }

    // Tiles and place search from fakes, with a list of hits open.
    void tilesAndSearchHits() {
        test::FakeTileServer tiles;
        test::FakeGeocoder geocoder;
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
        layout->addStretch(1);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        QTest::keyClicks(panel->searchField(), QStringLiteral("soho"));
        QTRY_VERIFY_WITH_TIMEOUT(geocoder.queries().contains(QStringLiteral("soho")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->model()->roamSearchResults().size(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(tiles.requests().size() >= 4 && panel->map()->tileLayer()->inFlight() == 0, 5000);
        QVERIFY(save(&frame, QStringLiteral("roam-tiles-search")));
    }
};

QTEST_MAIN(RoamScreenshotTest)
#include "RoamScreenshotTest.moc"
