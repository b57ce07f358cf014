/*
 * Builds the real GPS button, its popover and whole phone windows over one FarmClient that talks
 * to a local fake server, then reads back their text, colours, geometry and the requests they
 * sent. States reach the button through its constructor or setDevice, clicks and keys go in
 * through QTest, and farm replies are chosen per path on the server. Slots ending in _data supply
 * the rows for the slot of the same name. Server and client live for the whole run, so tests that
 * list devices or set replies leave an empty list and a harmless reply behind them. The last two
 * tests measure the button inside a window's header.
 */
#include "design/Chrome.h"
#include "design/ElidingLabel.h"
#include "design/LiveDot.h"
#include "design/Theme.h"
#include "farm/FarmClient.h"
#include "farm/RoamFormat.h"
#include "roam/MapCanvas.h"
#include "roam/PhoneRoamPopoverButton.h"
#include "roam/RoamChip.h"
#include "roam/RoamRefusalLine.h"
#include "roam/RoamThumbstickPad.h"
#include "roam/RoamStates.h"
#include "screens/PhoneWindow.h"
#include "screens/PhoneWindowDrawer.h"
#include "screens/PhoneWindowModel.h"
#include "support/FakeHttpServer.h"
#include "support/LayoutCheck.h"
#include "support/Patience.h"
#include "support/PlainPhoneViews.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace tovrel;

// Lets addColumn and QFETCH carry the optional roam state through Qt's metatype system. The macro
// must stand outside any namespace and before the first use of the type in a test column.
Q_DECLARE_METATYPE(std::optional<tovrel::RoamStatus>)

namespace {

// The key is fixed, and the request paths spelled out below (/devices/phone-1/...) depend on it.
// Passing nullopt gives a phone with no roam state at all, which is not the same as a state whose
// mode is "off".
DeviceInfo phone(std::optional<RoamStatus> roam) {
    DeviceInfo d;
    d.key = QStringLiteral("phone-1");
    d.name = QStringLiteral("iPhone A");
    d.roam = std::move(roam);
    return d;
}

// The default position is in London, far from the New York position the button falls back on, so a
// row's coordinates show which of the two was used. Pass nullopt for one coordinate to leave just
// that one out.
RoamStatus state(const QString &mode, bool active, bool paused, std::optional<double> lat = 51.5,
                 std::optional<double> lon = -0.12, double speed = 0) {
    return test::roamState(mode, active, paused, lat, lon, speed);
}

} // namespace

// The GPS button of a phone window and its popover, offscreen: what each
// roam state reads as, the catalogue search, and the view's own values
// across new polls and reopening.
class PhoneRoamPopoverTest : public QObject {
    Q_OBJECT

