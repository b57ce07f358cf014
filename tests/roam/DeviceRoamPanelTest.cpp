#include "core/Clock.h"
#include "design/ElidingLabel.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "roam/DeviceRoamPanel.h"
#include "roam/FleetRoamMapView.h"
#include "roam/MapCanvas.h"
#include "roam/PhoneRoamPopoverButton.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/LayoutCheck.h"
#include "support/Patience.h"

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

// A roaming phone whose name and roam label are both `words`.
DeviceInfo namedPhone(const QString &mode, const QString &words) {
    RoamStatus roaming;
    roaming.mode = mode;
    roaming.active = true;
    roaming.lat = 40.72;
    roaming.lon = -74.0;
    roaming.speedKmh = mode == QLatin1String("pin") ? 0 : 4.8;
    roaming.label = words;
    DeviceInfo d = phone(roaming);
    d.name = words;
    return d;
}

// Words from outside that would read as markup in a rich-text label.
const QString hostile = QStringLiteral("Bench <b>7</b> <a href=\"file:///etc\">open me</a><img src=x>");

// A geocoder whose every place has a hostile name and address.
class HostilePlaces : public PlaceSearch {
public:
    QCoro::Task<Result<QList<Place>>> search(QString) override {
        co_return places();
    }

private:
    static Result<QList<Place>> places() {
        return QList<Place>{Place{hostile, GeoPoint{40.71, -74.0}, hostile, hostile, hostile}};
    }
};

// What under `root` would show `words` from outside as markup: a label
// that may read rich text, a tooltip or window title holding raw markup.
// `reached` counts the labels the words got to.
QStringList richlyShown(QWidget *root, const QString &words, int *reached) {
    QStringList rich;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // A label that ends in an ellipsis is judged by the whole of its text.
        const auto *eliding = qobject_cast<ElidingLabel *>(w);
        if (auto *label = qobject_cast<QLabel *>(w);
            label && (eliding ? eliding->fullText() : label->text()).contains(words, Qt::CaseInsensitive)) {
            ++*reached;
            if (label->textFormat() != Qt::PlainText)
                rich.append(label->text());
        }
        for (const QString &shown : {w->toolTip(), w->windowTitle()}) {
            if (shown.contains(QLatin1String("<b>"), Qt::CaseInsensitive))
                rich.append(shown);
        }
    }
    return rich;
}

} // namespace

