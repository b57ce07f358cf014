#include "core/Clock.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "roam/DeviceRoamPanel.h"
#include "roam/MapCanvas.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace tovrel;
using namespace tovrel::test;

namespace {

const QString key = QStringLiteral("phone-1");

DeviceInfo phone(std::optional<RoamStatus> roam) {
    QJsonObject o{{"key", key},           {"name", "iPhone 1"},     {"index", 1},        {"model", "iPhone"},
                  {"udid", key},          {"status", "ready"},      {"consecutive_failures", 0},
                  {"session_count", 0},   {"appium_port", 4723},    {"wda_port", 8100},  {"mjpeg_port", 9100}};
    DeviceInfo d = DeviceInfo::read(o).value();
    d.roam = std::move(roam);
    return d;
}

} // namespace

// The panel's widgets over its model: what a failure looks like, the speed
// slider's steps, and the controls each mode shows.
class DeviceRoamPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> daemon;
    std::unique_ptr<FarmClient> farm;
    ManualSleeper sleeper;

    std::unique_ptr<DeviceRoamPanel> panel(std::optional<RoamStatus> roam = std::nullopt) {
        farm->setDevices({phone(std::move(roam))});
        DeviceRoamPanelModel::Ports ports;
        ports.sleeper = &sleeper;
        auto p = std::make_unique<DeviceRoamPanel>(key, *farm, ports);
        p->resize(440, 1100);
        return p;
    }

private Q_SLOTS:
    void init() {
        daemon = std::make_unique<FakeHttpServer>();
        QVERIFY(daemon->listen());
        daemon->setDefault("/jobs", FakeHttpReply::json(200, QJsonObject{{"jobs", QJsonArray{}}}));
        daemon->setDefault("/devices", FakeHttpReply::json(500, QJsonObject{}));
        farm = std::make_unique<FarmClient>(daemon->baseUrl());
    }

    // A refused request and a search that found nothing both read as
    // failures: danger ink and no seal.
    void failedNoteHasNoSeal_data() {
        QTest::addColumn<bool>("search"); // a name with no match; else a refused pin
        QTest::addColumn<QString>("note");
        QTest::newRow("refused pin") << false << QStringLiteral("roam pin: busy");
        QTest::newRow("no place found") << true << QStringLiteral("No matching place found for 'Atlantis'");
    }

    void failedNoteHasNoSeal() {
        QFETCH(bool, search);
        QFETCH(QString, note);
        auto p = panel();
        daemon->setDefault("/devices/phone-1/roam/pin", FakeHttpReply::json(500, QJsonObject{{"error", "busy"}}));
        if (search) {
            sleeper.hold = true; // typing's own map search stays parked
            p->searchField()->setText(QStringLiteral("Atlantis"));
            await(p->model()->performCoordinateOrPlaceLookup());
            QVERIFY(daemon->requests().isEmpty());
        } else {
            await(p->model()->handleMapClick(GeoPoint{40.7, -74.0}));
        }
        QCOMPARE(p->noteText(), note);
        QLabel *text = nullptr;
        for (QLabel *l : p->findChildren<QLabel *>())
            if (l->text() == note)
                text = l;
        QVERIFY(text);
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Theme::dangerInk));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        // The seal sits beside the text in the same row, hidden for a failure.
        QLabel *sealLabel = nullptr;
        for (QObject *o : text->parent()->children())
            if (auto *l = qobject_cast<QLabel *>(o); l && l != text)
                sealLabel = l;
        QVERIFY(sealLabel && sealLabel->isHidden());

        daemon->setDefault("/devices/phone-1/roam/pin", FakeHttpReply::json(200, QJsonObject{}));
        await(p->model()->handleMapClick(GeoPoint{40.7, -74.0}));
        QCOMPARE(p->noteText(), QStringLiteral("✓ Teleported to 40.7000, -74.0000"));
        QVERIFY(!sealLabel->isHidden());
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Theme::phosphor));
        sleeper.hold = false;
        sleeper.release();
    }

    // Steps of 0.01 km/h; a speed beyond the slider's range shows at its end
    // and is not written back.
    void speedSlider() {
        RoamStatus fast;
        fast.mode = QStringLiteral("drive");
        fast.active = true;
        fast.speedKmh = 400;
        auto p = panel();
        p->speedSlider()->setValue(1234);
        QCOMPARE(p->model()->speedKmh(), 12.34);
        p->model()->syncFromRoamStatus(fast);
        QCOMPARE(p->speedSlider()->value(), p->speedSlider()->maximum());
        QCOMPARE(p->model()->speedKmh(), 400.0);
        QCOMPARE(p->model()->speedText(), QStringLiteral("400.0 km/h (248.5 mph)"));
    }

    void controlsPerMode() {
        auto p = panel();
        daemon->setDefault("/devices/phone-1/roam/route", FakeHttpReply::json(200, QJsonObject{}));
        daemon->setDefault("/devices/phone-1/roam/pin", FakeHttpReply::json(200, QJsonObject{}));
        p->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.get()));
        QVERIFY(p->pauseButton()->isHidden() && p->reverseButton()->isHidden());
        QVERIFY(p->snapRouteButton()->isHidden() && p->addWaypointButton()->isHidden());
        QCOMPARE(p->startButton()->text(), QStringLiteral("📍 Teleport Phone to This Location"));

        QTest::mouseClick(p->modePill(RoamTravelMode::draw), Qt::LeftButton);
        QTRY_COMPARE(p->addWaypointButton()->text(), QStringLiteral("Add Waypoint (4)"));
        QVERIFY(!p->pauseButton()->isHidden() && !p->snapRouteButton()->isHidden());
        QCOMPARE(p->map()->polylines().size(), 1); // the route line, drawn in every mode but pin
        QTest::mouseClick(p->addWaypointButton(), Qt::LeftButton);
        QCOMPARE(p->addWaypointButton()->text(), QStringLiteral("Add Waypoint (5)"));
        QCOMPARE(p->map()->polylines().first().points.size(), 5);

        QTest::mouseClick(p->modePill(RoamTravelMode::pin), Qt::LeftButton);
        QVERIFY(p->map()->polylines().isEmpty());
        QCOMPARE(p->map()->markers().size(), 2); // A and the phone; no B in pin mode
    }

    // The clear icon shows while there is any text, blanks included.
    void clearIcon() {
        auto p = panel();
        sleeper.hold = true;
        p->show();
        QVERIFY(p->clearSearchButton()->isHidden());
        p->searchField()->setText(QStringLiteral("  "));
        QVERIFY(!p->clearSearchButton()->isHidden());
        p->searchField()->setText(QStringLiteral("mayfair"));
        QVERIFY(!p->resultsBlock()->isHidden());
        QTest::mouseClick(p->clearSearchButton(), Qt::LeftButton);
        QCOMPARE(p->searchField()->text(), QString());
        QVERIFY(p->resultsBlock()->isHidden());
        QVERIFY(p->clearSearchButton()->isHidden());
        sleeper.hold = false;
        sleeper.release();
    }
};

QTEST_MAIN(DeviceRoamPanelTest)
#include "DeviceRoamPanelTest.moc"