    test::FakeHttpServer server;
    // Made in initTestCase, since the base URL is asked for once the server listens. Declared
    // after the server, so it is destroyed before it.
    std::unique_ptr<FarmClient> farm;

private Q_SLOTS:
    // Fonts come first because the header tests compare widths with size hints, and both depend on
    // the font in use. If listening fails, the client stays null and Qt Test runs none of the
    // tests.
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY(server.listen());
        farm = std::make_unique<FarmClient>(server.baseUrl());
    }

    // Live and pulsing are separate columns because a paused walk is live with a steady dot.
    // "middle" is the label of the pause button. In the row of many lines, the pill drops the
    // leading line breaks, turns to capitals and keeps 5 + 19 = 24 letters before the ellipsis; a
    // mode without words of its own leaves just the place in the summary.
    void readsTheRoamState_data() {
        QTest::addColumn<std::optional<RoamStatus>>("roam");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("pulsing");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("coords");
        // Where the button places a phone whose position is not reported: 40.7233, -74.003, the
        // negative longitude read as west.
        const QString nyc = QStringLiteral("40.7233° N, 74.0030° W");
        const QString ldn = QStringLiteral("51.5000° N, 0.1200° W");
        QTest::newRow("no roam state") << std::optional<RoamStatus>() << "Real GPS" << false << false << "REAL GPS"
                                       << "Pause" << nyc;
        // Mode "off" outweighs the active flag in summary, pill and dot, yet the reported London
        // position is still the one shown.
        QTest::newRow("active but off") << std::optional<RoamStatus>(state("off", true, false)) << "Real GPS" << false
                                        << false << "REAL GPS" << "Pause" << ldn;
        // The place words do not come from the coordinates: the phone is in London and the summary
        // still says SoHo.
        QTest::newRow("pinned") << std::optional<RoamStatus>(state("pin", true, false)) << "Pin · SoHo · NYC" << true
                                << true << "PIN" << "Pause" << ldn;
        QTest::newRow("walking") << std::optional<RoamStatus>(state("walk", true, false, 51.5, -0.12, 4.8))
                                 << "4.8 km/h · SoHo · NYC" << true << true << "WALK" << "Pause" << ldn;
        // "Paused" takes the place of the speed in the summary, while the pill keeps the mode.
        QTest::newRow("paused walk") << std::optional<RoamStatus>(state("walk", true, true, 51.5, -0.12, 4.8))
                                     << "Paused · SoHo · NYC" << true << false << "WALK" << "Resume" << ldn;
        // The pause button's label follows the paused flag alone: the phone reads as real GPS
        // everywhere else, but the button still offers Resume.
        QTest::newRow("paused, not live") << std::optional<RoamStatus>(state("walk", false, true)) << "Real GPS"
                                          << false << false << "REAL GPS" << "Resume" << ldn;
        QTest::newRow("joystick") << std::optional<RoamStatus>(state("joystick", true, false, 51.5, -0.12, 6))
                                  << "Joystick 6.0 km/h" << true << true << "JOYSTICK" << "Pause" << ldn;
        // Each coordinate falls back by itself: latitude 51.5 is the reported one, longitude
        // -74.003 the home one.
        QTest::newRow("latitude only") << std::optional<RoamStatus>(state("pin", true, false, 51.5, std::nullopt))
                                       << "Pin · SoHo · NYC" << true << true << "PIN" << "Pause"
                                       << "51.5000° N, 74.0030° W";
        // The farm's word for the mode, on one line and short, in the pill.
        QTest::newRow("a mode of many lines")
            << std::optional<RoamStatus>(state(QString(5000, QLatin1Char('\n')) + QStringLiteral("drift") + QString(5000, QLatin1Char('x')),
                                               true, false))
            << "SoHo · NYC" << true << true << QStringLiteral("DRIFT") + QString(19, QLatin1Char('X')) + QChar(0x2026)
            << "Pause" << "51.5000° N, 0.1200° W";
        // Not on Earth: unknown, and no marker shown anywhere for it.
        QTest::newRow("off the world") << std::optional<RoamStatus>(state("pin", true, false, -1e308, 1000))
                                       << "Pin · SoHo · NYC" << true << true << "PIN" << "Pause" << "\u2014";
    }

    // The button starts without a roam state and gets the row's state afterwards, so the checks
    // cover the update and not just the constructor.
    void readsTheRoamState() {
        QFETCH(std::optional<RoamStatus>, roam);
        QFETCH(QString, summary);
        QFETCH(bool, live);
        QFETCH(bool, pulsing);
        QFETCH(QString, pill);
        QFETCH(QString, middle);
        QFETCH(QString, coords);
        PhoneRoamPopoverButton button(phone(std::nullopt), *farm);
        button.setDevice(phone(roam)); // as a later poll hands it over
        QCOMPARE(button.text(), summary);
        QCOMPARE(button.isLive(), live);
        auto *dot = button.findChild<LiveDot *>();
        QCOMPARE(dot->color(), live ? Theme::phosphor : Theme::ash);
        QCOMPARE(dot->isPulsing(), pulsing);
        button.setPopoverVisible(true);
        PhoneRoamPopover *popover = button.popover();
        QVERIFY(popover && popover->isVisible());
        QCOMPARE(popover->titleText(), QStringLiteral("ROAM GPS · IPHONE A"));
        QCOMPARE(popover->pillText(), pill);
        QCOMPARE(popover->pauseButton()->text(), middle);
        // The verb is the button's label in lower case, so "Resume" must give "resume"; the two
        // may not drift apart.
        QCOMPARE(button.pauseVerb(), middle.toLower());
        QCOMPARE(popover->coordsText(), coords);
        // The marker list holds one entry in each row, even for a position off the world. What
        // keeps that one out of sight is pointFor, checked below.
        QCOMPARE(popover->map()->markers().size(), 1);
        QCOMPARE(popover->map()->markers().first().at, button.shownPosition());
        // pointFor gives no point exactly when the coordinates read as a dash, as for latitude
        // -1e308 and longitude 1000.
        QCOMPARE(popover->map()->pointFor(button.shownPosition()).has_value(), coords != QStringLiteral("\u2014"));
        button.setPopoverVisible(false);
    }

    // Two numbers within range become a single row with four decimals: "40.75, -73.98" gives
    // (40.7500, -73.9800). Latitude 91 is past the pole, so it gives no row. "Ave" shows the list
    // being held to four rows.
    void searchesTheCatalogue_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("first");
        QTest::newRow("coordinates") << "40.75, -73.98" << 1 << "Direct Coordinates (40.7500, -73.9800)";
        QTest::newRow("latitude off the world") << "91, 10" << 0 << "";
        QTest::newRow("more than four places") << "Ave" << 4 << "Williamsburg · Brooklyn";
        QTest::newRow("spaces only") << "   " << 0 << "";
        QTest::newRow("nothing") << "zzz" << 0 << "";
    }

    void searchesTheCatalogue() {
        QFETCH(QString, query);
        QFETCH(int, rows);
        QFETCH(QString, first);
        PhoneRoamPopoverButton button(phone(std::nullopt), *farm);
        button.setPopoverVisible(true);
        PhoneRoamPopover *popover = button.popover();
        // Typed into the field rather than set on the button, so the path from field to query to
        // result rows is tested as a whole.
        QTest::keyClicks(popover->searchField(), query);
        QCOMPARE(button.miniQuery(), query);
        QCOMPARE(popover->hitRows().size(), rows);
        // Rows without hits have no first entry to read; first() on an empty list is not allowed.
        if (rows)
            QCOMPARE(popover->hitRows().first()->text(), first);
        // Depends on the raw text, not on hits or a trimmed query: three spaces find nothing, but
        // there is still something to clear. isVisibleTo asks about the button within its popover,
        // whatever the popover's own state on screen.
        QCOMPARE(popover->clearButton()->isVisibleTo(popover), !query.isEmpty());
        QTest::mouseClick(popover->clearButton(), Qt::LeftButton);
        QVERIFY(button.miniQuery().isEmpty());
        QVERIFY(popover->hitRows().isEmpty());
        QVERIFY(popover->searchField()->text().isEmpty());
        // Counts what the shared server has received since the run began. Qt Test runs slots in
        // the order they are declared, so a test that sends requests has to come after this one.
        QCOMPARE(server.requests().size(), 0); // searching asks nobody
    }

    // A request of the popover that the farm refuses says so in the
    // popover, in the look of a failure and with the farm's reason, also
    // after closing and reopening it; the next request clears it.
    void refusalsShowWhereAsked_data() {
        // The verb ends the request path, and the line is the text expected from it: the name of
        // the request, then the "error" value of the reply. The action is kept as a function
        // because the test performs it twice, first refused and then accepted.
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::function<void(PhoneRoamPopover &)>>("act");
        using Act = std::function<void(PhoneRoamPopover &)>;
        QTest::newRow("preset chip") << "/pin" << "roam pin: busy"
                                     << Act([](PhoneRoamPopover &p) { QTest::mouseClick(p.presetChip(QStringLiteral("tribeca")), Qt::LeftButton); });
        // The point is in the map's own coordinates. A click on the map pins the phone, so it
        // shares its path and its refusal text with the preset chips.
        QTest::newRow("map click") << "/pin" << "roam pin: busy" << Act([](PhoneRoamPopover &p) {
            QTest::mouseClick(p.map(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        });
        QTest::newRow("walk route") << "/route" << "roam route: busy"
                                    << Act([](PhoneRoamPopover &p) { QTest::mouseClick(p.walkButton(), Qt::LeftButton); });
        QTest::newRow("pause") << "/control" << "roam control: busy"
                               << Act([](PhoneRoamPopover &p) { QTest::mouseClick(p.pauseButton(), Qt::LeftButton); });
        QTest::newRow("restore") << "/restore" << "roam restore: busy"
                                 << Act([](PhoneRoamPopover &p) { QTest::mouseClick(p.restoreButton(), Qt::LeftButton); });
    }

    // One popover goes through the whole life of a refusal: empty line, refused click, reopening,
    // then the same click accepted.
    void refusalsShowWhereAsked() {
        QFETCH(QString, verb);
        QFETCH(QString, line);
        QFETCH(std::function<void(PhoneRoamPopover &)>, act);
        const DeviceInfo walking = phone(state("walk", true, false, 40.7233, -74.003, 4.8));
        farm->setDevices({walking});
        const QString path = QStringLiteral("/devices/phone-1/roam") + verb;
        // Just the path of this row is refused, so a click that went to another path would not
        // bring the expected line.
        server.setDefault(path, test::FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}}));
        PhoneRoamPopoverButton button(walking, *farm);
        button.show();
        button.setPopoverVisible(true);
        PhoneRoamPopover *popover = button.popover();
        // The actions are mouse clicks, so the popover must be on screen and laid out before they
        // are sent.
        QVERIFY(QTest::qWaitForWindowExposed(popover, test::kPatienceMs));
        QVERIFY(popover->refusalLine()->text().isEmpty());
        act(*popover);
        // The reply comes back through the event loop, so the text is polled for up to the
        // patience limit instead of compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(popover->refusalLine()->text(), line, test::kPatienceMs);
        QVERIFY(popover->refusalLine()->isVisible());
        auto *text = popover->refusalLine()->findChild<ElidingLabel *>();
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Theme::dangerInk));
        // The reason is text from the farm. As plain text, markup in it is shown letter by letter
        // and not interpreted.
        QCOMPARE(text->textFormat(), Qt::PlainText);

        // The pointer taken earlier is used again after this: closing hides the popover and does
        // not replace it.
        button.setPopoverVisible(false);
        button.setPopoverVisible(true);
        QCOMPARE(popover->refusalLine()->text(), line);

        server.setDefault(path, test::FakeHttpReply::json(200, QJsonObject{{QStringLiteral("ok"), true}}));
        act(*popover);
        // Waiting makes the check hold whether the line empties when the request is sent or when
        // its reply arrives. An emptied line must also be hidden, so it leaves no blank strip.
        QTRY_VERIFY_WITH_TIMEOUT(popover->refusalLine()->text().isEmpty(), test::kPatienceMs);
        QVERIFY(popover->refusalLine()->isHidden());
        button.setPopoverVisible(false);
        // Later tests use some of these paths too. A check that fails above returns from the slot
        // at once and skips this tidying, so one failure here can lead to others further down.
        server.setDefault(path, test::FakeHttpReply::json(200, QJsonObject{}));
        farm->setDevices({});
    }

    // The four preset chips are whole in the popover's width, the last one
    // too, and a click on it pins the phone there.
    void presetChipsWholeAndInReach() {
        const DeviceInfo walking = phone(state("walk", true, false, 40.7233, -74.003, 4.8));
        farm->setDevices({walking});
        const QString path = QStringLiteral("/devices/phone-1/roam/pin");
        server.setDefault(path, test::FakeHttpReply::json(200, QJsonObject{}));
        PhoneRoamPopoverButton button(walking, *farm);
        button.setPopoverVisible(true);
        PhoneRoamPopover *popover = button.popover();
        QVERIFY(QTest::qWaitForWindowExposed(popover, test::kPatienceMs));
        // Chips are measured against the viewport, the part of the scroll area that shows content,
        // and not against the popover's frame. The id is the failure message, so it names the chip
        // that is cut.
        const QWidget *view = popover->scrollArea()->viewport();
        for (const char *id : {"soho", "tribeca", "mayfair", "brickell"})
            QVERIFY2(test::wholeInSight(popover->presetChip(QString::fromLatin1(id)), view, true), id);

        QAbstractButton *last = popover->presetChip(QStringLiteral("brickell"));
        // Scrolled into view first, as QTest clicks the middle of the widget and that point should
        // lie within the viewport.
        popover->scrollArea()->ensureWidgetVisible(last);
        // Earlier tests have pinned through this same path and the server keeps their requests, so
        // the test looks for one more than before, not for a total of one.
        const qsizetype before = server.requestsFor(path).size();
        QTest::mouseClick(last, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor(path).size(), before + 1, test::kPatienceMs);
        // The last request is the one just sent; its label proves which chip was hit, since all
        // four use the same path.
        QCOMPARE(QJsonDocument::fromJson(server.requestsFor(path).last().body).object().value(QStringLiteral("label")),
                 QJsonValue(QStringLiteral("Brickell · MIA")));
        button.setPopoverVisible(false);
        farm->setDevices({});
    }

    // The button may go (its window closed) while a refused request is out:
    // the refusal lands nowhere, and the request still ends.
    void refusalAfterTheButtonWent() {
        const DeviceInfo walking = phone(state("walk", true, false, 40.7233, -74.003, 4.8));
        farm->setDevices({walking});
        const QString path = QStringLiteral("/devices/phone-1/roam/route");
        // Held back by the server until releaseHeld, which opens a gap between sending and
        // answering in which the button can be destroyed.
        server.setDefault(path, test::FakeHttpReply::held(test::FakeHttpReply::json(
                                    500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}})));
        // Listens to the client and not to the button, so it can still see the refusal when the
        // button is gone. It has to exist before the reply comes in.
        const test::ShownErrors errors(*farm);
        auto button = std::make_unique<PhoneRoamPopoverButton>(walking, *farm);
        button->walkRoute();
        // Makes sure the request has reached the server before the button goes; otherwise the test
        // might destroy it with nothing yet under way.
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, test::kPatienceMs);
        // The order is the point of the test: the button goes first, the reply after. Handling of
        // the reply that touched the button would now reach a destroyed object.
        button.reset();
        server.releaseHeld();
        QTRY_VERIFY2_WITH_TIMEOUT(errors.contains(QStringLiteral("roam route: busy")),
                                  qPrintable(errors.lines().join('\n')), test::kPatienceMs);
        // Replaces the held reply, so a later route request is answered straight away instead of
        // waiting for a release.
        server.setDefault(path, test::FakeHttpReply::json(200, QJsonObject{}));
        farm->setDevices({});
    }

    // Only the newest request's refusal shows: an older one refused after a
    // newer one went through is old news.
    void anOlderRefusalStaysOld() {
        const DeviceInfo walking = phone(state("walk", true, false, 40.7233, -74.003, 4.8));
        farm->setDevices({walking});
        const QString route = QStringLiteral("/devices/phone-1/roam/route");
        const QString restore = QStringLiteral("/devices/phone-1/roam/restore");
        // The older request is held and the newer one answered at once, so their replies arrive in
        // the opposite order to the requests.
        server.setDefault(route, test::FakeHttpReply::held(test::FakeHttpReply::json(
                                     500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}})));
        server.setDefault(restore, test::FakeHttpReply::json(200, QJsonObject{{QStringLiteral("active"), false}}));
        const test::ShownErrors errors(*farm);
        PhoneRoamPopoverButton button(walking, *farm);
        button.walkRoute();
        QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 1, test::kPatienceMs);
        // Sent while the route request is still waiting, which makes this the newest one.
        button.restoreGps();
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsFor(restore).isEmpty(), test::kPatienceMs);
        server.releaseHeld();
        // The client's report shows that the late refusal has arrived. Without this wait the next
        // check could pass simply because nothing had come back yet.
        QTRY_VERIFY2_WITH_TIMEOUT(errors.contains(QStringLiteral("roam route: busy")),
                                  qPrintable(errors.lines().join('\n')), test::kPatienceMs);
        // An empty optional means the button holds no refusal. The client still reports the error;
        // it is the button that leaves it out.
        QCOMPARE(button.refusal(), std::optional<QString>());
        server.setDefault(route, test::FakeHttpReply::json(200, QJsonObject{}));
        farm->setDevices({});
    }

    // A walking phone is handed over at every poll: the open popover and
    // everything the operator did in it stay.
    void valuesOutliveTicksAndClosing() {
        // The states are handed to the button directly and the client's device list is left alone,
        // so the test alone decides when a poll happens.
        PhoneRoamPopoverButton button(phone(state("walk", true, false, 40.7233, -74.003, 4.8)), *farm);
        button.setPopoverVisible(true);
        PhoneRoamPopover *popover = button.popover();
        QTest::keyClicks(popover->searchField(), QStringLiteral("Ave"));
        popover->map()->panBy(QPointF(40, 0));
        const MapRegion panned = button.miniCamera();
        // Proves that the pan moved the camera. Had it not, the later comparisons with this region
        // would pass without showing anything.
        QVERIFY(panned.centre.lon != PhoneRoamPopoverButton::homeLon);
        // Both differ from the starting values, 45 and 4.8, so a reset by a poll or by reopening
        // would be noticed.
        button.setMiniHeading(120);
        button.setMiniSpeed(7);

        // Two polls with different latitudes: the coordinates must follow each one while the
        // popover stays open.
        for (double lat : {40.7240, 40.7250}) {
            button.setDevice(phone(state("walk", true, false, lat, -74.0, 4.8)));
            QVERIFY(button.isPopoverVisible());
            QCOMPARE(popover->coordsText(), RoamFormat::coordsCompass(lat, -74.0));
        }
        QCOMPARE(button.miniQuery(), QStringLiteral("Ave"));
        QCOMPARE(popover->hitRows().size(), 4);
        QCOMPARE(button.miniCamera(), panned); // the camera never follows the phone

        // Closes through the keyboard, as an operator would, and not through setPopoverVisible;
        // the button must know of it as well.
        QTest::keyClick(popover, Qt::Key_Escape);
        QVERIFY(!button.isPopoverVisible());
        button.setPopoverVisible(true);
        // Reopening shows the same object again, so pointers held to the popover stay valid across
        // closing.
        QCOMPARE(button.popover(), popover);
        QCOMPARE(popover->searchField()->text(), QStringLiteral("Ave"));
        QCOMPARE(popover->hitRows().size(), 4);
        QCOMPARE(button.miniCamera(), panned);
        QCOMPARE(button.miniHeading(), 120.0);
        QCOMPARE(button.miniSpeed(), 7.0);
        QCOMPARE(popover->size(), QSize(PhoneRoamPopover::frameWidth, PhoneRoamPopover::frameHeight));
    }

    void startsAroundSoHo() {
        PhoneRoamPopoverButton button(phone(state("pin", true, false)), *farm); // a phone in London
        // The camera starts at the home position though the phone is reported in London. The extra
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(button.miniCamera(), (MapRegion{GeoPoint{40.7233, -74.003}, 0.015, 0.015}));
        QCOMPARE(button.miniHeading(), 45.0);
        QCOMPARE(button.miniSpeed(), 4.8);
        button.setPopoverVisible(true);
        QCOMPARE(button.popover()->pad()->maxSpeedKmh(), 12.0);
        QCOMPARE(button.toolTip(), QStringLiteral("Roam GPS location simulator"));
    }

    // At the window's default size the GPS button shows its words whole,
    // whichever drawer is open and however long the phone's name: the name
    // gives way first.
    void headerShowsTheGpsWordsWhole_data() {
        // Six rows for each drawer: two names times three roam states. The drawers come from
        // allCases, so a new one is covered without a change here.
        QTest::addColumn<PhoneWindowDrawer>("drawer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<RoamStatus>>("roam");
        const QString longName = QStringLiteral("Harbor bench iPhone 15 Pro Max (left rack, shelf 3)");
        for (PhoneWindowDrawer d : PhoneWindowDrawers::allCases()) {
            const QByteArray drawer = PhoneWindowDrawers::rawValue(d).toUtf8();
            for (const QString &name : {QStringLiteral("iPhone 01"), longName}) {
                const QByteArray row = drawer + (name == longName ? ", long name" : ", short name");
                QTest::newRow((row + ", real GPS").constData()) << d << name << std::optional<RoamStatus>();
                QTest::newRow((row + ", pinned").constData()) << d << name << std::optional<RoamStatus>(state("pin", true, false));
                QTest::newRow((row + ", walking").constData())
                    << d << name << std::optional<RoamStatus>(state("walk", true, false, 51.5, -0.12, 4.8));
            }
        }
    }
    void headerShowsTheGpsWordsWhole() {
        QFETCH(PhoneWindowDrawer, drawer);
        QFETCH(QString, name);
        QFETCH(std::optional<RoamStatus>, roam);
        DeviceInfo device = phone(roam);
        device.name = name;
        device.status = QStringLiteral("ready");
        farm->setDevices({device});
        PhoneWindowViews views = test::plainPhoneViews();
        // The window calls this to make its GPS button, and the parent passed in owns the result.
        // The other views stay the plain ones, so the button is the real part under test.
        views.roamButton = [this](const DeviceInfo &d, QWidget *parent) -> QWidget * {
            return new PhoneRoamPopoverButton(d, *farm, parent);
        };
        // As the app opens it: in its window's chrome, at its default size.
        QWidget frame;
        Theme::tovrelChrome(&frame);
        Theme::pills(&frame);
        auto *layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        // Belongs to the frame, as the layout does, and is deleted with it when the frame leaves
        // scope.
        auto *window = new PhoneWindow(device.key, *farm, views, &frame);
        layout->addWidget(window);
        window->model()->setActiveDrawer(drawer);
        frame.resize(880, 840);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame, test::kPatienceMs));
        auto *gps = window->findChild<PhoneRoamPopoverButton *>();
        QVERIFY(gps);
        // On failure the message gives the full text and the width it had, which is what is needed
        // to see how much room was missing.
        QVERIFY2(!gps->isSummaryCut(), qPrintable(gps->text() + QStringLiteral(" in ") + QString::number(gps->width())));
        QVERIFY(gps->width() >= gps->sizeHint().width());
        farm->setDevices({});
    }

    // A long pin in the phone window's header: the drawer switcher stays
    // whole at the window's default and at its smallest size, whichever
    // drawer is open; the GPS summary and the name give way, each readable
    // whole in its tooltip.
    void headerKeepsTheSwitcherWhole_data() {
        // Two rows for each drawer, one at the default size and one at the smallest.
        QTest::addColumn<PhoneWindowDrawer>("drawer");
        QTest::addColumn<bool>("smallest");
        for (PhoneWindowDrawer d : PhoneWindowDrawers::allCases()) {
            const QByteArray name = PhoneWindowDrawers::rawValue(d).toUtf8();
            QTest::newRow((name + ", default size").constData()) << d << false;
            QTest::newRow((name + ", smallest size").constData()) << d << true;
        }
    }
    void headerKeepsTheSwitcherWhole() {
        QFETCH(PhoneWindowDrawer, drawer);
        QFETCH(bool, smallest);
        RoamStatus pin = state("pin", true, false, 40.7256, -73.9976);
        // A long label beside a long device name, so that both press on the drawer switcher at the
        // same time.
        pin.label = QStringLiteral("Map Pin (40.7256, -73.9976)");
        DeviceInfo device = phone(pin);
        device.name = QStringLiteral("Harbor bench iPhone 15 Pro Max (left rack, shelf 3)");
        device.status = QStringLiteral("ready");
        farm->setDevices({device});
        PhoneWindowViews views = test::plainPhoneViews();
        views.roamButton = [this](const DeviceInfo &d, QWidget *parent) -> QWidget * {
            return new PhoneRoamPopoverButton(d, *farm, parent);
        };
        PhoneWindow window(device.key, *farm, views);
        window.model()->setActiveDrawer(drawer);
        // The smallest size as the shown window has it: before it shows, the
        // header's layout has not yet counted every part it was given.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        window.resize(smallest ? window.minimumSizeHint() : QSize(880, 840));
        // Layout changes are posted as events. Delivering them now, for all receivers, lets the
        // checks below measure the settled header and not the one from before the resize.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(window.width() >= PhoneWindow::leastSize.width());
        // A button at least as wide as its size hint has room for its whole label; the message
        // names the one that does not.
        for (const QAbstractButton *b : window.drawerButtons())
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        auto *gps = window.findChild<PhoneRoamPopoverButton *>();
        QVERIFY(gps);
        // text() gives the full summary even if the painted one is cut, which is why it can serve
        // below as the text the tooltip must hold.
        QCOMPARE(gps->text(), QStringLiteral("Pin \u00b7 Map Pin (40.7256, -73.9976)"));
        // The GPS button may shrink below its size hint here, unlike in the test above, but not
        // below its minimum.
        QVERIFY(gps->width() >= gps->minimumSizeHint().width());
        // Whether the summary is cut depends on the size and the drawer, so the tooltip is
        // required just when it is.
        if (gps->isSummaryCut())
            QVERIFY(test::LayoutCheck::tooltipHolds(gps, gps->text()));
        // Reached by going up two parents from a drawer button, so this depends on how the header
        // nests its widgets. With another layer in between, a different widget would be checked.
        const QWidget *header = window.drawerButtons().first()->parentWidget()->parentWidget();
        const QStringList faults = test::LayoutCheck::faults(header);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        farm->setDevices({});
    }
};

// Supplies main with an application object and runs the slots. The .moc include after it is needed
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(PhoneRoamPopoverTest)
#include "PhoneRoamPopoverTest.moc"