// The panel's widgets over its model: what a failure looks like, words from
// outside kept plain, the speed slider's steps, and the controls each mode
// shows.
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
        for (QLabel *l : p->findChildren<QLabel *>()) {
            const auto *eliding = qobject_cast<ElidingLabel *>(l);
            if ((eliding ? eliding->fullText() : l->text()) == note)
                text = l;
        }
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

    // A phone's name, the farm's label and its refusal, and the geocoder's
    // places reach the roam views only as plain text.
    void outsideTextStaysPlain() {
        farm->setDevices({namedPhone(QStringLiteral("walk"), hostile)});
        daemon->setDefault("/devices/phone-1/roam/pin", FakeHttpReply::json(500, QJsonObject{{"error", hostile}}));

        DeviceRoamPanelModel::Ports ports;
        ports.sleeper = &sleeper;
        ports.places = std::make_shared<HostilePlaces>();
        DeviceRoamPanel panel(key, *farm, ports);
        panel.resize(440, 1100);
        panel.show();
        sleeper.hold = true;
        panel.searchField()->setText(QStringLiteral("bench"));
        await(panel.model()->updateLiveSearch(QStringLiteral("bench")));
        QVERIFY(!panel.resultsBlock()->isHidden());
        int reached = 0;
        QCOMPARE(richlyShown(&panel, hostile, &reached), QStringList());
        QVERIFY(reached >= 4); // the card, the badge, a hit's title and address
        await(panel.model()->handleMapClick(GeoPoint{40.7, -74.0}));
        QVERIFY(panel.noteText().contains(hostile));
        reached = 0;
        QCOMPARE(richlyShown(&panel, hostile, &reached), QStringList());
        QVERIFY(reached > 0); // the refusal in the note

        PhoneRoamPopoverButton button(farm->devices().first(), *farm);
        button.show();
        button.setPopoverVisible(true);
        QVERIFY(button.popover());
        reached = 0;
        QCOMPARE(richlyShown(button.popover(), hostile, &reached), QStringList());
        QVERIFY(reached > 0); // the title, in capitals

        // Names and labels are painted in its rows and on its map.
        FleetRoamMapView fleet(*farm);
        fleet.show();
        QCOMPARE(richlyShown(&fleet, hostile, &reached), QStringList());
        sleeper.hold = false;
        sleeper.release();
    }

    // A label, a refusal, a place's name or a phone's name of many lines or
    // of 64 KiB takes the room a short one takes: one line where the place
    // is one line, cut by characters, so the map and the controls below stay
    // where they are.
    void outsideWordsKeepTheirPlace_data() {
        QTest::addColumn<QString>("words");
        QTest::newRow("10,000 line breaks") << QString(10000, QLatin1Char('\n')) + QStringLiteral("Mayfair");
        QTest::newRow("separators") << QStringLiteral("May\u2028fair\u2029\r\nLDN\u0085\u000B!");
        QTest::newRow("64 KiB") << QString(65536, QLatin1Char('M'));
    }

    void outsideWordsKeepTheirPlace() {
        QFETCH(QString, words);
        auto build = [this](const QString &w) {
            farm->setDevices({namedPhone(QStringLiteral("pin"), w)});
            daemon->setDefault("/devices/phone-1/roam/pin", FakeHttpReply::json(500, QJsonObject{{"error", w}}));
            DeviceRoamPanelModel::Ports ports;
            ports.sleeper = &sleeper;
            auto p = std::make_unique<DeviceRoamPanel>(key, *farm, ports);
            p->resize(440, 1100);
            p->show();
            await(p->model()->handleMapClick(GeoPoint{40.7, -74.0}));
            return p;
        };
        const auto plain = build(QStringLiteral("Mayfair"));
        const int plainHeight = plain->sizeHint().height();
        const int plainMap = plain->map()->mapTo(plain.get(), QPoint()).y();
        const auto hostile = build(words);
        QVERIFY2(hostile->sizeHint().height() <= plainHeight + 30,
                 qPrintable(QString::number(hostile->sizeHint().height()) + QStringLiteral(" vs ") + QString::number(plainHeight)));
        QVERIFY(hostile->map()->mapTo(hostile.get(), QPoint()).y() <= plainMap + 30);
        for (QLabel *label : hostile->findChildren<QLabel *>()) {
            const auto *eliding = qobject_cast<ElidingLabel *>(label);
            const QString text = eliding ? eliding->fullText() : label->text();
            for (QChar breaking : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x85), QChar(0x0B)})
                QVERIFY2(!text.contains(breaking), qPrintable(text.left(40)));
            QVERIFY2(text.size() <= 400, qPrintable(QString::number(text.size())));
        }
        QVERIFY(hostile->noteText().startsWith(QStringLiteral("roam pin: ")));
        QVERIFY(hostile->cardTitleText().startsWith(QStringLiteral("SPOOFING LIVE GPS · M")));
        // The phone's marker: its tag and its title no wider than a short name's.
        const MapMarker &marker = hostile->map()->markers().last();
        QVERIFY(marker.chip.deviceIndependentSize().width() <= 220);
        QVERIFY(MapCanvas::titleText(marker.title).size() <= 49);
    }

    // The farm refusing a pin with one word of 64 KiB as its reason: the
    // note says so on one line, cut at the panel's edge, and the panel keeps
    // its width. A label that wraps at words cannot break such a word, and
    // asked for 2,500 pixels.
    void aRefusalOfOneLongWordKeepsThePanelsWidth() {
        daemon->setDefault("/devices/phone-1/roam/pin",
                           FakeHttpReply::json(500, QJsonObject{{"error", QString(65536, QLatin1Char('M'))}}));
        auto p = panel();
        p->resize(440, 1100);
        p->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.get(), kPatienceMs));
        await(p->model()->handleMapClick(GeoPoint{40.7, -74.0}));
        LayoutCheck::layOutPending();
        QVERIFY(p->noteText().startsWith(QStringLiteral("roam pin: MMM")));
        QCOMPARE(p->width(), 440);
        QVERIFY2(p->minimumSizeHint().width() <= 440, qPrintable(QString::number(p->minimumSizeHint().width())));
        const QStringList faults = LayoutCheck::faults(p.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The route hint and the badges float over the map: the phone's title
    // and tag give way to them rather than hide beneath them.
    void labelsClearTheHint() {
        auto p = panel();
        p->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.get(), kPatienceMs));
        await(p->model()->chooseMode(RoamTravelMode::walk));
        MapCanvas *map = p->map();
        const QRect strip = map->overlay(Qt::BottomLeftCorner)->geometry();
        const GeoPoint above = *map->coordinateAt(QPointF(strip.left() + 40, strip.top() - 8));
        RoamStatus pinned;
        pinned.mode = QStringLiteral("pin");
        pinned.active = true;
        pinned.lat = above.lat;
        pinned.lon = above.lon;
        farm->setDevices({phone(pinned)});
        const qsizetype last = map->markers().size() - 1;
        QCOMPARE(map->markers().at(last).id, QStringLiteral("phone"));
        const std::optional<MapCanvas::MarkerPlace> place = map->markerPlace(last);
        QVERIFY(place);
        for (Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner}) {
            const QWidget *overlay = map->overlay(corner);
            if (!overlay || overlay->isHidden())
                continue;
            for (const std::optional<QRectF> &label : {place->chip, place->title})
                QVERIFY(!label || !label->intersects(QRectF(overlay->geometry())));
        }
        QVERIFY(place->chip || place->title); // its name still shows
    }

    // The same names on the popover's mini map and the fleet map: the tag,
    // the title and the popover's header are cut before they are drawn.
    void longNamesOnEveryMap_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("64 KiB") << QString(65536, QLatin1Char('W'));
        QTest::newRow("10,000 line breaks") << QString(10000, QLatin1Char('\n')) + QStringLiteral("iPhone");
    }

    void longNamesOnEveryMap() {
        QFETCH(QString, name);
        const DeviceInfo d = namedPhone(QStringLiteral("walk"), name);
        farm->setDevices({d});

        PhoneRoamPopoverButton button(d, *farm);
        button.show();
        button.setPopoverVisible(true);
        PhoneRoamPopover *popover = button.popover();
        QVERIFY(!popover->grab().isNull());
        QVERIFY(popover->titleText().size() <= 80);
        QVERIFY(!popover->titleText().contains(QLatin1Char('\n')));
        const std::optional<MapCanvas::MarkerPlace> mini = popover->map()->markerPlace(0);
        QVERIFY(mini && mini->title && mini->title->width() <= 210);

        FleetRoamMapView fleet(*farm);
        fleet.resize(1100, 700);
        fleet.show();
        QVERIFY(!fleet.grab().isNull());
        const FleetRoamMapView::Row row = FleetRoamMapView::row(d, 0, FleetRoamCluster::clusters().first(), {});
        QVERIFY(row.name.size() <= 65);
        QVERIFY(!row.name.contains(QLatin1Char('\n')));
        const MapMarker &marker = fleet.map()->markers().first();
        QVERIFY(marker.chip.deviceIndependentSize().width() <= 260);
        const std::optional<MapCanvas::MarkerPlace> place = fleet.map()->markerPlace(0);
        QVERIFY(place && place->chip && place->title && place->title->width() <= 210);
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
        QVERIFY(QTest::qWaitForWindowExposed(p.get(), kPatienceMs));
        QVERIFY(p->pauseButton()->isHidden() && p->reverseButton()->isHidden());
        QVERIFY(p->snapRouteButton()->isHidden() && p->addWaypointButton()->isHidden());
        QCOMPARE(p->startButton()->text(), QStringLiteral("📍 Teleport Phone to This Location"));

        QTest::mouseClick(p->modePill(RoamTravelMode::draw), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p->addWaypointButton()->text(), QStringLiteral("Add Waypoint (4)"), kPatienceMs);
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
