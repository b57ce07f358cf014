/*
 * Runs the roam panel's model against a fake farm daemon, a fake geocoder and a fake router, and
 * checks both what goes over the wire and what the panel then shows. A test builds its panel with
 * model(), prepares the daemon with answer() or refuse(), calls an action, and reads the requests
 * back with sent(). The FarmClient holds the fleet's state apart from the panel's, so many tests
 * check the two separately. Tests about order hold one reply, do something else meanwhile, then
 * release it. The servers and the FarmClient are made anew for each data row, while the sleeper
 * and the transfers are shared.
 */
#include "core/Clock.h"
#include "farm/FarmClient.h"
#include "platform/CurlTransfers.h"
#include "roam/DeviceRoamPanelModel.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/FakeMapServices.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// The phone the panel is opened for. The same id is written out inside roamPath and must change
// with it, or answer(), refuse() and sent() would look at another phone's paths.
const QString key = QStringLiteral("phone-1");
const QString roamPath = QStringLiteral("/devices/phone-1/roam");

using Roam = std::optional<RoamStatus>;

// Fills only the fields most rows vary. Heading, jitter, progress, remaining distance and ETA keep
// the defaults of RoamStatus, so a row that needs them sets them on the result afterwards. The
// speed defaults to 0, which the tests expect to leave the panel's own speed alone.
RoamStatus roamState(const QString &mode, bool active, std::optional<double> lat, std::optional<double> lon,
                     const QString &label = {}, double speed = 0, bool paused = false) {
    RoamStatus s;
    s.mode = mode;
    s.active = active;
    s.lat = lat;
    s.lon = lon;
    s.label = label;
    s.speedKmh = speed;
    s.paused = paused;
    return s;
}

// Writes a status as the daemon's JSON. All fields are written even when empty or zero, except the
// position, which may be missing.
QJsonObject wire(const RoamStatus &s) {
    QJsonObject o{{QStringLiteral("mode"), s.mode},         {QStringLiteral("active"), s.active},
                  {QStringLiteral("paused"), s.paused},     {QStringLiteral("label"), s.label},
                  {QStringLiteral("speed_kmh"), s.speedKmh}, {QStringLiteral("heading_deg"), s.headingDeg},
                  {QStringLiteral("jitter"), s.jitter},     {QStringLiteral("progress"), s.progress},
                  {QStringLiteral("remaining_m"), s.remainingM}, {QStringLiteral("eta_s"), s.etaS}};
    // A missing coordinate is left out, not sent as 0, because 0 is a real latitude and longitude.
    // The two are checked apart, so a status can carry half a position and the reader's handling
    // of it can be tested.
    if (s.lat)
        o.insert(QStringLiteral("lat"), *s.lat);
    if (s.lon)
        o.insert(QStringLiteral("lon"), *s.lon);
    return o;
}

// One phone as the daemon lists it. The fleet seeded by model() and the answer to a poll of
// /devices are both built from this, so the two agree as long as they are given the same state.
// Without a state the roam key is absent, which is different from a state that is present but
// inactive.
QJsonObject phoneJson(const QString &k, const Roam &roam) {
    QJsonObject o{{QStringLiteral("key"), k}, {QStringLiteral("name"), QStringLiteral("iPhone ") + k},
                  {QStringLiteral("index"), 1}, {QStringLiteral("model"), QStringLiteral("iPhone")},
                  {QStringLiteral("udid"), k}, {QStringLiteral("status"), QStringLiteral("ready")},
                  {QStringLiteral("consecutive_failures"), 0}, {QStringLiteral("session_count"), 0},
                  {QStringLiteral("appium_port"), 4723}, {QStringLiteral("wda_port"), 8100},
                  {QStringLiteral("mjpeg_port"), 9100}};
    if (roam)
        o.insert(QStringLiteral("roam"), wire(*roam));
    return o;
}

// Goes through the reader of DeviceInfo instead of filling the struct by hand, so a seeded phone
// has just what the same JSON would give when it is polled.
DeviceInfo phone(const QString &k, const Roam &roam) {
    return DeviceInfo::read(phoneJson(k, roam)).value();
}

// A body that is not a JSON object comes out as an empty object, since fromJson gives a null
// document on a parse error. Comparing whole objects still catches it, as no expected body is
// empty.
QJsonObject bodyOf(const FakeHttpRequest &r) {
    return QJsonDocument::fromJson(r.body).object();
}

// Lets a test see when a place search has come back.
class CountingSearch : public PlaceSearch {
public:
    explicit CountingSearch(std::shared_ptr<PlaceSearch> inner) : m_inner(std::move(inner)) {}
    // The inner search is copied into the coroutine's frame before the wait, so it stays alive
    // there until its answer is in. The count goes up whatever the result was, so a failed search
    // is counted like a successful one.
    QCoro::Task<Result<QList<Place>>> search(QString query) override {
        std::shared_ptr<PlaceSearch> inner = m_inner;
        Result<QList<Place>> r = co_await inner->search(query);
        ++finished;
        co_return r;
    }
    // How many searches have ended, failed ones included. Tests wait on it before they look at the
    // result list; without that a check that a bad answer changed nothing could pass before the
    // answer had arrived. It starts at 0 in each row because init() makes a new object.
    int finished = 0;

private:
    std::shared_ptr<PlaceSearch> m_inner;
};

} // namespace

// QTest's columns carry their values through Qt's meta type system, so the types used in addColumn
// and QFETCH below are declared to it here, outside any namespace and after the types are
// complete.
Q_DECLARE_METATYPE(Roam)
Q_DECLARE_METATYPE(tovrel::RoamTravelMode)
Q_DECLARE_METATYPE(tovrel::GeoPoint)
Q_DECLARE_METATYPE(tovrel::RoamNote)
Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)
Q_DECLARE_METATYPE(QList<tovrel::RoamFormat::CoordinatePair>)

using Step = std::function<QCoro::Task<void>(tovrel::DeviceRoamPanelModel &)>;
// A Step is an action on the panel kept in a data row, so one test body can run many different
// actions. It returns the task, which lets the test either await it at once or keep it pending
// while something else happens. The panel is passed by reference and must outlive whatever the
// task still does with that reference.
Q_DECLARE_METATYPE(Step)

// The roam panel's state, texts and actions against a fake farm daemon,
// geocoder and router: every request as the daemon receives it.
class DeviceRoamPanelModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> daemon;
    // The geocoder, router and daemon are separate servers, so a test can tell a map search or a
    // directions request from a request to the farm, and can hold a reply of one while the others
    // go on answering.
    std::unique_ptr<FakeGeocoder> geocoder;
    std::unique_ptr<FakeRouter> router;
    std::unique_ptr<FarmClient> farm;
    // One object for all tests, handed to both the place search and the directions. It is declared
    // before them, so it is destroyed after them.
    CurlTransfers network{"test-transfers"};
    // Stands in for the wait between typing and searching. The tests read the delays that were
    // asked for in requested, and set hold to keep such waits parked until release(). It is shared
    // by all rows, so init() has to put it back.
    ManualSleeper sleeper;
    std::shared_ptr<CountingSearch> places;
    std::shared_ptr<Directions> directions;
    Roam daemonRoam; // what a poll of the fake daemon reports for the phone

    // Seeds two phones and opens a panel on the first. The phone under test is put first because
    // the tests read it as devices().at(0). The given state goes to the fleet and not to the
    // panel: a test that wants the panel's own fields set calls syncFromRoamStatus() or
    // appeared(). The panel uses the farm and the sleeper from this class, so it must go before
    // cleanup(), which a local in the test does.
    std::unique_ptr<DeviceRoamPanelModel> model(const Roam &roam = std::nullopt, bool withRouter = false) {
        farm->setDevices({phone(key, roam), phone(QStringLiteral("other"), std::nullopt)});
        // Polls must report what was just seeded, otherwise the next answer to /devices would
        // replace the state the test started from.
        daemonRoam = roam;
        DeviceRoamPanelModel::Ports ports;
        ports.places = places;
        // Without a router the panel gets no directions at all, and its routes are the four-point
        // curve. Tests that only count requests or look at speeds use that shorter way.
        if (withRouter)
            ports.directions = directions;
        ports.sleeper = &sleeper;
        return std::make_unique<DeviceRoamPanelModel>(key, *farm, ports);
    }

    // Sets the reply for every later request to this action until it is replaced. It does not
    // change what a poll reports: a test that checks the fleet after an action sets daemonRoam to
    // the same state too, or leaves it when nothing should change.
    void answer(const QString &verb, const RoamStatus &reply) {
        daemon->setDefault(roamPath + verb, FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true},
                                                                                 {QStringLiteral("roam"), wire(reply)}}));
    }

    // The daemon's way to say no: status 500 with an error text. The tests expect that text after
    // the name of the request, so a refused pin reads "roam pin: busy". daemonRoam is left as it
    // was, as a refused phone has not moved.
    void refuse(const QString &verb) {
        daemon->setDefault(roamPath + verb,
                           FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}}));
    }

    // The bodies of all requests made to one action of the phone under test, in order of arrival.
    // Comparing the whole list with a single expected body checks three things at once: that one
    // request was sent, that no key is missing, and that none was added.
    QList<QJsonObject> sent(const QString &verb) {
        QList<QJsonObject> out;
        for (const FakeHttpRequest &r : daemon->requestsFor(roamPath + verb))
            out.append(bodyOf(r));
        return out;
    }

private Q_SLOTS:
    // QTest calls this before every data row, so no reply, request or fleet state carries over
    // from one row to the next. The servers must listen before the FarmClient and the map services
    // are built, because those are given the servers' addresses.
    void init() {
        daemon = std::make_unique<FakeHttpServer>();
        geocoder = std::make_unique<FakeGeocoder>();
        router = std::make_unique<FakeRouter>();
        QVERIFY(daemon->listen() && geocoder->listen() && router->listen());
        daemon->setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(200, QJsonObject{{QStringLiteral("jobs"), QJsonArray{}}}));
        // Only the poll of the fleet is answered here; for other paths the handler passes, and the
        // replies set with setDefault() or enqueue() apply. daemonRoam is read when a request
        // comes in, not when the handler is set, so a test can change what the next poll reports.
        // The second phone never has a state.
        daemon->setHandler([this](const FakeHttpRequest &r) -> std::optional<FakeHttpReply> {
            if (r.path != QLatin1String("/devices"))
                return std::nullopt;
            return FakeHttpReply::json(200, QJsonObject{{QStringLiteral("devices"),
                                                         QJsonArray{phoneJson(key, daemonRoam),
                                                                    phoneJson(QStringLiteral("other"), std::nullopt)}}});
        });
        farm = std::make_unique<FarmClient>(daemon->baseUrl());
        places = std::make_shared<CountingSearch>(
            std::make_shared<HttpPlaceSearch>(QUrl(geocoder->endpoint()), network));
        directions = std::make_shared<HttpDirections>(QUrl(router->endpoint()), network);
        // The sleeper outlives a row, so delays recorded earlier and a hold left on by the row
        // before are cleared here. Otherwise the checks on the number of requested delays would
        // count old ones.
        sleeper.requested.clear();
        sleeper.hold = false;
    }

    // Waits that a test left parked, such as the typing search in lookupByName(), are let go
    // first, so they do not stay behind for the next row. The farm goes before the daemon it talks
    // to.
    void cleanup() {
        sleeper.release();
        farm.reset();
        daemon.reset();
        geocoder.reset();
        router.reset();
    }

    // ---- state from the phone ----

    void syncFromRoamStatus_data() {
        QTest::addColumn<RoamStatus>("status");
        QTest::addColumn<GeoPoint>("start");
        QTest::addColumn<bool>("cameraMoved");
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<RoamTravelMode>("mode");
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("jitter");

        // The place a new panel starts from. Rows whose status has no usable position expect the
        // start point to stay here and the camera not to move.
        const GeoPoint soho{40.7233, -74.0030};
        // Everything in this status differs from a new panel: place, label, mode, speed 12 instead
        // of 4.8, and jitter off. It is the row that shows each field is really taken over.
        RoamStatus walk = roamState(QStringLiteral("walk"), true, 51.5, -0.12, QStringLiteral("Mayfair · LDN"), 12);
        walk.jitter = false;
        QTest::newRow("walking phone") << walk << GeoPoint{51.5, -0.12} << true
                                       << std::optional<QString>(QStringLiteral("Mayfair · LDN")) << RoamTravelMode::walk
                                       << 12.0 << false;
        // The reported speed here is 0, and the panel is expected to stay at 4.8. The label, the
        // mode and the jitter are taken even though there is no position.
        RoamStatus named = roamState(QStringLiteral("pin"), true, std::nullopt, std::nullopt, QStringLiteral("Tokyo"));
        named.jitter = true;
        QTest::newRow("label without a position") << named << soho << false
                                                  << std::optional<QString>(QStringLiteral("Tokyo")) << RoamTravelMode::pin
                                                  << 4.8 << true;
        // A latitude without a longitude is no position, so neither half is used. The start point
        // stays whole instead of mixing latitude 1 with the old longitude.
        QTest::newRow("half a position") << roamState(QStringLiteral("gpx"), true, 1.0, std::nullopt) << soho << false
                                         << std::optional<QString>() << RoamTravelMode::gpx << 4.8 << false;
        // The panel has no joystick mode to select, so it is expected to be in pin mode after such
        // a status, just as after an empty one.
        QTest::newRow("joystick at rest") << roamState(QStringLiteral("joystick"), true, std::nullopt, std::nullopt)
                                          << soho << false << std::optional<QString>() << RoamTravelMode::pin << 4.8
                                          << false;
        QTest::newRow("real GPS") << RoamStatus{} << soho << false << std::optional<QString>() << RoamTravelMode::pin
                                  << 4.8 << false;
        // Not a position: the panel neither starts there nor looks there.
        QTest::newRow("off the world") << roamState(QStringLiteral("pin"), true, 91, 1000, QStringLiteral("Far")) << soho
                                       << false << std::optional<QString>(QStringLiteral("Far")) << RoamTravelMode::pin
                                       << 4.8 << false;
        // A finite number that is no latitude: a check for infinity or NaN alone would let it
        // through. The longitude 0 is valid, so this row fails only on the latitude. The empty
        // label is expected as no label, not as an empty one.
        QTest::newRow("latitude -1e308") << roamState(QStringLiteral("pin"), true, -1e308, 0) << soho << false
                                         << std::optional<QString>() << RoamTravelMode::pin << 4.8 << false;
    }

    void syncFromRoamStatus() {
        QFETCH(RoamStatus, status);
        QFETCH(GeoPoint, start);
        QFETCH(bool, cameraMoved);
        QFETCH(std::optional<QString>, label);
        QFETCH(RoamTravelMode, mode);
        QFETCH(double, speed);
        QFETCH(bool, jitter);
        // The panel is built without a phone state, so the status passed in below is the only
        // thing that can change its fields.
        auto m = model();
        const MapRegion before = m->cameraRegion();
        m->syncFromRoamStatus(status);
        QCOMPARE(m->startPoint(), start);
        // Comparing with the region from before catches a camera that moves when it should not;
        // the exact region is checked only in rows where it moves. It is then centred on the new
        // start with a span of 0.012 degrees both ways.
        QCOMPARE(m->cameraRegion() != before, cameraMoved);
        if (cameraMoved)
            QCOMPARE(m->cameraRegion(), (MapRegion{start, 0.012, 0.012}));
        QCOMPARE(m->customPlaceLabel(), label);
        QCOMPARE(m->selectedMode(), mode);
        QCOMPARE(m->speedKmh(), speed);
        QCOMPARE(m->jitterEnabled(), jitter);
        QCOMPARE(m->targetPoint(), (GeoPoint{40.7268, -73.9982})); // never taken from the phone
    }

    // The status read runs on appearance; one overtaken by a key change is dropped.
    void statusReadFencedByKey() {
        // The order is the point here. The read for the first phone is held by the daemon, the
        // panel is switched to the second phone and shows that one's state, and only then does the
        // first answer arrive.
        auto m = model();
        farm->setDevices({phone(key, std::nullopt), phone(QStringLiteral("other"), std::nullopt)});
        // A status read is answered with the bare status, whereas actions are answered with the
        // status under a roam key, as answer() does.
        daemon->setDefault(roamPath, FakeHttpReply::held(FakeHttpReply::json(
                                         200, wire(roamState(QStringLiteral("walk"), true, 1, 2, QStringLiteral("Old"))))));
        daemon->setDefault(QStringLiteral("/devices/other/roam"),
                           FakeHttpReply::json(200, wire(roamState(QStringLiteral("drive"), true, 3, 4,
                                                                   QStringLiteral("New"), 30))));
        // The task is not kept; the test follows the read by the held request and later by the
        // fleet.
        m->appeared();
        QTRY_COMPARE_WITH_TIMEOUT(daemon->heldCount(), 1, kPatienceMs);
        m->setDeviceKey(QStringLiteral("other"));
        QTRY_COMPARE_WITH_TIMEOUT(m->customPlaceLabel(), std::optional<QString>(QStringLiteral("New")), kPatienceMs);
        daemon->releaseHeld();
        // Waiting for the old state to reach the fleet proves that the late answer was received
        // and handled. Without this wait the checks that follow could pass simply because it had
        // not come yet.
        QTRY_VERIFY_WITH_TIMEOUT(farm->devices().at(0).roam.has_value(),
                                 kPatienceMs); // the old read landed in the fleet...
        QCOMPARE(m->customPlaceLabel(), std::optional<QString>(QStringLiteral("New"))); // ...not in the panel
        QCOMPARE(m->selectedMode(), RoamTravelMode::drive);
        QCOMPARE(m->startPoint(), (GeoPoint{3, 4}));
    }

    // A status read the farm answered before a pin, landing after it (the
    // pin answered by then, or still out), is older than the pin: the panel
    // keeps the pinned place, camera, label, mode and speed, and its next
    // Pin sends the phone there, not back to where the read found it.
    void statusReadOvertakenByAPin_data() {
        QTest::addColumn<bool>("pinOut"); // the pin's answer still to come when the read lands
        QTest::newRow("the pin answered first") << false;
        QTest::newRow("the pin still out") << true;
    }
    // Exactly one reply is held in each row, so waiting for a held count of 1 works for both. In
    // the first row the read is held and the pin is answered, then the read is released. In the
    // second the pin is held and the read is answered, then the pin is released. Both must end in
    // the same state.
    void statusReadOvertakenByAPin() {
        QFETCH(bool, pinOut);
        // Place, label, mode, speed and jitter all differ from what the panel should end with, so
        // any single field leaking from the stale read shows up in the comparisons below.
        RoamStatus london = roamState(QStringLiteral("drive"), true, 51.5074, -0.1278, QStringLiteral("London"), 30);
        london.jitter = false;
        auto m = model(london);
        const RoamPreset tribeca = RoamPreset::catalog().at(1);
        // The tests pick presets by their position in the catalogue. This check fails at once if
        // the catalogue is reordered, before the more puzzling failures further on.
        QCOMPARE(tribeca.title, QStringLiteral("Tribeca · NYC"));
        const RoamStatus pinned = roamState(QStringLiteral("pin"), true, tribeca.lat, tribeca.lon, tribeca.title);
        const FakeHttpReply read = FakeHttpReply::json(200, wire(london));
        daemon->setDefault(roamPath, pinOut ? read : FakeHttpReply::held(read));
        const FakeHttpReply pinAnswer =
            FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("roam"), wire(pinned)}});
        daemon->setDefault(roamPath + QStringLiteral("/pin"), pinOut ? FakeHttpReply::held(pinAnswer) : pinAnswer);
        // Set before anything is sent, so a poll at any moment after the pin agrees with it and
        // does not bring London back.
        daemonRoam = pinned;

        // The read has to be started before the pin, as it is the older of the two. In the row
        // with the pin still out, the pin is started straight after it without going back to the
        // event loop, so the read cannot land in between.
        QCoro::Task<void> reading = m->appeared();
        std::optional<QCoro::Task<void>> pinning;
        if (pinOut) {
            pinning.emplace(m->selectPreset(tribeca));
            QTRY_COMPARE_WITH_TIMEOUT(daemon->heldCount(), 1, kPatienceMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(daemon->heldCount(), 1, kPatienceMs);
            await(m->selectPreset(tribeca));
        }
        // Taken after the pin has moved the panel and before the late answer comes in; the same
        // values are expected again at the end.
        const GeoPoint start = m->startPoint();
        const MapRegion camera = m->cameraRegion();
        QCOMPARE(start, (GeoPoint{tribeca.lat, tribeca.lon}));
        if (!pinOut)
            daemon->releaseHeld();
        await(std::move(reading));
        if (pinOut) {
            // The read has fully ended by now, so what follows shows that the pin's own answer
            // does not bring the read's values back either.
            daemon->releaseHeld();
            await(std::move(*pinning));
        }
        QCOMPARE(m->startPoint(), start);
        QCOMPARE(m->cameraRegion(), camera);
        QCOMPARE(m->customPlaceLabel(), std::optional<QString>(tribeca.title));
        QCOMPARE(m->selectedMode(), RoamTravelMode::pin);
        QCOMPARE(m->speedKmh(), 4.8);
        QVERIFY(m->jitterEnabled());
        QCOMPARE(farm->devices().at(0).roam, Roam(pinned));

        // In one row the default reply for a pin is a held one, and the second pin would wait for
        // ever. The plain answer takes its place before start() is awaited.
        daemon->setDefault(roamPath + QStringLiteral("/pin"), pinAnswer);
        await(m->start());
        const QJsonObject again = sent(QStringLiteral("/pin")).last();
        QCOMPARE(again.value(QStringLiteral("lat")).toDouble(), tribeca.lat);
        QCOMPARE(again.value(QStringLiteral("lon")).toDouble(), tribeca.lon);
        QCOMPARE(again.value(QStringLiteral("label")).toString(), tribeca.title);
    }

    void activeLabel_data() {
        QTest::addColumn<std::optional<QString>>("custom");
        QTest::addColumn<Roam>("roam");
        QTest::addColumn<QString>("expected");
        // The rows walk down the order of precedence: the panel's own label, then the phone's,
        // then the preset. A phone state with an empty label falls through to the preset in the
        // same way as no state at all.
        const Roam labelled = roamState(QStringLiteral("pin"), true, 1, 2, QStringLiteral("Phone's place"));
        QTest::newRow("custom first") << std::optional<QString>(QStringLiteral("Mine")) << labelled << "Mine";
        QTest::newRow("then the phone's label") << std::optional<QString>() << labelled << "Phone's place";
        QTest::newRow("then the preset") << std::optional<QString>() << Roam(RoamStatus{}) << "SoHo · NYC";
        QTest::newRow("no phone state") << std::optional<QString>() << Roam() << "SoHo · NYC";
    }

    void activeLabel() {
        QFETCH(std::optional<QString>, custom);
        QFETCH(Roam, roam);
        QFETCH(QString, expected);
        auto m = model(roam);
        if (custom) {
            // The label is given to the panel through a status that has nothing else in it. The
            // fleet keeps its own label, "Phone's place", so the row with both shows which one
            // wins.
            RoamStatus named;
            named.label = *custom;
            m->syncFromRoamStatus(named);
        }
        QCOMPARE(m->activeLabel(), expected);
    }

    // ---- what the card, badges, strip and deck say ----

    void cardAndBadges_data() {
        QTest::addColumn<Roam>("roam");
        QTest::addColumn<RoamTravelMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The tone goes into the table as a plain int, so the enum need not be declared to the
        // meta type system; the test casts the panel's tone the same way.
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("pulses");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("speedAndHeading");
        QTest::addColumn<QString>("progress");

        const QString real = QStringLiteral("REAL HARDWARE GPS · Select a location below or click the map to spoof");
        const QString realSub = QStringLiteral("Search any street/city worldwide, pick a preset, or click directly on the map.");
        using Tone = DeviceRoamPanelModel::Tone;
        // With no phone state, speed and heading are the panel's own, 4.8 km/h and 38 degrees.
        // Once there is a state, as in the rows after this one, they come from the phone, even
        // when they are zero.
        QTest::newRow("no state") << Roam() << RoamTravelMode::pin << real << realSub << int(Tone::ash) << false
                                  << "REAL HARDWARE GPS" << "4.8 km/h 038° NE" << "";
        // The mode decides, not the flag: a state that is active but has the mode off counts as
        // real GPS, although it has a position and a label.
        RoamStatus offButActive = roamState(QStringLiteral("off"), true, 1, 2, QStringLiteral("x"));
        QTest::newRow("active but off") << Roam(offButActive) << RoamTravelMode::pin << real << realSub << int(Tone::ash)
                                        << false << "REAL HARDWARE GPS" << "0.0 km/h 000° N" << "";
        // The title prints the position with signs, the subtitle with letters: longitude -74.003
        // is "-74.0030" in the one and "74.0030° W" in the other. A pin has no progress text.
        RoamStatus pinned = roamState(QStringLiteral("pin"), true, 40.7233, -74.003, QStringLiteral("SoHo · NYC"));
        QTest::newRow("pinned") << Roam(pinned) << RoamTravelMode::pin
                                << "SPOOFING LIVE GPS · SOHO · NYC (40.7233, -74.0030)"
                                << "Mode: Pin · 40.7233° N, 74.0030° W" << int(Tone::phosphor) << true << "PINNED GPS"
                                << "0.0 km/h 000° N" << "";
        // Traces the rounding: progress 0.426 becomes 43%, 1234 m becomes 1.2km, 125 s becomes 2m
        // 5s, and heading 92 is padded to 092 and named E. A paused phone is still live, but its
        // tone is amber and it does not pulse.
        RoamStatus walking = roamState(QStringLiteral("walk"), true, 51.5107, -0.1473, QStringLiteral("Mayfair · LDN"),
                                       4.8, true);
        walking.headingDeg = 92;
        walking.progress = 0.426;
        walking.remainingM = 1234;
        walking.etaS = 125;
        QTest::newRow("paused walk") << Roam(walking) << RoamTravelMode::walk
                                     << "SPOOFING LIVE GPS · MAYFAIR · LDN (51.5107, -0.1473)"
                                     << "Mode: Walk · 51.5107° N, 0.1473° W" << int(Tone::amber) << false
                                     << "PAUSED · WALKING ROUTE" << "4.8 km/h 092° E" << "43% Rem 1.2km ETA 2m 5s";
        // The word follows the panel's mode, the progress the phone's.
        QTest::newRow("phone pinned, panel walking")
            << Roam(pinned) << RoamTravelMode::walk << "SPOOFING LIVE GPS · SOHO · NYC (40.7233, -74.0030)"
            << "Mode: Walk · 40.7233° N, 74.0030° W" << int(Tone::phosphor) << true << "WALKING ROUTE"
            << "0.0 km/h 000° N" << "";
        // Live without a position: the start point stands in.
        QTest::newRow("live, no position") << Roam(roamState(QStringLiteral("gpx"), true, std::nullopt, std::nullopt))
                                           << RoamTravelMode::gpx << "SPOOFING LIVE GPS · SOHO · NYC (40.7233, -74.0030)"
                                           << "Mode: GPX · 40.7233° N, 74.0030° W" << int(Tone::phosphor) << true
                                           << "GPX TRACK" << "0.0 km/h 000° N" << "0% Rem 0m ETA 0s";
        // Numbers no phone reports are unknown, not 309 digits.
        RoamStatus far = roamState(QStringLiteral("walk"), true, -1e308, 1000, QStringLiteral("Far"), 1e308);
        // Each number is judged on its own. The position, the speed and the distance turn into a
        // dash, while the progress 0.5 still reads 50% and the ETA still reads 0s.
        far.progress = 0.5;
        far.remainingM = 1e308;
        QTest::newRow("off the world") << Roam(far) << RoamTravelMode::walk << "SPOOFING LIVE GPS · FAR (\u2014)"
                                       << "Mode: Walk · \u2014" << int(Tone::phosphor) << true << "WALKING ROUTE"
                                       << "\u2014 km/h 000° N" << "50% Rem \u2014 ETA 0s";
    }

    void cardAndBadges() {
        QFETCH(Roam, roam);
        QFETCH(RoamTravelMode, mode);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(int, tone);
        QFETCH(bool, pulses);
        QFETCH(QString, badge);
        QFETCH(QString, speedAndHeading);
        QFETCH(QString, progress);
        auto m = model(roam);
        if (roam) { // the mode the panel chose, without the phone's label taking over
            // This status has no label and no position, so the card keeps taking those from the
            // fleet's state or from the start point. Only the panel's mode changes, which lets a
            // row combine a pinned phone with a walking panel.
            RoamStatus modeOnly;
            modeOnly.mode = RoamTravelModes::rawValue(mode);
            modeOnly.speedKmh = 0;
            m->syncFromRoamStatus(modeOnly);
        }
        QCOMPARE(m->cardTitle(), title);
        QCOMPARE(m->cardSubtitle(), subtitle);
        QCOMPARE(int(m->cardTone()), tone);
        QCOMPARE(m->cardPulses(), pulses);
        QCOMPARE(m->showsRestore(), m->isLive());
        QCOMPARE(m->badgeText(), badge);
        QCOMPARE(int(m->badgeTone()), tone);
        QCOMPARE(m->badgeSpeed() + QLatin1Char(' ') + m->badgeHeading(), speedAndHeading);
        // There is a badge only when the phone is on a route. An absent badge is compared as an
        // empty text, so the rows for pinned and real GPS check that it is not there.
        const auto p = m->progressBadge();
        QCOMPARE(p ? p->percent + QLatin1Char(' ') + p->remaining + QLatin1Char(' ') + p->eta : QString(), progress);
    }

    void stripAndDeck_data() {
        QTest::addColumn<RoamTravelMode>("mode");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("snap");
        QTest::addColumn<bool>("addWaypoint");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("speed");
        // Pin mode is the odd one out: its click moves the phone, in the other modes it sets B.
        // The mph figures are the km/h times about 0.6214 and rounded, so 42.0 gives 26.1 and 12.0
        // gives 7.5.
        const QString pinHint = QStringLiteral("💡 Click map anywhere to teleport phone");
        const QString routeHint = QStringLiteral("💡 Click map to set route Destination B");
        QTest::newRow("pin") << RoamTravelMode::pin << pinHint << false << false
                             << "📍 Teleport Phone to This Location" << "4.8 km/h (3.0 mph)";
        QTest::newRow("walk") << RoamTravelMode::walk << routeHint << true << false << "▶️ Start Walk Route (A → B)"
                              << "4.8 km/h (3.0 mph)";
        QTest::newRow("drive") << RoamTravelMode::drive << routeHint << true << false
                               << "▶️ Start Drive Route (A → B)" << "42.0 km/h (26.1 mph)";
        QTest::newRow("draw") << RoamTravelMode::draw << routeHint << true << true << "▶️ Start Draw Route (A → B)"
                              << "6.0 km/h (3.7 mph)";
        QTest::newRow("gpx") << RoamTravelMode::gpx << routeHint << true << true << "▶️ Start GPX Route (A → B)"
                             << "12.0 km/h (7.5 mph)";
    }

    void stripAndDeck() {
        QFETCH(RoamTravelMode, mode);
        QFETCH(QString, hint);
        QFETCH(bool, snap);
        QFETCH(bool, addWaypoint);
        QFETCH(QString, start);
        QFETCH(QString, speed);
        auto m = model();
        // Choosing a mode also sends it, as a pin or as a route, so both requests need an answer
        // before the texts can be checked. There is no router here, so the routes use the curve.
        answer(QStringLiteral("/pin"), RoamStatus{});
        answer(QStringLiteral("/route"), RoamStatus{});
        await(m->chooseMode(mode));
        QCOMPARE(m->stripHint(), hint);
        QCOMPARE(m->showsSnapRoute(), snap);
        QCOMPARE(m->showsAddWaypoint(), addWaypoint);
        QCOMPARE(m->showsPauseAndReverse(), mode != RoamTravelMode::pin);
        QCOMPARE(m->startLabel(), start);
        QCOMPARE(m->speedText(), speed);
    }

    // The stick's top speed has a floor: at 1 km/h it is still 6, at 110 it is 110. A speed that
    // is not a number is ignored and the last good one stays; NaN is unequal even to itself, so
    // storing it would upset every later comparison.
    void speedEnds() {
        auto m = model();
        m->setSpeedKmh(1);
        QCOMPARE(m->speedText(), QStringLiteral("1.0 km/h (0.6 mph)"));
        QCOMPARE(m->stickTopSpeed(), 6.0);
        m->setSpeedKmh(110);
        QCOMPARE(m->speedText(), QStringLiteral("110.0 km/h (68.4 mph)"));
        QCOMPARE(m->stickTopSpeed(), 110.0);
        m->setSpeedKmh(qQNaN());
        QCOMPARE(m->speedKmh(), 110.0);
    }

    // ---- routes ----

    void loopWaypoint_data() {
        using C = DeviceRoamPanelModel::Coordinate;
        QTest::addColumn<QList<C>>("route");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        // The new point lies 0.0014 degrees from the last one, or from B when the route is empty.
        // The angle is 0 for no points, where cosine 1 and sine 0 move only the latitude, and 3.3
        // radians for three points, which is 1.1 per point. Successive points therefore turn round
        // instead of running off in a line.
        QTest::newRow("empty route: from B, due north") << QList<C>{} << 40.7268 + 0.0014 << -73.9982;
        QTest::newRow("after three points") << QList<C>{{1, 1}, {2, 2}, {3, 3}} << 3 + 0.0014 * std::cos(3.3)
                                            << 3 + 0.0014 * std::sin(3.3);
    }

    void loopWaypoint() {
        using C = DeviceRoamPanelModel::Coordinate;
        QFETCH(QList<C>, route);
        QFETCH(double, lat);
        QFETCH(double, lon);
        const C next = DeviceRoamPanelModel::nextLoopWaypoint(route, GeoPoint{40.7268, -73.9982});
        // The expected values are worked out here with their own order of operations, so they are
        // compared with a tiny tolerance and not for equality.
        QVERIFY(std::abs(next.lat - lat) < 1e-12);
        QVERIFY(std::abs(next.lon - lon) < 1e-12);
    }

    // A new panel already has a route of four points, so the first addition makes five, and the
    // button shows that count. B has to follow the last point, as it is the end of the route.
    void addWaypointMovesB() {
        auto m = model();
        m->appendLoopWaypoint();
        QCOMPARE(m->routeCoords().size(), 5);
        const auto added = m->routeCoords().last();
        QCOMPARE(m->targetPoint(), (GeoPoint{added.lat, added.lon}));
        QCOMPARE(m->addWaypointText(), QStringLiteral("Add Waypoint (5)"));
        QVERIFY(daemon->requests().isEmpty()); // nothing is sent
    }

    void fallbackCurve() {
        using C = DeviceRoamPanelModel::Coordinate;
        // The inner points sit at 0.33 and 0.68 of the way in latitude but at 0.28 and 0.72 in
        // longitude, which bends the line. From (0, 0) to (1, 2) that gives longitudes 0.56 and
        // 1.44. When both ends are the same, four equal points still come out.
        QCOMPARE(DeviceRoamPanelModel::fallbackCurve(GeoPoint{0, 0}, GeoPoint{1, 2}),
                 (QList<C>{{0, 0}, {0.33, 0.56}, {0.68, 1.44}, {1, 2}}));
        QCOMPARE(DeviceRoamPanelModel::fallbackCurve(GeoPoint{5, 6}, GeoPoint{5, 6}),
                 (QList<C>{{5, 6}, {5, 6}, {5, 6}, {5, 6}}));
    }

    // ---- the pins of every call site ----

    void pins_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("note");
        QTest::addColumn<GeoPoint>("start");
        QTest::addColumn<GeoPoint>("target");
        QTest::addColumn<std::optional<QString>>("label");

        // The whole body of a pin, compared key by key. The gcj02 key belongs to pins only; the
        // test of routes checks that it is absent there.
        auto body = [](double lat, double lon, const QString &label, bool jitter = true) {
            return QJsonObject{{"lat", lat}, {"lon", lon}, {"label", label}, {"jitter", jitter}, {"gcj02", "auto"}};
        };
        const GeoPoint soho{40.7233, -74.0030}, sohoB{40.7268, -73.9982};
        // Pinning a new place moves B along with A, so a route chosen next starts and ends near
        // the phone. For typed coordinates, a click and a search hit, B is 0.0032 north and 0.0038
        // east of A: 40.7 gives 40.7032 and -74.0 gives -73.9962. The preset chip has its own
        // offset, and the Pin pill leaves both ends alone.
        const GeoPoint clicked{40.7, -74.0}, clickedB{40.7032, -73.9962};
        QTest::newRow("typed coordinates") << "typed" << false << body(40.7, -74, "40.7000, -74.0000")
                                           << "✓ Teleported to coordinates 40.7000, -74.0000" << clicked << clickedB
                                           << std::optional<QString>("40.7000, -74.0000");
        QTest::newRow("preset chip") << "preset" << false << body(40.7163, -74.0086, "Tribeca · NYC")
                                     << "✓ Teleported to Tribeca · NYC (40.7163, -74.0086)" << GeoPoint{40.7163, -74.0086}
                                     << GeoPoint{40.7209, -74.0048} << std::optional<QString>("Tribeca · NYC");
        QTest::newRow("map click") << "click" << false << body(40.7, -74.0, "Map Pin (40.7000, -74.0000)")
                                   << "✓ Teleported to 40.7000, -74.0000" << clicked << clickedB
                                   << std::optional<QString>("Map Pin (40.7000, -74.0000)");
        // The note names the place the pin was sent to, whatever the daemon calls it.
        QTest::newRow("Pin pill, jitter off") << "pill" << false << body(40.7233, -74.003, "SoHo · NYC", false)
                                              << "✓ Teleported to SoHo · NYC (40.7233, -74.0030)" << soho << sohoB
                                              << std::optional<QString>();
        QTest::newRow("search hit") << "hit" << false << body(35.6595, 139.7004, "Shibuya · TKY")
                                    << "✓ Teleported to Shibuya · TKY (35.6595, 139.7004)" << GeoPoint{35.6595, 139.7004}
                                    << GeoPoint{35.6595 + 0.0032, 139.7004 + 0.0038}
                                    << std::optional<QString>("Shibuya · TKY");
        // Refused: the failure line, and the panel keeps what the operator chose.
        QTest::newRow("map click refused") << "click" << true << body(40.7, -74.0, "Map Pin (40.7000, -74.0000)")
                                           << "roam pin: busy" << clicked << clickedB
                                           << std::optional<QString>("Map Pin (40.7000, -74.0000)");
        QTest::newRow("typed coordinates refused") << "typed" << true << body(40.7, -74, "40.7000, -74.0000")
                                                   << "roam pin: busy" << clicked << clickedB
                                                   << std::optional<QString>("40.7000, -74.0000");
    }

    void pins() {
        QFETCH(QString, site);
        QFETCH(bool, refused);
        QFETCH(QJsonObject, body);
        QFETCH(QString, note);
        QFETCH(GeoPoint, start);
        QFETCH(GeoPoint, target);
        QFETCH(std::optional<QString>, label);
        auto m = model();
        // The daemon's answer names a place and a position that no row sends. That way the checks
        // can tell what the panel took from the operator from what the fleet took from the daemon.
        const RoamStatus daemonSays = roamState(QStringLiteral("pin"), true, 1, 2, QStringLiteral("Daemon"));
        if (refused) {
            refuse(QStringLiteral("/pin"));
        } else {
            answer(QStringLiteral("/pin"), daemonSays);
            daemonRoam = daemonSays;
        }

        if (site == QLatin1String("typed")) {
            sleeper.hold = true; // the map search typing starts stays parked
            m->setRoamQuery(QStringLiteral("  40.7, -74  "));
            await(m->performCoordinateOrPlaceLookup());
        } else if (site == QLatin1String("preset")) {
            await(m->selectPreset(RoamPreset::catalog().at(1)));
        } else if (site == QLatin1String("click")) {
            await(m->handleMapClick(GeoPoint{40.7, -74.0}));
        } else if (site == QLatin1String("pill")) {
            // Jitter starts on, so one toggle turns it off before the pill sends. This is the row
            // that shows the switch reaches the request.
            m->toggleJitter();
            await(m->chooseMode(RoamTravelMode::pin));
        } else if (site == QLatin1String("hit")) {
            await(m->selectSearchResultPin(RoamPreset::searchCatalog().last()));
        }

        // Compares the full list, so a call site that pinned twice, or that added a key, fails
        // here.
        QCOMPARE(sent(QStringLiteral("/pin")), QList<QJsonObject>{body});
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(RoamNote{note, refused}));
        QCOMPARE(m->startPoint(), start);
        QCOMPARE(m->targetPoint(), target);
        QCOMPARE(m->customPlaceLabel(), label);
        QCOMPARE(m->selectedMode(), RoamTravelMode::pin);
        QVERIFY(m->roamSearchResults().isEmpty());
        // The phone shows the daemon's word, or what it showed before the refusal.
        QCOMPARE(farm->devices().at(0).roam, refused ? Roam() : Roam(daemonSays));
        // A refusal is reported in two places, as the panel's note and as the farm's last error,
        // with the same text. After a success the farm's error is empty.
        QCOMPARE(farm->lastError(), refused ? std::optional<QString>(QStringLiteral("roam pin: busy")) : std::nullopt);
    }

    // ---- street routes ----

    void routes_data() {
        QTest::addColumn<RoamTravelMode>("mode");
        QTest::addColumn<QJsonArray>("street");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("speed");

        // Full precision all the way: the points go out exactly as the router gave them.
        const QJsonArray street{QJsonArray{40.723312345678, -74.003098765432}, QJsonArray{40.7240001, -74.0021},
                                QJsonArray{40.7251, -74.0007}, QJsonArray{40.72600000001, -73.99901},
                                QJsonArray{40.7268, -73.9982}};
        // An empty street route means that the router found none, and the request then goes out
        // with the curve's four points. Only driving asks for automobile directions; cycling asks
        // for walking ones and differs from a walk by its speed.
        QTest::newRow("walk, no route: the curve") << RoamTravelMode::walk << QJsonArray() << "walking" << 4 << 4.8;
        QTest::newRow("cycle on streets") << RoamTravelMode::cycle << street << "walking" << 5 << 16.5;
        QTest::newRow("drive on streets") << RoamTravelMode::drive << street << "automobile" << 5 << 42.0;
        QTest::newRow("draw on streets") << RoamTravelMode::draw << street << "walking" << 5 << 6.0;
        QTest::newRow("gpx, no route") << RoamTravelMode::gpx << QJsonArray() << "walking" << 4 << 12.0;
    }

    // Follows one choice of mode through both servers: the directions asked of the router, then
    // the route sent to the daemon, then the panel's own list, label and note. Both requests are
    // checked, because a wrong end point would not show in the second when the router's answer is
    // canned.
    void routes() {
        QFETCH(RoamTravelMode, mode);
        QFETCH(QJsonArray, street);
        QFETCH(QString, transport);
        QFETCH(int, points);
        QFETCH(double, speed);
        auto m = model(std::nullopt, true);
        router->setRoute(street);
        answer(QStringLiteral("/route"), RoamStatus{}); // no state of its own: the expected one stays
        await(m->chooseMode(mode));

        QCOMPARE(router->transports(), QStringList{transport});
        const FakeHttpRequest asked = router->requestsFor(QStringLiteral("/route")).first();
        QCOMPARE(asked.query, QStringLiteral("from=40.7233,-74.003&to=40.7268,-73.9982&transport=") + transport);
        const QList<QJsonObject> bodies = sent(QStringLiteral("/route"));
        QCOMPARE(bodies.size(), 1);
        const QJsonObject b = bodies.first();
        // The curve between the default ends, which lie 0.0035 degrees of latitude and 0.0048 of
        // longitude apart. Its second point is therefore 40.724455, -74.001656.
        const QJsonArray expected = street.isEmpty()
                                        ? QJsonArray{QJsonArray{40.7233, -74.003},
                                                     QJsonArray{40.7233 + 0.0035 * 0.33, -74.003 + 0.0048 * 0.28},
                                                     QJsonArray{40.7233 + 0.0035 * 0.68, -74.003 + 0.0048 * 0.72},
                                                     QJsonArray{40.7268, -73.9982}}
                                        : street;
        QCOMPARE(b.value("waypoints").toArray().size(), points);
        for (int i = 0; i < points; ++i) {
            const QJsonArray got = b.value("waypoints").toArray().at(i).toArray();
            const QJsonArray want = expected.at(i).toArray();
            // The curve is computed twice, here and in the panel, so it may differ in the last
            // digits. Points from the router are only passed on, so they must also match exactly,
            // which the comparison below demands.
            QVERIFY(std::abs(got.at(0).toDouble() - want.at(0).toDouble()) < 1e-12);
            QVERIFY(std::abs(got.at(1).toDouble() - want.at(1).toDouble()) < 1e-12);
            if (!street.isEmpty())
                QCOMPARE(got, want);
        }
        QCOMPARE(b.value("mode").toString(), RoamTravelModes::rawValue(mode));
        QCOMPARE(b.value("speed_kmh").toDouble(), speed);
        QCOMPARE(b.value("label").toString(), QStringLiteral("SoHo · NYC"));
        QCOMPARE(b.value("jitter").toBool(), true);
        QVERIFY(!b.contains("gcj02"));
        QCOMPARE(m->routeCoords().size(), points);
        QCOMPARE(m->customPlaceLabel(), std::optional<QString>(QStringLiteral("SoHo · NYC")));
        QCOMPARE(m->statusNote()->text, QStringLiteral("✓ Active ") + RoamTravelModes::title(mode) +
                                            QStringLiteral(" route · SoHo · NYC (") + QString::number(points) +
                                            QStringLiteral(" pts)"));
    }

    // Two failures in a row. A point whose longitude is a text makes the router's answer unusable,
    // and the panel falls back to the curve without a word about it. The daemon then refuses the
    // route, and that is what the note reports. The curve stays in the panel although the phone
    // never took it.
    void routeGarbageAndRefusal() {
        auto m = model(std::nullopt, true);
        router->enqueue(QStringLiteral("/route"), FakeHttpReply::raw(200, "{\"routes\": [{\"points\": [[1, \"x\"]]}]}"));
        refuse(QStringLiteral("/route"));
        await(m->computeStreetRouteAndDispatch());
        QCOMPARE(m->routeCoords().size(), 4); // the curve
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(RoamNote{QStringLiteral("roam route: busy"), true}));
        QCOMPARE(farm->devices().at(0).roam, Roam());
    }

    // A click in a route mode moves only B and plans again; in draw mode the
    // point is added first, then the street route replaces the list.
    void routeClicks() {
        auto m = model(std::nullopt, true);
        answer(QStringLiteral("/route"), RoamStatus{});
        await(m->chooseMode(RoamTravelMode::walk));
        // Read after the mode was chosen, so the comparison below shows that the click itself
        // leaves A where it was. The router's last query must then run from that same A to the
        // clicked point.
        const GeoPoint start = m->startPoint();
        await(m->handleMapClick(GeoPoint{40.73, -73.99}));
        QCOMPARE(m->startPoint(), start);
        QCOMPARE(m->targetPoint(), (GeoPoint{40.73, -73.99}));
        QCOMPARE(router->requestsFor("/route").last().query,
                 QStringLiteral("from=40.7233,-74.003&to=40.73,-73.99&transport=walking"));
        QVERIFY(sent(QStringLiteral("/pin")).isEmpty());
    }

    // A click in a route mode starts a street route that goes out once its
    // directions come, however late, whatever becomes of the panel; only a
    // newer action on the same phone, from any view, overtakes it: then it
    // is neither kept nor sent.
    void directionsAnswerLate_data() {
        QTest::addColumn<Step>("meanwhile"); // none: nothing happens meanwhile
        QTest::addColumn<bool>("closes");    // then the panel closes before the older answer
        QTest::addColumn<QString>("sent");   // "older", "newer" or "none"

        // An empty function, which the test takes to mean that no action is run. It is used for
        // the row where the panel merely closes.
        const Step nothing;
        const Step newerClick([](DeviceRoamPanelModel &m) { return m.handleMapClick(GeoPoint{40.75, -73.97}); });
        QTest::newRow("a newer click") << newerClick << false << "newer";
        // The phone walks the newer route: the older one must not follow it.
        QTest::newRow("a newer click, then the panel closes") << newerClick << true << "newer";
        QTest::newRow("switched to pin") << Step([](DeviceRoamPanelModel &m) { return m.chooseMode(RoamTravelMode::pin); })
                                         << false << "none";
        QTest::newRow("restored") << Step([](DeviceRoamPanelModel &m) { return m.restore(); }) << false << "none";
        // Lambdas such as this one are coroutines and capture nothing, so their frames depend only
        // on the panel passed in, and the test keeps that alive until the action has been awaited.
        // They go to the farm directly, past the panel, which is how an action from another view
        // looks to it.
        QTest::newRow("pinned from another view") << Step([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
            const QString label = QString::fromLatin1("Elsewhere");
            co_await m.farm().sendRoamPin(m.deviceKey(), 1, 2, label, true, QString::fromLatin1("auto"));
        }) << false << "none";
        // The fleet's requests and a pause move or stop the phone as surely as a pin.
        QTest::newRow("snapped home with the fleet") << Step([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
            co_await m.farm().sendRoamSnapAllHome();
        }) << false << "none";
        QTest::newRow("scattered with the fleet") << Step([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
            const QString label = QString::fromLatin1("Around");
            co_await m.farm().sendRoamScatter(40.7, -74.0, 300, label);
        }) << false << "none";
        QTest::newRow("paused from another view") << Step([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
            co_await m.farm().roamControl(m.deviceKey(), QString::fromLatin1("pause"));
        }) << false << "none";
        QTest::newRow("paused in the panel") << Step([](DeviceRoamPanelModel &m) { return m.pauseOrResume(); }) << false
                                             << "none";
        QTest::newRow("steered with the stick") << Step([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
            co_await m.farm().roamJoystick(m.deviceKey(), 90, 5);
        }) << false << "none";
        QTest::newRow("the panel closes") << nothing << true << "older";
        QTest::newRow("another phone is shown")
            << Step([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
                   m.setDeviceKey(QString::fromLatin1("other"));
                   co_return;
               })
            << false << "older";
        // The counterpart of the rows above: the same kinds of action on another phone must not
        // stop this phone's route. Together they show that being overtaken is counted per phone.
        QTest::newRow("another phone pinned") << Step([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
            const QString label = QString::fromLatin1("Elsewhere");
            co_await m.farm().sendRoamPin(QString::fromLatin1("other"), 1, 2, label, true, QString::fromLatin1("auto"));
        }) << false << "older";
        QTest::newRow("another phone paused") << Step([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
            co_await m.farm().roamControl(QString::fromLatin1("other"), QString::fromLatin1("pause"));
        }) << false << "older";
    }

    // An older click is left waiting for its directions, the row's action is run to its end, and
    // only then are the directions released. What is checked is which route reached the daemon
    // after the first one, and what the panel kept.
    void directionsAnswerLate() {
        QFETCH(Step, meanwhile);
        QFETCH(bool, closes);
        QFETCH(QString, sent);
        auto m = model(std::nullopt, true);
        answer(QStringLiteral("/route"), RoamStatus{});
        answer(QStringLiteral("/pin"), RoamStatus{});
        answer(QStringLiteral("/restore"), RoamStatus{});
        answer(QStringLiteral("/control"), RoamStatus{});
        answer(QStringLiteral("/joystick"), RoamStatus{});
        // These paths are outside roamPath, so answer() cannot set them. Every action that a row
        // may take gets a reply, as an unexpected failure would blur what overtook the route.
        for (const QString &path : {QStringLiteral("/devices/other/roam/pin"), QStringLiteral("/devices/other/roam/control"),
                                   QStringLiteral("/roam/snap-home"), QStringLiteral("/roam/scatter")})
            daemon->setDefault(path, FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}));
        await(m->chooseMode(RoamTravelMode::walk));
        // Choosing the walk mode has already sent one route. Its points, its note and the number
        // sent are recorded, so that the checks below concern only what happens afterwards.
        const QList<DeviceRoamPanelModel::Coordinate> routeBefore = m->routeCoords();
        const std::optional<RoamNote> noteBefore = m->statusNote();
        // The row's column is also called sent and hides the helper, hence the this-> here and
        // further down.
        const qsizetype sentBefore = this->sent(QStringLiteral("/route")).size();

        const QJsonArray older{QJsonArray{40.7233, -74.003}, QJsonArray{40.74, -73.98}};
        // A queued reply serves one request, the older click's. Any directions asked for later get
        // the default that setRoute() puts in place, so the newer click is answered at once while
        // the older one hangs.
        router->enqueue(QStringLiteral("/route"),
                        FakeHttpReply::held(FakeHttpReply::json(
                            200, QJsonObject{{QStringLiteral("routes"), QJsonArray{QJsonObject{{QStringLiteral("points"), older}}}}})));
        QCoro::Task<void> olderClick = m->handleMapClick(GeoPoint{40.74, -73.98});
        // The older request must have taken the queued reply before the newer action starts;
        // otherwise the newer click could be the one that is held.
        QTRY_COMPARE_WITH_TIMEOUT(router->heldCount(), 1, kPatienceMs);
        const QJsonArray newer{QJsonArray{40.7233, -74.003}, QJsonArray{40.745, -73.975}, QJsonArray{40.75, -73.97}};
        router->setRoute(newer);
        if (meanwhile)
            await(meanwhile(*m));
        // The older click's task is still running when the panel goes. From here on the pointer
        // may be null, which the checks after the daemon's requests allow for.
        if (closes)
            m.reset();
        router->releaseHeld();
        await(std::move(olderClick));
        // That a request is not sent cannot be waited for, so the event loop gets a short while in
        // which a wrong one would arrive.
        QTest::qWait(20);

        const QList<QJsonObject> routes = this->sent(QStringLiteral("/route")).mid(sentBefore);
        // No row with this outcome closes the panel, so it can be used here. The older route must
        // be missing from the panel as well as from the daemon.
        if (sent == QLatin1String("none")) {
            QVERIFY2(routes.isEmpty(), qPrintable(QJsonDocument(routes.value(0)).toJson()));
            QCOMPARE(m->routeCoords(), routeBefore);
            return;
        }
        QCOMPARE(routes.size(), 1);
        // Exactly one more route was sent, and its points tell which click it came from: three for
        // the newer, two for the older.
        QCOMPARE(routes.first().value(QStringLiteral("waypoints")).toArray(), sent == QLatin1String("newer") ? newer : older);
        if (!m)
            return;
        if (sent == QLatin1String("newer")) {
            QCOMPARE(m->routeCoords().size(), 3);
            QCOMPARE(m->routeCoords().last().lat, 40.75);
            QCOMPARE(m->targetPoint(), (GeoPoint{40.75, -73.97}));
        } else if (m->deviceKey() != key) {
            // Sent for the phone it was asked for; the panel of the other phone is left as it was.
            QCOMPARE(daemon->requestsFor(roamPath + QStringLiteral("/route")).size(), sentBefore + 1);
            QCOMPARE(m->routeCoords(), routeBefore);
            QCOMPARE(m->statusNote(), noteBefore);
        } else {
            QCOMPARE(m->routeCoords().size(), 2);
            QCOMPARE(m->statusNote()->text, QStringLiteral("✓ Active Walk route · SoHo · NYC (2 pts)"));
        }
    }

    // What a route carries is what the operator had set when he clicked:
    // speed and jitter changed while its directions are out change nothing
    // of it, nor of its note.
    void routeGoesAsClicked() {
        auto m = model(std::nullopt, true);
        answer(QStringLiteral("/route"), RoamStatus{});
        await(m->chooseMode(RoamTravelMode::cycle));
        const qsizetype sentBefore = sent(QStringLiteral("/route")).size();
        // The router answers that it has no route, so the curve is sent, and the note counts 4
        // points. The reply is held to leave time for changing the speed and the jitter.
        router->enqueue(QStringLiteral("/route"), FakeHttpReply::held(FakeHttpReply::json(
                                                      200, QJsonObject{{QStringLiteral("routes"), QJsonArray{}}})));
        QCoro::Task<void> click = m->handleMapClick(GeoPoint{40.74, -73.98});
        QTRY_COMPARE_WITH_TIMEOUT(router->heldCount(), 1, kPatienceMs);
        // Both settings are changed after the click and before its route goes out. The request
        // must still carry 16.5, the speed that came with the cycle mode, and jitter on.
        m->setSpeedKmh(90);
        m->toggleJitter();
        router->releaseHeld();
        await(std::move(click));
        const QList<QJsonObject> routes = sent(QStringLiteral("/route")).mid(sentBefore);
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes.first().value(QStringLiteral("speed_kmh")).toDouble(), 16.5);
        QCOMPARE(routes.first().value(QStringLiteral("jitter")).toBool(), true);
        QCOMPARE(routes.first().value(QStringLiteral("mode")).toString(), QStringLiteral("cycle"));
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(RoamNote{QStringLiteral("✓ Active Cycle route · SoHo · NYC (4 pts)"), false}));
    }

    // A note names the place and the point its request was sent with, even
    // when the operator moves the panel to another place meanwhile.
    void noteNamesWhatWasSent_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<Step>("action");
        QTest::addColumn<QString>("note");
        QTest::newRow("Pin pill") << "/pin" << Step([](DeviceRoamPanelModel &m) { return m.chooseMode(RoamTravelMode::pin); })
                                  << "✓ Teleported to SoHo · NYC (40.7233, -74.0030)";
        QTest::newRow("Pin Home") << "/home" << Step([](DeviceRoamPanelModel &m) { return m.pinHome(); })
                                  << "✓ Saved home city: SoHo · NYC (40.7233, -74.0030)";
    }

    // The first request is held, the panel pins Tribeca and shows it, and then the first answer
    // arrives. Its note is written last and so replaces Tribeca's, but it must name SoHo, where
    // that request had been sent.
    void noteNamesWhatWasSent() {
        QFETCH(QString, verb);
        QFETCH(Step, action);
        QFETCH(QString, note);
        auto m = model();
        // In the Pin pill row both requests go to the same path. The queued, held reply is taken
        // by the first, and the default set below answers the preset's pin straight away.
        daemon->enqueue(roamPath + verb, FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"ok", true}})));
        daemon->setDefault(roamPath + QStringLiteral("/pin"), FakeHttpReply::json(200, QJsonObject{{"ok", true}}));
        QCoro::Task<void> task = action(*m);
        QTRY_COMPARE_WITH_TIMEOUT(daemon->heldCount(), 1, kPatienceMs);
        await(m->selectPreset(RoamPreset::catalog().at(1)));
        QCOMPARE(m->activeLabel(), QStringLiteral("Tribeca · NYC"));
        daemon->releaseHeld();
        await(std::move(task));
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(RoamNote{note, false}));
    }

    // Reverse turns round the ends the operator reversed: a point added
    // while the farm answers stays the destination.
    void reverseTurnsTheRouteItWasGiven() {
        auto m = model(roamState(QStringLiteral("walk"), true, 1, 2));
        daemon->enqueue(roamPath + "/control", FakeHttpReply::held(FakeHttpReply::json(200, QJsonObject{{"ok", true}})));
        // Both ends are taken before the reversal. Afterwards A must be the old B, but B must be
        // the point added meanwhile, not the old A.
        const GeoPoint a = m->startPoint(), b = m->targetPoint();
        QCoro::Task<void> task = m->reverse();
        QTRY_COMPARE_WITH_TIMEOUT(daemon->heldCount(), 1, kPatienceMs);
        m->appendLoopWaypoint();
        const GeoPoint added = m->targetPoint();
        const QList<DeviceRoamPanelModel::Coordinate> route = m->routeCoords();
        daemon->releaseHeld();
        await(std::move(task));
        QCOMPARE(m->startPoint(), b);
        QCOMPARE(m->targetPoint(), added);
        // Without this the check on the target would say nothing, as an added point equal to the
        // old A would look the same as an ordinary reversal.
        QVERIFY(added != a);
        QCOMPARE(m->routeCoords(), route);
    }

    // The panel shows another phone before a request of the first one ends:
    // that request's note, success or failure, is not written over the
    // second phone's panel.
    void noteStaysWithItsPhone_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<Step>("action");
        const Step click([](DeviceRoamPanelModel &m) { return m.handleMapClick(GeoPoint{40.7, -74.0}); });
        const Step home([](DeviceRoamPanelModel &m) { return m.pinHome(); });
        // The lock starts on and switching it off sends nothing, so it takes two toggles to get a
        // request out. The held reply is thus met by the second one.
        const Step lock([](DeviceRoamPanelModel &m) -> QCoro::Task<void> {
            co_await m.toggleHomeLock(); // off
            co_await m.toggleHomeLock(); // on: sends
        });
        const Step pause([](DeviceRoamPanelModel &m) { return m.pauseOrResume(); });
        const Step reverse([](DeviceRoamPanelModel &m) { return m.reverse(); });
        const Step restore([](DeviceRoamPanelModel &m) { return m.restore(); });
        const Step route([](DeviceRoamPanelModel &m) { return m.chooseMode(RoamTravelMode::walk); });
        QTest::newRow("map pin") << "/pin" << false << click;
        QTest::newRow("map pin refused") << "/pin" << true << click;
        QTest::newRow("pin home") << "/home" << false << home;
        QTest::newRow("home lock refused") << "/home" << true << lock;
        QTest::newRow("pause refused") << "/control" << true << pause;
        QTest::newRow("reverse refused") << "/control" << true << reverse;
        QTest::newRow("restore") << "/restore" << false << restore;
        QTest::newRow("restore refused") << "/restore" << true << restore;
        QTest::newRow("route") << "/route" << false << route;
    }

    // Each action is started for the first phone and held at the daemon, the panel is switched,
    // and the answer is released. The task is awaited to its end before the note is checked, so
    // the empty note means that it was withheld and not that it was still to come.
    void noteStaysWithItsPhone() {
        QFETCH(QString, verb);
        QFETCH(bool, refused);
        QFETCH(Step, action);
        auto m = model(roamState(QStringLiteral("walk"), true, 1, 2, QStringLiteral("Here"), 4.8));
        const FakeHttpReply reply = refused ? FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}})
                                            : FakeHttpReply::json(200, QJsonObject{{"ok", true}});
        daemon->enqueue(roamPath + verb, FakeHttpReply::held(reply));
        daemon->setDefault(QStringLiteral("/devices/other/roam"), FakeHttpReply::json(200, wire(RoamStatus{})));
        QCoro::Task<void> task = action(*m);
        QTRY_COMPARE_WITH_TIMEOUT(daemon->heldCount(), 1, kPatienceMs);
        m->setDeviceKey(QStringLiteral("other"));
        daemon->releaseHeld();
        await(std::move(task));
        QCOMPARE(m->statusNote(), std::optional<RoamNote>());
        QCOMPARE(m->deviceKey(), QStringLiteral("other"));
    }

    // ---- home, restore, control ----

    void pinHome_data() {
        QTest::addColumn<Roam>("roam");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<RoamNote>("note");
        // The home is saved at the phone's reported position and under its label. This state is
        // only in the fleet, so the expected body shows that it is read from there and not from
        // the panel's start point.
        const Roam mayfair = roamState(QStringLiteral("pin"), true, 51.5, -0.12, QStringLiteral("Mayfair · LDN"));
        QTest::newRow("where the phone is") << mayfair << false
                                            << QJsonObject{{"label", "Mayfair · LDN"}, {"lat", 51.5}, {"lon", -0.12}, {"auto_pin", true}}
                                            << RoamNote{"✓ Saved home city: Mayfair · LDN (51.5000, -0.1200)", false};
        QTest::newRow("no position: the start point")
            << Roam() << false << QJsonObject{{"label", "SoHo · NYC"}, {"lat", 40.7233}, {"lon", -74.003}, {"auto_pin", true}}
            << RoamNote{"✓ Saved home city: SoHo · NYC (40.7233, -74.0030)", false};
        // Position and label are judged apart: the impossible position is replaced by the start
        // point, but the label "Far" is still used.
        QTest::newRow("position off the world: the start point")
            << Roam(roamState(QStringLiteral("pin"), true, 91, 1000, QStringLiteral("Far"))) << false
            << QJsonObject{{"label", "Far"}, {"lat", 40.7233}, {"lon", -74.003}, {"auto_pin", true}}
            << RoamNote{"✓ Saved home city: Far (40.7233, -74.0030)", false};
        QTest::newRow("refused") << mayfair << true
                                 << QJsonObject{{"label", "Mayfair · LDN"}, {"lat", 51.5}, {"lon", -0.12}, {"auto_pin", true}}
                                 << RoamNote{"roam home: busy", true};
    }

    // Saving a home is one request and one note. On refusal the phone's state in the fleet must be
    // the one it had before.
    void pinHome() {
        QFETCH(Roam, roam);
        QFETCH(bool, refused);
        QFETCH(QJsonObject, body);
        QFETCH(RoamNote, note);
        auto m = model(roam);
        if (refused)
            refuse(QStringLiteral("/home"));
        else
            daemon->setDefault(roamPath + "/home", FakeHttpReply::json(200, QJsonObject{{"ok", true}}));
        await(m->pinHome());
        QCOMPARE(sent(QStringLiteral("/home")), QList<QJsonObject>{body});
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(note));
        if (refused)
            QCOMPARE(farm->devices().at(0).roam, roam); // nothing applied
    }

    // The lock is on in a new panel. Switching it off is silent: no request and no note. Switching
    // it on sends the home, and the refusal is then shown. The daemon refuses from the start, so a
    // request sent by the first toggle would also have left a note.
    void homeLock() {
        auto m = model();
        refuse(QStringLiteral("/home"));
        QVERIFY(m->homeLockEnabled());
        await(m->toggleHomeLock()); // off: nothing sent
        QVERIFY(!m->homeLockEnabled());
        QVERIFY(sent(QStringLiteral("/home")).isEmpty());
        QVERIFY(!m->statusNote());
        await(m->toggleHomeLock()); // on: home at point A
        QCOMPARE(sent(QStringLiteral("/home")).size(), 1);
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(RoamNote{QStringLiteral("roam home: busy"), true}));
    }

    // Restored only when the farm says so: a refusal, or an answer that the
    // phone is still simulated, is what the note reads, over the card that
    // still says SPOOFING.
    void restore_data() {
        QTest::addColumn<QString>("answer"); // "off", "still", "refused"
        QTest::addColumn<RoamNote>("note");
        QTest::newRow("taken") << "off" << RoamNote{QStringLiteral("✓ Restored real hardware GPS"), false};
        // The text after the colon comes from the state the farm answered with: the title of its
        // mode and then its label.
        QTest::newRow("answered still simulated")
            << "still" << RoamNote{QStringLiteral("roam restore: the farm still reports Pin · Here"), true};
        QTest::newRow("refused") << "refused" << RoamNote{QStringLiteral("roam restore: busy"), true};
    }

    void restore() {
        QFETCH(QString, answer);
        QFETCH(RoamNote, note);
        const Roam pinned = roamState(QStringLiteral("pin"), true, 1, 2, QStringLiteral("Here"));
        auto m = model(pinned);
        this->answer(QStringLiteral("/pin"), *pinned);
        // The click gives the panel a label of its own first. Without it there would be nothing to
        // lose, and the check that a failed restore keeps the label would prove nothing.
        await(m->handleMapClick(GeoPoint{1, 2}));
        if (answer == QLatin1String("refused")) {
            refuse(QStringLiteral("/restore"));
        } else {
            // The reply and the next poll get the same state, so neither can hide an error in how
            // the other is read. In the refused case the poll goes on reporting the pin.
            const RoamStatus after = answer == QLatin1String("off") ? RoamStatus{} : *pinned;
            this->answer(QStringLiteral("/restore"), after);
            daemonRoam = after;
        }
        await(m->restore());
        QCOMPARE(sent(QStringLiteral("/restore")).size(), 1);
        const bool restored = answer == QLatin1String("off");
        // The label goes only when the phone really is back on its own GPS.
        QCOMPARE(m->customPlaceLabel().has_value(), !restored);
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(note));
        QCOMPARE(m->isLive(), !restored);
    }

    // Reverse swaps the ends and turns the route round even when refused.
    void reverseEvenWhenRefused() {
        // The phone is on a walk and the farm refuses, yet ends and route are turned round in the
        // panel all the same. The route is copied first and reversed here for comparison, so each
        // point is checked and not only the two ends.
        auto m = model(roamState(QStringLiteral("walk"), true, 1, 2));
        refuse(QStringLiteral("/control"));
        const auto route = m->routeCoords();
        const GeoPoint a = m->startPoint(), b = m->targetPoint();
        await(m->reverse());
        QCOMPARE(sent(QStringLiteral("/control")), (QList<QJsonObject>{QJsonObject{{"action", "reverse"}}}));
        QCOMPARE(m->startPoint(), b);
        QCOMPARE(m->targetPoint(), a);
        auto reversed = route;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(m->routeCoords(), reversed);
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(RoamNote{QStringLiteral("roam control: busy"), true}));
    }

    void pauseFollowsThePhone_data() {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("action");
        QTest::newRow("walking: pause") << false << "pause";
        QTest::newRow("paused: resume") << true << "resume";
    }

    // The action follows from the paused flag the phone reports, not from a switch kept in the
    // panel: a walking phone is sent pause, a paused one resume. The daemon answers with the
    // opposite flag, as it would after obeying. A success leaves no note.
    void pauseFollowsThePhone() {
        QFETCH(bool, paused);
        QFETCH(QString, action);
        auto m = model(roamState(QStringLiteral("walk"), true, 1, 2, {}, 4.8, paused));
        answer(QStringLiteral("/control"), roamState(QStringLiteral("walk"), true, 1, 2, {}, 4.8, !paused));
        QCOMPARE(m->deckPaused(), paused);
        await(m->pauseOrResume());
        QCOMPARE(sent(QStringLiteral("/control")), (QList<QJsonObject>{QJsonObject{{"action", action}}}));
        QVERIFY(!m->statusNote());
    }

    // Choosing a route mode sets that mode's speed, even when the mode is already chosen. Start
    // and the pin mode leave the slider alone. The speed runs 42, 4.8, 20, 4.8, 20.
    void modeSpeeds() {
        auto m = model();
        answer(QStringLiteral("/route"), RoamStatus{});
        answer(QStringLiteral("/pin"), RoamStatus{});
        await(m->chooseMode(RoamTravelMode::drive));
        QCOMPARE(m->speedKmh(), 42.0);
        await(m->chooseMode(RoamTravelMode::walk));
        QCOMPARE(m->speedKmh(), 4.8);
        m->setSpeedKmh(20);
        await(m->start()); // Start keeps the slider's speed
        QCOMPARE(sent(QStringLiteral("/route")).last().value("speed_kmh").toDouble(), 20.0);
        await(m->chooseMode(RoamTravelMode::walk)); // the same pill again sends again, at its speed
        // Four routes so far: drive, walk, Start, and walk again.
        QCOMPARE(sent(QStringLiteral("/route")).size(), 4);
        QCOMPARE(m->speedKmh(), 4.8);
        m->setSpeedKmh(20);
        await(m->chooseMode(RoamTravelMode::pin));
        QCOMPARE(m->speedKmh(), 20.0);
        QCOMPARE(sent(QStringLiteral("/pin")).size(), 1);
    }

    // ---- place search ----

    // Catalogue hits first, then map hits whose exact title is new, from the
    // first six map items only, six at most.
    void searchMerge() {
        auto m = model();
        geocoder->setPlaces(QStringLiteral("Mayfair"),
                            {FakeGeocoder::place("Mayfair · LDN", 51.5, -0.14),           // the catalogue has it
                             FakeGeocoder::place("mayfair · ldn", 51.51, -0.15),          // differs in case: kept
                             FakeGeocoder::place({}, 51.512, -0.148),                      // nameless: the query
                             FakeGeocoder::place("Mayfair · LDN", 51.6, -0.1),            // taken again
                             FakeGeocoder::place("Mayfair Hotel", 51.5099, -0.1432, "Stratton St", "London", "England"),
                             FakeGeocoder::place("Off the map", 95, 0),                    // skipped by the reader
                             FakeGeocoder::place("Seventh", 51.52, -0.16)});               // never looked at
        m->setRoamQuery(QStringLiteral(" Mayfair "));
        // Checked before the event loop runs, so this one result can only come from the catalogue.
        // The map search has merely asked for its wait of 250 ms.
        QCOMPARE(m->roamSearchResults().size(), 1); // the catalogue at once
        QCOMPARE(sleeper.requested, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250)}));
        QTRY_COMPARE_WITH_TIMEOUT(places->finished, 1, kPatienceMs);
        // The query was typed with a space on each side and reaches the geocoder without them.
        QCOMPARE(geocoder->queries(), QStringList{QStringLiteral("Mayfair")});
        QStringList titles, subtitles;
        for (const RoamSearchResult &r : m->roamSearchResults()) {
            titles << r.title;
            subtitles << r.subtitle;
        }
        // Seven places are returned. The one at latitude 95 is dropped while reading, which leaves
        // six. The two named exactly like the catalogue's hit are skipped, the lower-case one is
        // kept, and the nameless one takes the query as its title. One catalogue hit and four map
        // hits make five.
        QCOMPARE(titles, (QStringList{"Mayfair · LDN", "mayfair · ldn", "Mayfair", "Mayfair Hotel", "Seventh"}));
        QCOMPARE(subtitles.at(2), QStringLiteral("51.5120, -0.1480"));
        QCOMPARE(subtitles.at(3), QStringLiteral("Stratton St, London, England · 51.5099, -0.1432"));
        // A map hit's id is made from its title and its printed position, so two places with the
        // same coordinates to four digits but other names stay apart. Catalogue hits have short
        // ids of their own, such as "tribeca".
        QCOMPARE(m->roamSearchResults().at(3).id, QStringLiteral("Mayfair Hotel-51.5099, -0.1432"));
        QCOMPARE(m->resultsHeader(), QStringLiteral("SEARCH RESULTS (5) · CLICK TO TELEPORT OR WALK"));
    }

    void searchCappedAtSix() {
        // Three hits come from the catalogue and nine from the map, so three map hits fit before
        // the list is full at six. The fourth entry being the first map hit shows that the
        // catalogue is never pushed out.
        auto m = model();
        QJsonArray many;
        for (int i = 0; i < 9; ++i)
            many.append(FakeGeocoder::place(QStringLiteral("NYC spot ") + QString::number(i), 40 + i * 0.01, -74));
        geocoder->setPlaces(QStringLiteral("NYC"), many);
        m->setRoamQuery(QStringLiteral("NYC"));
        QCOMPARE(m->roamSearchResults().size(), 3); // SoHo, Tribeca, Midtown
        QTRY_COMPARE_WITH_TIMEOUT(places->finished, 1, kPatienceMs);
        QCOMPARE(m->roamSearchResults().size(), 6);
        QCOMPARE(m->roamSearchResults().at(3).title, QStringLiteral("NYC spot 0"));
    }

    void searchFailureLeavesTheCatalogue_data() {
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::newRow("HTTP 500") << FakeHttpReply::json(500, QJsonObject());
        QTest::newRow("garbage") << FakeHttpReply::raw(200, "<html>", "text/html");
        QTest::newRow("a wrong type") << FakeHttpReply::json(200, QJsonObject{{"places", QJsonArray{QJsonObject{{"name", 5}, {"lat", 1}, {"lon", 2}}}}});
        // Built by a small lambda because the reply needs an extra header. The search must treat
        // the redirect as a failure.
        QTest::newRow("redirect") << [] {
            FakeHttpReply r = FakeHttpReply::raw(302, {});
            r.headers.append({QByteArray("Location"), QByteArray("http://127.0.0.1:9/search?q=Tribeca")});
            return r;
        }();
        // One byte over the limit the search itself declares, so the row keeps testing the edge if
        // that limit is changed.
        QTest::newRow("too large") << FakeHttpReply::raw(200, QByteArray(HttpPlaceSearch::maxAnswerBytes + 1, ' '));
    }

    // The name is in the catalogue, so there is one hit before the map search answers. Waiting for
    // the finished count makes sure that the bad answer really came in, and the hit must still be
    // the catalogue's.
    void searchFailureLeavesTheCatalogue() {
        QFETCH(FakeHttpReply, reply);
        auto m = model();
        geocoder->setDefault(QStringLiteral("/search"), reply);
        m->setRoamQuery(QStringLiteral("Tribeca"));
        QTRY_COMPARE_WITH_TIMEOUT(places->finished, 1, kPatienceMs);
        QCOMPARE(m->roamSearchResults().size(), 1);
        QCOMPARE(m->roamSearchResults().first().id, QStringLiteral("tribeca"));
    }

    // Typing on: only the last settled query reaches the map search, and an
    // answer that arrives after a newer query is dropped.
    void debounceAndLateAnswers() {
        auto m = model();
        sleeper.hold = true;
        m->setRoamQuery(QStringLiteral("w"));
        m->setRoamQuery(QStringLiteral("we"));
        // Typing on does not take the earlier wait away; both are parked. Only after the release
        // does the older search find that it has been replaced, and it then sends nothing.
        QCOMPARE(sleeper.parked(), 2);
        // The hold is lifted before the release, so that the wait for the next query below is not
        // parked as well.
        sleeper.hold = false;
        sleeper.release();
        // The delay keeps this answer on its way while the next query is typed, which makes it the
        // late one.
        geocoder->setPlaces(QStringLiteral("we"), {FakeGeocoder::place("Late", 1, 1)}, std::chrono::milliseconds(300));
        QTRY_COMPARE_WITH_TIMEOUT(geocoder->queries(), QStringList{QStringLiteral("we")}, kPatienceMs);
        geocoder->setPlaces(QStringLiteral("weh"), {FakeGeocoder::place("Fresh", 2, 2)});
        m->setRoamQuery(QStringLiteral("weh"));
        // Both searches have ended here, the late one too. If only the fresh one were awaited, the
        // check of the list could pass before the late answer had a chance to spoil it.
        QTRY_COMPARE_WITH_TIMEOUT(places->finished, 2, kPatienceMs);
        QStringList titles;
        for (const RoamSearchResult &r : m->roamSearchResults())
            titles << r.title;
        QCOMPARE(titles, QStringList{QStringLiteral("Fresh")});
        QCOMPARE(geocoder->queries(), (QStringList{QStringLiteral("we"), QStringLiteral("weh")}));
    }

    void blankQuery() {
        // The first query shows that the list had something to lose. The blank one empties it,
        // asks for no wait, and a lookup with it sends no pin and leaves no note.
        auto m = model();
        m->setRoamQuery(QStringLiteral("soho"));
        QCOMPARE(m->roamSearchResults().size(), 1);
        m->setRoamQuery(QStringLiteral("   "));
        QVERIFY(m->roamSearchResults().isEmpty());
        QCOMPARE(sleeper.requested.size(), size_t(1)); // no search for the blank
        await(m->performCoordinateOrPlaceLookup());
        QVERIFY(daemon->requests().isEmpty());
        QVERIFY(!m->statusNote());
    }

    // The clear icon empties the field and the list, and a map search still
    // waiting for the typing to settle never fills it again.
    void clearDropsTheWaitingSearch() {
        auto m = model();
        sleeper.hold = true;
        m->setRoamQuery(QStringLiteral("soho"));
        QCOMPARE(m->roamSearchResults().size(), 1);
        m->clearSearch();
        QCOMPARE(m->roamQuery(), QString());
        QVERIFY(m->roamSearchResults().isEmpty());
        sleeper.hold = false;
        // The wait that was parked before the field was cleared now ends. The short pause
        // afterwards gives the search time to go out if clearing had failed to cancel it.
        sleeper.release();
        QTest::qWait(20);
        QVERIFY(geocoder->queries().isEmpty());
        QVERIFY(m->roamSearchResults().isEmpty());
    }

    void typedPairShowsItsHitAtOnce() {
        auto m = model();
        // A semicolon separates a pair as well as a comma does. The hit is there at once, with no
        // map search needed. Latitude 91 is outside the range, so the second text is looked up as
        // a name, and the catalogue has none like it.
        m->setRoamQuery(QStringLiteral("40.7;-74"));
        QCOMPARE(m->roamSearchResults().first().title, QStringLiteral("Direct Coordinates (40.7000, -74.0000)"));
        m->setRoamQuery(QStringLiteral("91, 0")); // not a pair: a place name
        QVERIFY(m->roamSearchResults().isEmpty());
    }

    void lookupByName() {
        // First a name the catalogue knows: the phone is pinned and the list is closed. Then one
        // that neither the catalogue nor the geocoder knows: the note is marked as a failure, and
        // the number of pins stays at 1.
        auto m = model();
        answer(QStringLiteral("/pin"), RoamStatus{});
        sleeper.hold = true; // typing's own map search stays parked
        m->setRoamQuery(QStringLiteral("tribeca"));
        await(m->performCoordinateOrPlaceLookup());
        QCOMPARE(m->statusNote()->text, QStringLiteral("✓ Teleported to Tribeca · NYC (40.7163, -74.0086)"));
        QVERIFY(m->roamSearchResults().isEmpty());

        m->setRoamQuery(QStringLiteral("Atlantis"));
        await(m->performCoordinateOrPlaceLookup());
        // Nothing found, nothing moved: a failure's look, not a success's.
        QCOMPARE(m->statusNote(), std::optional<RoamNote>(RoamNote{QStringLiteral("No matching place found for 'Atlantis'"), true}));
        QCOMPARE(sent(QStringLiteral("/pin")).size(), 1);
    }

    // Return on a name whose map search is still out when the operator
    // types on: the newer text owns the list, and the older lookup neither
    // fills it nor teleports the phone.
    void lookupOvertakenByTyping() {
        auto m = model();
        answer(QStringLiteral("/pin"), RoamStatus{});
        // With the typing searches parked, the single query the geocoder sees must be the lookup's
        // own. That makes it certain which search is still out when the text changes.
        sleeper.hold = true; // typing's own map searches stay parked
        geocoder->setPlaces(QStringLiteral("Atlantis"), {FakeGeocoder::place("Atlantis", 1, 1)}, std::chrono::milliseconds(300));
        m->setRoamQuery(QStringLiteral("Atlantis"));
        QCoro::Task<void> lookup = m->performCoordinateOrPlaceLookup();
        QTRY_COMPARE_WITH_TIMEOUT(geocoder->queries(), QStringList{QStringLiteral("Atlantis")}, kPatienceMs);
        m->setRoamQuery(QStringLiteral("soho"));
        await(std::move(lookup));
        // The list holds the catalogue's hit for the newer text. The lookup was awaited before, so
        // its result has come in and been dropped, with neither a pin nor a note.
        QCOMPARE(m->roamSearchResults().size(), 1);
        QCOMPARE(m->roamSearchResults().first().id, QStringLiteral("soho"));
        QVERIFY(sent(QStringLiteral("/pin")).isEmpty());
        QVERIFY(!m->statusNote());
    }

    // Return on a name, and the panel closes or shows another phone before
    // the map search answers: the phone still goes to the first hit, and
    // only that phone; the other phone's panel is left as it was.
    void lookupOutlivesThePanel_data() {
        QTest::addColumn<bool>("closes"); // else it shows another phone
        QTest::newRow("the panel closes") << true;
        QTest::newRow("another phone is shown") << false;
    }

    // The lookup was asked for the first phone and must finish for it. sent() reads only that
    // phone's path, so the count of 1 shows where the pin went. If the panel was closed there is
    // nothing more to check; otherwise the second phone's start point and note must be untouched.
    void lookupOutlivesThePanel() {
        QFETCH(bool, closes);
        auto m = model();
        answer(QStringLiteral("/pin"), RoamStatus{});
        sleeper.hold = true; // typing's own map searches stay parked
        geocoder->setPlaces(QStringLiteral("Atlantis"), {FakeGeocoder::place("Atlantis", 1, 1)}, std::chrono::milliseconds(300));
        m->setRoamQuery(QStringLiteral("Atlantis"));
        const GeoPoint start = m->startPoint();
        QCoro::Task<void> lookup = m->performCoordinateOrPlaceLookup();
        QTRY_COMPARE_WITH_TIMEOUT(geocoder->queries(), QStringList{QStringLiteral("Atlantis")}, kPatienceMs);
        if (closes)
            m.reset();
        else
            m->setDeviceKey(QStringLiteral("other"));
        await(std::move(lookup));
        QCOMPARE(sent(QStringLiteral("/pin")).size(), 1);
        QCOMPARE(sent(QStringLiteral("/pin")).first().value(QStringLiteral("label")).toString(), QStringLiteral("Atlantis"));
        if (closes)
            return;
        QCOMPARE(m->startPoint(), start);
        QVERIFY(!m->statusNote());
    }

    // Walking to a hit keeps A, puts B on the hit and switches to walk at 4.8, replacing the 30
    // set before. The camera is centred halfway between the ends with a span of 0.018 degrees,
    // wider than the 0.012 used for one place. Only a route is sent, no pin.
    void walkHere() {
        auto m = model();
        answer(QStringLiteral("/route"), RoamStatus{});
        m->setSpeedKmh(30);
        const RoamSearchResult hit = RoamPreset::searchCatalog().at(3); // Midtown
        await(m->selectSearchResultWalk(hit));
        QCOMPARE(m->selectedMode(), RoamTravelMode::walk);
        QCOMPARE(m->speedKmh(), 4.8);
        QCOMPARE(m->startPoint(), (GeoPoint{40.7233, -74.0030}));
        QCOMPARE(m->targetPoint(), (GeoPoint{hit.lat, hit.lon}));
        QCOMPARE(m->cameraRegion(), (MapRegion{GeoPoint{(40.7233 + hit.lat) / 2, (-74.0030 + hit.lon) / 2}, 0.018, 0.018}));
        const QJsonObject body = sent(QStringLiteral("/route")).first();
        QCOMPARE(body.value("label").toString(), hit.title);
        QCOMPARE(body.value("mode").toString(), QStringLiteral("walk"));
        QVERIFY(sent(QStringLiteral("/pin")).isEmpty());
        QCOMPARE(m->customPlaceLabel(), std::optional<QString>(hit.title));
    }

    // The panel may go while its request is out: the request still lands in
    // the fleet, and nothing is written to the panel that is gone.
    void requestOutlivesThePanel() {
        auto m = model();
        const RoamStatus later = roamState(QStringLiteral("pin"), true, 7, 8, "Later");
        // The pin's reply is held until the panel is gone. daemonRoam is set to the same state, so
        // a poll of the fleet after that agrees with it.
        daemon->setDefault(roamPath + "/pin", FakeHttpReply::held(FakeHttpReply::json(200, wire(later))));
        daemonRoam = later;
        QCoro::Task<void> task = m->handleMapClick(GeoPoint{7, 8});
        QTRY_COMPARE_WITH_TIMEOUT(daemon->heldCount(), 1, kPatienceMs);
        m.reset();
        daemon->releaseHeld();
        // The task belongs to the test and not to the panel, so it can still be awaited after the
        // panel was destroyed. It must run to its end without touching the panel, and the new
        // state must be in the fleet.
        await(std::move(task));
        QCOMPARE(farm->devices().at(0).roam, Roam(later));
    }
};

// Supplies main() with an application object, whose event loop the servers, the tasks and the
// timed waits above all depend on.
QTEST_MAIN(DeviceRoamPanelModelTest)
#include "DeviceRoamPanelModelTest.moc"
