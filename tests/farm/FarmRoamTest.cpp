/*
 * Drives the roam operations of a FarmClient against a fake HTTP server and checks every state a
 * phone shows on the way, not just the last one. A test row describes an operation as a Call;
 * start() sets the phones and begins recording each devicesChanged into history, then run() awaits
 * the operation or launch() leaves it under way. The server's list of devices always answers with
 * daemonView(), a state of its own, so its place in the history shows that a poll ran. The later
 * tests hold replies back to let requests and polls overlap, and check which state wins.
 */
#include "farm/FarmClient.h"
#include "farm/FarmTokenError.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace tovrel;
using namespace tovrel::test;

namespace {

using Roam = std::optional<RoamStatus>;
using History = QList<Roam>;

// Chooses the client method in run() and launch() and the path in pathOf(); a new value needs a
// case in all three.
enum class Op { fetch, control, joystick, restore, scatter, snapHome, pin, route, home };

using Points = QList<RoamFormat::CoordinatePair>;

// One operation with its arguments: the action word (the route's mode, the
// pin's gcj02), the numbers, the label, the jitter switch and a route's points.
struct Call {
    // Every argument has a default, so a row writes only what its operation reads, and the type
    // has the default constructor that a QVariant column needs.
    Call(Op op = Op::fetch, QString action = {}, double a = 0, double b = 0, double c = 0, QString label = {},
         bool jitter = false, Points points = {})
        : op(op), action(std::move(action)), a(a), b(b), c(c), label(std::move(label)), jitter(jitter),
          points(std::move(points)) {}
    Op op;
    QString action;
    // Their meaning depends on the operation: latitude and longitude for pin and home, the same
    // plus the radius for scatter, heading and speed for the joystick, and the speed in a for a
    // route.
    double a, b, c;
    QString label;
    bool jitter;
    Points points;
};

// What an operation gave back: its success where it reports one, and the state.
struct Ran {
    // None for a status read and for the joystick, which give back a state and no verdict.
    std::optional<bool> ok;
    // None for scatter and snap-home, which concern the whole fleet and give back no phone's
    // state.
    Roam status;
    // The default lets the operations without such a line be written as a Ran of two values.
    std::optional<QString> failure{}; // the line a RoamOutcome carries
};

// Needs encoding: a raw "/" would name another resource.
const QString key = QStringLiteral("a/b c");
// The same key as the client has to send it, with "/" as %2F and the space as %20. Requests are
// looked up under this path, so a key sent raw would not be found.
const QString devicePath = QStringLiteral("/devices/a%2Fb%20c/roam");

// Any mode except "off" counts as active. Fields not set here keep the defaults of RoamStatus.
RoamStatus state(const QString &mode, std::optional<double> lat, std::optional<double> lon, const QString &label) {
    RoamStatus s;
    s.mode = mode;
    s.active = mode != QLatin1String("off");
    s.lat = lat;
    s.lon = lon;
    s.label = label;
    return s;
}

// The state most rows start from. Its numbers differ from those of the guesses and answers, so a
// state that was wrongly kept or put back shows up in the comparison.
RoamStatus walking() {
    RoamStatus s = state(QStringLiteral("walk"), 51.5, -0.12, QStringLiteral("Mayfair · LDN"));
    s.speedKmh = 4.8;
    s.headingDeg = 270;
    s.jitter = true;
    s.progress = 0.25;
    s.remainingM = 800;
    s.etaS = 600;
    return s;
}

// What a control action shows for a phone that has no roam state yet.
RoamStatus walkGuess(bool paused) {
    RoamStatus e;
    e.mode = QStringLiteral("walk");
    e.active = true;
    // The one field that hangs on the action: pause shows true, resume false. The latitude and
    // longitude stay unset, as nothing is known of the phone's place.
    e.paused = paused;
    e.speedKmh = 4.8;
    e.jitter = true;
    e.progress = 0.5;
    e.remainingM = 240;
    e.etaS = 180;
    return e;
}

// What a route shows while the daemon is asked: its first point, a little way along.
RoamStatus routeGuess(const QString &mode, double speedKmh, const QString &label, std::optional<double> lat = {},
                      std::optional<double> lon = {}) {
    // The place is optional because a route without points has no first point to show.
    RoamStatus e = state(mode, lat, lon, label);
    e.speedKmh = speedKmh;
    e.headingDeg = 38;
    e.progress = 0.05;
    e.remainingM = 480;
    e.etaS = 320;
    return e;
}

// Works on its own copy, so rows can derive several states from one base without changing it.
RoamStatus with(RoamStatus s, const std::function<void(RoamStatus &)> &change) {
    change(s);
    return s;
}

// The state as the daemon writes it.
QJsonObject wire(const RoamStatus &s) {
    QJsonObject o{{QStringLiteral("mode"), s.mode},         {QStringLiteral("active"), s.active},
                  {QStringLiteral("paused"), s.paused},     {QStringLiteral("label"), s.label},
                  {QStringLiteral("speed_kmh"), s.speedKmh}, {QStringLiteral("heading_deg"), s.headingDeg},
                  {QStringLiteral("jitter"), s.jitter},     {QStringLiteral("gcj02"), s.gcj02},
                  {QStringLiteral("progress"), s.progress}, {QStringLiteral("remaining_m"), s.remainingM},
                  {QStringLiteral("eta_s"), s.etaS}};
    // A missing place is left out, not written as null or zero; 0, 0 would be a real place on the
    // map.
    if (s.lat)
        o.insert(QStringLiteral("lat"), *s.lat);
    if (s.lon)
        o.insert(QStringLiteral("lon"), *s.lon);
    return o;
}

// The rows answer in both shapes, with the state under "roam" as here and with the bare state of
// wire(), and the client has to read either.
QJsonObject wrapped(const RoamStatus &s) {
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("roam"), wire(s)}};
}

// What the next poll brings: the daemon's own view.
RoamStatus daemonView() {
    // No row asks for or answers with this state, so finding it in a history means that the list
    // of devices was read.
    return state(QStringLiteral("drive"), 1, 2, QStringLiteral("Daemon"));
}

// The key serves as name and udid too, which keeps phones apart by one value. Without a state the
// "roam" entry is left out altogether.
QJsonObject phoneJson(const QString &k, int index, const Roam &roam) {
    QJsonObject o{{QStringLiteral("key"), k}, {QStringLiteral("name"), k}, {QStringLiteral("index"), index},
                  {QStringLiteral("model"), QStringLiteral("iPhone")}, {QStringLiteral("udid"), k},
                  {QStringLiteral("status"), QStringLiteral("ready")}, {QStringLiteral("consecutive_failures"), 0},
                  {QStringLiteral("session_count"), 0}, {QStringLiteral("appium_port"), 4723},
                  {QStringLiteral("wda_port"), 8100}, {QStringLiteral("mjpeg_port"), 9100}};
    if (roam)
        o.insert(QStringLiteral("roam"), wire(*roam));
    return o;
}

// Built by the reader that decodes the daemon's list, so a phone set by a test has the same form
// as one brought by a poll. value() takes for granted that the JSON above is complete.
DeviceInfo phone(const QString &k, int index, const Roam &roam) {
    return DeviceInfo::read(phoneJson(k, index, roam)).value();
}

// Places are computed in floating point, so the comparison leaves room for rounding: the
// joystick's step of 0.00004 degrees is still 40000 times this tolerance.
bool near(double a, double b) {
    return std::abs(a - b) <= 1e-9;
}

// Two missing values are alike and a missing one never equals a number. The dereferenced doubles
// pick the overload above, so this does not call itself.
bool near(std::optional<double> a, std::optional<double> b) {
    return a.has_value() == b.has_value() && (!a || near(*a, *b));
}

// Compares field by field because the numbers need near(). A field that is not listed here can be
// wrong without any test noticing.
bool same(const Roam &a, const Roam &b) {
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return a->mode == b->mode && a->active == b->active && a->paused == b->paused && near(a->lat, b->lat) &&
           near(a->lon, b->lon) && a->label == b->label && near(a->speedKmh, b->speedKmh) &&
           near(a->headingDeg, b->headingDeg) && a->jitter == b->jitter && a->gcj02 == b->gcj02 &&
           near(a->progress, b->progress) && near(a->remainingM, b->remainingM) && a->etaS == b->etaS;
}

// For failure messages: one state on each line, in the order shown, so an extra or missing step
// can be seen at once.
QString describe(const History &history) {
    QStringList out;
    for (const Roam &r : history)
        out.append(r ? QString::fromUtf8(QJsonDocument(wire(*r)).toJson(QJsonDocument::Compact)) : QStringLiteral("none"));
    return out.join(QLatin1Char('\n'));
}

// Length and order both count: a state announced twice, or one announced too early, is a
// difference.
bool same(const History &a, const History &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace

// Lets these types travel through QVariant as test columns. The macro has to stand at global
// scope, so it comes after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Roam)
Q_DECLARE_METATYPE(History)
Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

class FarmRoamTest : public QObject {
    Q_OBJECT

    FakeHttpServer *server = nullptr;
    FarmClient *client = nullptr;
    // What the phone under test showed after each devicesChanged since start(); the state it began
    // with is not in it.
    History history;

    // Called once in a test, after the replies are set. The phones are put in before the signal is
    // connected, so this first change is not recorded. The second phone lets failures() see that
    // no other phone was touched.
    void start(const Roam &roam) {
        client->setDevices({phone(key, 1, roam), phone(QStringLiteral("other"), 2, std::nullopt)});
        connect(client, &FarmClient::devicesChanged, this, [this] {
            for (const DeviceInfo &d : client->devices()) {
                if (d.key == key) {
                    history.append(d.roam);
                    return;
                }
            }
            // A list that no longer has the phone is recorded as "no state", so every signal
            // leaves exactly one entry.
            history.append(std::nullopt);
        });
    }

    static Ran outcome(const RoamOutcome &o) { return Ran{o.ok, o.status, o.failure}; }

    // Awaits the operation to its end and brings the different return types into one: a state
    // alone, a success alone, or a RoamOutcome with both and a line.
    Ran run(const Call &call) {
        switch (call.op) {
        case Op::fetch:
            return Ran{std::nullopt, await(client->fetchRoamStatus(key))};
        case Op::control:
            return outcome(await(client->roamControl(key, call.action)));
        case Op::joystick:
            return Ran{std::nullopt, await(client->roamJoystick(key, call.a, call.b))};
        case Op::restore:
            return outcome(await(client->roamRestore(key)));
        case Op::scatter:
            return Ran{await(client->roamScatter(call.a, call.b, call.c, call.label)), std::nullopt};
        case Op::snapHome:
            return Ran{await(client->roamSnapAllHome()), std::nullopt};
        case Op::pin:
            return outcome(await(client->sendRoamPin(key, call.a, call.b, call.label, call.jitter, call.action)));
        case Op::route:
            return outcome(
                await(client->sendRoamRoute(key, call.points, call.action, call.a, call.label, call.jitter)));
        case Op::home:
            return outcome(await(client->sendRoamHome(key, call.label, call.a, call.b)));
        }
        // Every value of Op returns above; this is only for a value outside the enum.
        return {};
    }

    // The operation sent and left to run: what it changes shows in the history.
    QCoro::Task<void> launch(Call call) {
        // The call is a by-value parameter, so the coroutine keeps its own copy while it is
        // suspended. A QCoro task runs at once up to its first suspension, so the operation has
        // begun when launch() returns.
        switch (call.op) {
        case Op::fetch: co_await client->fetchRoamStatus(key); break;
        case Op::control: co_await client->roamControl(key, call.action); break;
        case Op::joystick: co_await client->roamJoystick(key, call.a, call.b); break;
        case Op::restore: co_await client->roamRestore(key); break;
        case Op::scatter: co_await client->roamScatter(call.a, call.b, call.c, call.label); break;
        case Op::snapHome: co_await client->roamSnapAllHome(); break;
        case Op::pin: co_await client->sendRoamPin(key, call.a, call.b, call.label, call.jitter, call.action); break;
        case Op::route:
            co_await client->sendRoamRoute(key, call.points, call.action, call.a, call.label, call.jitter);
            break;
        case Op::home: co_await client->sendRoamHome(key, call.label, call.a, call.b); break;
        }
    }

    // These give back no state of a single phone, so the tests do not compare one for them.
    static bool fleetWide(const Call &call) { return call.op == Op::scatter || call.op == Op::snapHome; }

    // The path as the server records it, used both to set the reply and to look up the request.
    // The two fleet-wide operations have no key in theirs.
    static QString pathOf(const Call &call) {
        switch (call.op) {
        case Op::fetch:
            return devicePath;
        case Op::control:
            return devicePath + QStringLiteral("/control");
        case Op::joystick:
            return devicePath + QStringLiteral("/joystick");
        case Op::restore:
            return devicePath + QStringLiteral("/restore");
        case Op::scatter:
            return QStringLiteral("/roam/scatter");
        case Op::snapHome:
            return QStringLiteral("/roam/snap-home");
        case Op::pin:
            return devicePath + QStringLiteral("/pin");
        case Op::route:
            return devicePath + QStringLiteral("/route");
        case Op::home:
            return devicePath + QStringLiteral("/home");
        }
        return {};
    }

private Q_SLOTS:
    void init() {
        server = new FakeHttpServer;
        QVERIFY(server->listen());
        client = new FarmClient(server->baseUrl());
        // One test object serves all rows, so what the last row recorded has to go.
        history.clear();
        // A refresh asks for the jobs along with the devices. Both need a good answer, or the poll
        // after a success would leave an error behind and break the check of lastError().
        server->setDefault(QStringLiteral("/jobs"), FakeHttpReply::json(200, QJsonObject{{QStringLiteral("jobs"), QJsonArray{}}}));
        // The poll's list holds the phone under test alone, in the daemon's own state; the second
        // phone of start() is missing from it.
        server->setDefault(QStringLiteral("/devices"),
                           FakeHttpReply::json(200, QJsonObject{{QStringLiteral("devices"),
                                                                 QJsonArray{phoneJson(key, 1, daemonView())}}}));
    }
    void cleanup() {
        // With the two objects their connections go as well, so no lambda of one row can be called
        // in the next.
        delete client;
        delete server;
    }

    void requests_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<Roam>("before");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QJsonValue>("reply");
        // Every state the phone shows from the request on, in order. It ends in the daemon's view
        // where the operation reads the list afterwards.
        QTest::addColumn<History>("shown");
        QTest::addColumn<Roam>("returned");

        const RoamStatus s = walking();
        const RoamStatus d = daemonView();
        const RoamStatus pinned = state(QStringLiteral("pin"), 40.1, -73.9, QStringLiteral("Pinned"));
        // A status read shows nothing before its answer and starts no poll, so the answer is the
        // only entry.
        QTest::newRow("fetch") << Call{Op::fetch} << Roam(s) << QJsonObject() << QJsonValue(wrapped(pinned))
                               << History{pinned} << Roam(pinned);

        // No state yet: shown walking and paused; an answer without a state keeps that.
        const RoamStatus pausedWalk = walkGuess(true);
        QTest::newRow("control pause without state")
            << Call{Op::control, QStringLiteral("pause")} << Roam() << QJsonObject{{QStringLiteral("action"), QStringLiteral("pause")}}
            << QJsonValue(QJsonObject{{QStringLiteral("ok"), true}}) << History{pausedWalk, d} << Roam(pausedWalk);

        // Turning round adds half a circle: 270 + 180 = 450, and less 360 that is 90.
        const RoamStatus reversed = with(s, [](RoamStatus &e) { e.headingDeg = 90; });
        // The new latitude sets the answer apart from the guess, so the history shows three steps:
        // the guess, the daemon's answer, then the poll.
        const RoamStatus moved = with(reversed, [](RoamStatus &e) { e.lat = 51.6; });
        QTest::newRow("control reverse, daemon answers")
            << Call{Op::control, QStringLiteral("reverse")} << Roam(s)
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("reverse")}} << QJsonValue(wrapped(moved))
            << History{reversed, moved, d} << Roam(moved);

        // 36 km/h east for one tick: 0.00004 degrees of longitude from the default place.
        const RoamStatus stick = with(RoamStatus{}, [](RoamStatus &e) {
            e.mode = QStringLiteral("joystick");
            e.active = true;
            e.lat = 40.7233;
            // The default longitude -74.003 plus 0.00004. Heading 90 is due east, so the latitude
            // stays at 40.7233.
            e.lon = -74.00296;
            e.label = QStringLiteral("Manual Vector");
            e.speedKmh = 36;
            e.headingDeg = 90;
            e.jitter = true;
        });
        QTest::newRow("joystick without state")
            << Call{Op::joystick, {}, 90, 36} << Roam()
            << QJsonObject{{QStringLiteral("heading_deg"), 90}, {QStringLiteral("speed_kmh"), 36}}
            << QJsonValue(QJsonObject{{QStringLiteral("ok"), true}}) << History{stick} << Roam(stick);

        // A place off the world is none: the stick steps from the default place.
        const RoamStatus far = state(QStringLiteral("joystick"), 91, 1000, QStringLiteral("Far"));
        // Only the place is thrown away, as 91 is beyond the poles and 1000 beyond 180 degrees.
        // The label and the jitter switch still come from the phone's state.
        const RoamStatus stickFromHome = with(stick, [](RoamStatus &e) {
            e.label = QStringLiteral("Far");
            e.jitter = false;
        });
        QTest::newRow("joystick from off the world")
            << Call{Op::joystick, {}, 90, 36} << Roam(far)
            << QJsonObject{{QStringLiteral("heading_deg"), 90}, {QStringLiteral("speed_kmh"), 36}}
            << QJsonValue(QJsonObject{{QStringLiteral("ok"), true}}) << History{stickFromHome} << Roam(stickFromHome);

        // With no speed the stick moves nothing: mode, place and progress stay as they were, and
        // only the speed and the heading follow the stick.
        const RoamStatus atRest = with(s, [](RoamStatus &e) {
            e.speedKmh = 0;
            e.headingDeg = 0;
        });
        QTest::newRow("joystick at rest keeps mode")
            << Call{Op::joystick, {}, 0, 0} << Roam(s)
            << QJsonObject{{QStringLiteral("heading_deg"), 0}, {QStringLiteral("speed_kmh"), 0}}
            << QJsonValue(QJsonObject()) << History{atRest} << Roam(atRest);

        // The answer has a place and a label of its own and takes the place of the whole computed
        // state. The history has one entry because the joystick shows nothing before its answer,
        // and no poll follows it.
        const RoamStatus steered = with(state(QStringLiteral("joystick"), 51.51, -0.11, QStringLiteral("Steered")),
                                        [](RoamStatus &e) { e.speedKmh = 10; });
        QTest::newRow("joystick, daemon answers")
            << Call{Op::joystick, {}, 45, 10} << Roam(s)
            << QJsonObject{{QStringLiteral("heading_deg"), 45}, {QStringLiteral("speed_kmh"), 10}}
            << QJsonValue(wire(steered)) << History{steered} << Roam(steered);

        // The answer's bare "off" decodes to the default RoamStatus. No guess comes before it: a
        // restore shows only what the daemon said, and then the poll.
        QTest::newRow("restore") << Call{Op::restore} << Roam(s) << QJsonObject()
                                 << QJsonValue(QJsonObject{{QStringLiteral("ok"), true},
                                                           {QStringLiteral("roam"), QJsonObject{{QStringLiteral("mode"), QStringLiteral("off")}}}})
                                 << History{RoamStatus{}, d} << Roam(RoamStatus{});

        // No phone is given a guess, since the request does not say where each of them will land;
        // the poll alone brings the new state. The returned state is not compared for this
        // operation.
        QTest::newRow("scatter") << Call{Op::scatter, {}, 40.72, -74.0, 450, QStringLiteral("SoHo")} << Roam(s)
                                 << QJsonObject{{QStringLiteral("lat"), 40.72}, {QStringLiteral("lon"), -74.0},
                                                {QStringLiteral("radius_m"), 450}, {QStringLiteral("label"), QStringLiteral("SoHo")}}
                                 << QJsonValue(QJsonObject{{QStringLiteral("ok"), true}}) << History{d} << Roam();

        // As for scatter, the phone changes only with the poll. The "status" in the answer does
        // not matter to the result.
        QTest::newRow("snap-home") << Call{Op::snapHome} << Roam(s) << QJsonObject()
                                   << QJsonValue(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("status"), QStringLiteral("home")}})
                                   << History{d} << Roam();

        // An answer without a state of its own keeps what the pin implies.
        const RoamStatus pinGuess = with(pinned, [](RoamStatus &e) {
            // Jitter and gcj02 repeat what the request asked for, and the progress is full because
            // a pin has no way to travel.
            e.jitter = true;
            e.gcj02 = QStringLiteral("wgs84");
            e.progress = 1.0;
        });
        // The pin's action word is its gcj02 value; the third number is not read for a pin.
        const Call pin{Op::pin, QStringLiteral("wgs84"), 40.1, -73.9, 0, QStringLiteral("Pinned"), true};
        const QJsonObject pinBody{{QStringLiteral("lat"), 40.1},
                                  {QStringLiteral("lon"), -73.9},
                                  {QStringLiteral("label"), QStringLiteral("Pinned")},
                                  {QStringLiteral("jitter"), true},
                                  {QStringLiteral("gcj02"), QStringLiteral("wgs84")}};
        // An empty "roam" object counts as no state, so the guess stays. It is not announced a
        // second time, and the history goes straight on to the poll.
        QTest::newRow("pin, empty answer") << pin << Roam(s) << pinBody
                                           << QJsonValue(QJsonObject{{QStringLiteral("roam"), QJsonObject()}})
                                           << History{pinGuess, d} << Roam(pinGuess);
        // Terse answers say nothing against the request: a pause that answers
        // paused, a route that answers only that it is active.
        const RoamStatus pausedS = with(s, [](RoamStatus &e) { e.paused = true; });
        // The answer equals the guess, so it adds no step of its own: two entries, not three.
        QTest::newRow("control pause, daemon answers paused")
            << Call{Op::control, QStringLiteral("pause")} << Roam(s)
            << QJsonObject{{QStringLiteral("action"), QStringLiteral("pause")}} << QJsonValue(wire(pausedS))
            << History{pausedS, d} << Roam(pausedS);

        const Points points{{40.7233, -74.003}, {40.7268, -73.9982}};
        // The guess takes its place from the first of the two points and its speed, mode and label
        // from the request.
        const RoamStatus cycling = routeGuess(QStringLiteral("cycle"), 15, QStringLiteral("SoHo · NYC"), 40.7233, -74.003);
        // An answer that is only "active" decodes to the defaults with that one flag set. It is
        // shown as it came, even though it drops the label and the place that the guess had.
        const RoamStatus underway = with(RoamStatus{}, [](RoamStatus &e) { e.active = true; });
        QTest::newRow("route, active answer without a place")
            << Call{Op::route, QStringLiteral("cycle"), 15, 0, 0, QStringLiteral("SoHo · NYC"), false, points} << Roam(s)
            << QJsonObject{{QStringLiteral("waypoints"), QJsonArray{QJsonArray{40.7233, -74.003}, QJsonArray{40.7268, -73.9982}}},
                           {QStringLiteral("mode"), QStringLiteral("cycle")},
                           {QStringLiteral("speed_kmh"), 15},
                           {QStringLiteral("label"), QStringLiteral("SoHo · NYC")},
                           {QStringLiteral("jitter"), false}}
            << QJsonValue(QJsonObject{{QStringLiteral("active"), true}}) << History{cycling, underway, d}
            << Roam(underway);

        // Home shows nothing before the answer.
        const RoamStatus homeGuess = with(state(QStringLiteral("pin"), 35.6595, 139.7004, QStringLiteral("Tokyo")),
                                          [](RoamStatus &e) { e.jitter = true; });
        // The body also carries "auto_pin", which no argument sets. The state made from the
        // request appears only after the answer, so the history has no earlier guess.
        QTest::newRow("home, empty answer")
            << Call{Op::home, {}, 35.6595, 139.7004, 0, QStringLiteral("Tokyo")} << Roam(s)
            << QJsonObject{{QStringLiteral("label"), QStringLiteral("Tokyo")},
                           {QStringLiteral("lat"), 35.6595},
                           {QStringLiteral("lon"), 139.7004},
                           {QStringLiteral("auto_pin"), true}}
            << QJsonValue(QJsonObject{{QStringLiteral("ok"), true}}) << History{homeGuess, d} << Roam(homeGuess);
    }

    void requests() {
        QFETCH(Call, call);
        QFETCH(Roam, before);
        QFETCH(QJsonObject, body);
        QFETCH(QJsonValue, reply);
        QFETCH(History, shown);
        QFETCH(Roam, returned);

        // Set before start(), so the reply is in place by the time run() sends the request.
        server->setDefault(pathOf(call), FakeHttpReply::json(200, reply));
        start(before);
        const Ran result = run(call);

        const QList<FakeHttpRequest> sent = server->requestsFor(pathOf(call));
        // Exactly one request: an operation must not be sent twice, because a second one could act
        // on the phone again.
        QCOMPARE(sent.size(), 1);
        if (call.op == Op::fetch) {
            QCOMPARE(sent[0].method, QByteArray("GET"));
            QVERIFY(sent[0].body.isEmpty());
        } else {
            QCOMPARE(sent[0].method, QByteArray("POST"));
            // Compared as an object, so the order of the keys in the text does not matter.
            QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(), body);
        }
        QVERIFY2(same(history, shown), qPrintable(describe(history)));
        // Whether a poll is expected is read from the row itself: if its last state is the
        // daemon's view, the list must have been read once, otherwise not at all. This needs at
        // least one state in every row.
        const bool refreshes = shown.last() == Roam(daemonView());
        QCOMPARE(server->count(QStringLiteral("/devices")), refreshes ? 1 : 0);
        // An operation that reports no success of its own counts as passed here; its state is
        // checked below.
        QVERIFY(result.ok.value_or(true));
        QVERIFY(result.failure.value_or(QString()).isEmpty());
        if (!fleetWide(call))
            QVERIFY2(same(result.status, returned), qPrintable(describe({result.status})));
        // Neither the operation nor the poll after it may leave an error behind.
        QCOMPARE(client->lastError(), std::nullopt);
    }

    // The shown column is empty where nothing may change on the screen, and holds the guess
    // followed by the earlier state where a guess has to be taken back.
    void failures_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<Roam>("before");
        QTest::addColumn<FakeHttpReply>("reply");
        QTest::addColumn<QString>("error"); // ending in ": " means any reason after it
        QTest::addColumn<History>("shown");

        const RoamStatus s = walking();
        const RoamStatus reversed = with(s, [](RoamStatus &e) { e.headingDeg = 90; });
        // A lambda with a fixed parameter type lets the rows write their bodies as plain braces.
        auto json = [](int status, const QJsonObject &o) { return FakeHttpReply::json(status, o); };

        // The guess shown at once is taken back.
        QTest::newRow("control, HTTP 500")
            << Call{Op::control, QStringLiteral("reverse")} << Roam(s)
            << json(500, {{QStringLiteral("error"), QStringLiteral("busy")}}) << QStringLiteral("roam control: busy")
            << History{reversed, s};
        // The HTTP status is 200, but "ok" is false, and that makes it a failure. The phone had no
        // state before, so taking the guess back means showing none again.
        QTest::newRow("control refused, no state")
            << Call{Op::control, QStringLiteral("resume")} << Roam()
            << json(200, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Not roaming.")}})
            << QStringLiteral("roam control: Not roaming.")
            << History{walkGuess(false), Roam()};
        // A refusal without any error text gets a standard sentence. Nothing was shown before the
        // answer, so nothing has to be taken back.
        QTest::newRow("joystick refused") << Call{Op::joystick, {}, 90, 36} << Roam(s)
                                          << json(200, {{QStringLiteral("ok"), false}})
                                          << QStringLiteral("roam joystick: The farm refused the request.") << History{};
        // The reason is the platform's own text and may differ, so the row gives only the prefix.
        QTest::newRow("restore, connection dropped") << Call{Op::restore} << Roam(s) << FakeHttpReply::drop()
                                                     << QStringLiteral("roam restore: ") << History{};
        // A latitude written as a string makes the whole answer unreadable. It is a failure, not a
        // state without a latitude.
        QTest::newRow("restore, undecodable") << Call{Op::restore} << Roam(s)
                                              << json(200, {{QStringLiteral("lat"), QStringLiteral("40.7")}})
                                              << QStringLiteral("roam restore: ") << History{};
        // Latitude 95 is a number and can be sent, so it is the daemon that refuses it and its
        // sentence is the one shown.
        QTest::newRow("scatter, HTTP 400")
            << Call{Op::scatter, {}, 95, 0, 450, QStringLiteral("Nowhere")} << Roam(s)
            << json(400, {{QStringLiteral("error"), QStringLiteral("The centre must be on the map.")}})
            << QStringLiteral("roam scatter: The centre must be on the map.") << History{};
        // JSON cannot hold a value that is not a number. The server is set to say yes, so the
        // failure can only come from the client itself.
        QTest::newRow("scatter, not a number") << Call{Op::scatter, {}, qQNaN(), 0, 450, QStringLiteral("x")} << Roam(s)
                                               << json(200, {{QStringLiteral("ok"), true}})
                                               << QStringLiteral("roam scatter: ") << History{};
        QTest::newRow("snap-home refused") << Call{Op::snapHome} << Roam(s)
                                           << json(200, {{QStringLiteral("ok"), false}, {QStringLiteral("status"), QStringLiteral("x")}})
                                           << QStringLiteral("roam snap-home: The farm refused the request.") << History{};
        // The server answers 401 to the retry as well, and the line then carries the sentence for
        // a rejected token.
        QTest::newRow("snap-home, token refused twice")
            << Call{Op::snapHome} << Roam() << json(401, {})
            << QStringLiteral("roam snap-home: ") + farmtoken::sentence(FarmTokenError::rejected) << History{};
        // This pin does not ask for jitter, so the flag stays off, and "auto" leaves gcj02 at its
        // default.
        const RoamStatus pinGuess = with(state(QStringLiteral("pin"), 40.1, -73.9, QStringLiteral("Pinned")), [](RoamStatus &e) {
            e.progress = 1.0;
        });
        QTest::newRow("pin, HTTP 500")
            << Call{Op::pin, QStringLiteral("auto"), 40.1, -73.9, 0, QStringLiteral("Pinned")} << Roam(s)
            << json(500, {{QStringLiteral("error"), QStringLiteral("busy")}}) << QStringLiteral("roam pin: busy")
            << History{pinGuess, s};
        // An infinite latitude is caught before the guess is shown: the history stays empty, where
        // the row above has a guess and its withdrawal.
        QTest::newRow("pin, not a number")
            << Call{Op::pin, QStringLiteral("auto"), qInf(), -73.9, 0, QStringLiteral("x")} << Roam(s)
            << json(200, {{QStringLiteral("ok"), true}}) << QStringLiteral("roam pin: ") << History{};
        // Without points the guess has no place to show. The daemon's refusal then takes the phone
        // back to no state at all.
        QTest::newRow("route refused, no state")
            << Call{Op::route, QStringLiteral("walk"), 4.8, 0, 0, QStringLiteral("Nowhere")} << Roam()
            << json(200, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("No waypoints.")}})
            << QStringLiteral("roam route: No waypoints.") << History{routeGuess(QStringLiteral("walk"), 4.8, QStringLiteral("Nowhere")), Roam()};
        // One bad point is enough, even after a good one, and it is found before the guess is
        // shown.
        QTest::newRow("route, a point not a number")
            << Call{Op::route, QStringLiteral("walk"), 4.8, 0, 0, QStringLiteral("x"), true, Points{{1, 2}, {qQNaN(), 3}}}
            << Roam(s) << json(200, {{QStringLiteral("ok"), true}}) << QStringLiteral("roam route: ") << History{};
        // Home shows nothing until it is answered, so a dropped connection leaves no trace in the
        // history.
        QTest::newRow("home, connection dropped") << Call{Op::home, {}, 1, 2, 0, QStringLiteral("Home")} << Roam(s)
                                                  << FakeHttpReply::drop() << QStringLiteral("roam home: ") << History{};
        // A status read reports nothing and answers with what is shown.
        QTest::newRow("fetch, HTTP 503") << Call{Op::fetch} << Roam(s) << json(503, {}) << QStringLiteral("earlier")
                                         << History{};
    }

    void failures() {
        QFETCH(Call, call);
        QFETCH(Roam, before);
        QFETCH(FakeHttpReply, reply);
        QFETCH(QString, error);
        QFETCH(History, shown);

        server->setDefault(pathOf(call), reply);
        start(before);
        // A marker: the operations have to replace it with their own line, while a status read has
        // to leave it alone, as the last row expects.
        client->setLastError(QStringLiteral("earlier"));
        const QList<DeviceInfo> fleetBefore = client->devices();

        const Ran result = run(call);

        QVERIFY(client->lastError().has_value());
        if (error.endsWith(QLatin1String(": "))) {
            QVERIFY2(client->lastError()->startsWith(error), qPrintable(*client->lastError()));
            // The line must go on after the prefix, so that a failure never ends in a bare colon.
            QVERIFY(client->lastError()->size() > error.size());
        } else {
            QCOMPARE(*client->lastError(), error);
        }
        QVERIFY2(same(history, shown), qPrintable(describe(history)));
        // Nothing invented: every phone shows what it showed before, and no poll ran.
        QCOMPARE(client->devices(), fleetBefore);
        // A poll would bring the daemon's view and could hide a guess that was never taken back,
        // so none may run after a failure.
        QCOMPARE(server->count(QStringLiteral("/devices")), 0);
        // An operation that reports no success passes too; only an explicit true is wrong here.
        QVERIFY(!result.ok.value_or(false));
        // The outcome keeps the line, so a view can still show it after a poll.
        if (result.failure)
            QCOMPARE(*result.failure, *client->lastError());
        // The outcome hands back the state from before the request, the same one the phone shows
        // again.
        if (!fleetWide(call))
            QVERIFY2(same(result.status, before), qPrintable(describe({result.status})));
    }

    // A poll that lands while the request is out holds the daemon's state: a
    // failure then must not put back the older one.
    void failureKeepsWhatAPollBrought_data() {
        // These are the operations that show a guess before their answer, and so the ones with an
        // older state they could wrongly put back.
        QTest::addColumn<Call>("call");
        QTest::newRow("control") << Call{Op::control, QStringLiteral("pause")};
        QTest::newRow("pin") << Call{Op::pin, QStringLiteral("auto"), 40.1, -73.9, 0, QStringLiteral("Pinned")};
        QTest::newRow("route") << Call{Op::route, QStringLiteral("walk"), 4.8, 0, 0, QStringLiteral("x"), true, Points{{1, 2}}};
    }

    void failureKeepsWhatAPollBrought() {
        QFETCH(Call, call);
        // The refusal is kept back until releaseHeld(), which leaves time for a whole poll while
        // the request is still out.
        server->setDefault(pathOf(call), FakeHttpReply::held(FakeHttpReply::json(500, QJsonObject())));
        start(walking());
        // The poll runs once the request is out and waiting.
        connect(server, &FakeHttpServer::requestReceived, this, [&](const FakeHttpRequest &request) {
            // The signal comes for the poll's own requests too. Without this check each of them
            // would start another poll.
            if (request.path != pathOf(call))
                return;
            // Put off to the event loop, so the signal handler returns before another await begins
            // and the server can finish with this request first.
            QTimer::singleShot(0, this, [this] {
                await(client->refresh());
                // Let go only after the refresh has ended, which fixes the order: guess, poll,
                // refusal.
                server->releaseHeld();
            });
        });
        const std::optional<Ran> result = run(call);

        QVERIFY(result.has_value());
        QCOMPARE(result->ok, std::optional<bool>(false));
        // Both the outcome and the phone hold what the poll brought, neither the guess nor the
        // walking state from before it.
        QVERIFY2(same(result->status, daemonView()), qPrintable(describe({result->status})));
        QVERIFY2(same(client->devices()[0].roam, daemonView()), qPrintable(describe(history)));
        QVERIFY(client->lastError()->startsWith(QStringLiteral("roam ")));
    }

    // The farm took the request but answered with a state that says it did
    // not happen: the phone shows that answer, the farm's own view is read,
    // and the outcome and lastError say what the farm reports. Never a success.
    void answeredOtherwise_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<Roam>("before");
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<QString>("line");
        QTest::addColumn<History>("shown");

        const RoamStatus s = walking();
        const RoamStatus d = daemonView();
        // A restore should end in an inactive state. This one is active, and its mode and label
        // make up the "Pin · Still here" in the line.
        const RoamStatus still = state(QStringLiteral("pin"), 3, 4, QStringLiteral("Still here"));
        QTest::newRow("restore still active") << Call{Op::restore} << Roam(s) << QJsonValue(wrapped(still))
                                              << QStringLiteral("roam restore: the farm still reports Pin · Still here")
                                              << History{still, d};

        // Inactive, but with a latitude, so it can be told from a default state in the history.
        // Being inactive, it is worded as "Real GPS" in the line.
        const RoamStatus placed = with(RoamStatus{}, [](RoamStatus &e) { e.lat = 40.2; });
        const RoamStatus pinGuess = with(state(QStringLiteral("pin"), 40.1, -73.9, QStringLiteral("Pinned")), [](RoamStatus &e) {
            e.jitter = true;
            e.progress = 1.0;
        });
        // Three steps: the guess, the answer that contradicts it, and the poll. The answer is
        // shown even though the operation counts as failed.
        QTest::newRow("pin answered inactive")
            << Call{Op::pin, QStringLiteral("auto"), 40.1, -73.9, 0, QStringLiteral("Pinned"), true} << Roam(s)
            << QJsonValue(wire(placed)) << QStringLiteral("roam pin: the farm reports Real GPS")
            << History{pinGuess, placed, d};
        const Points points{{40.7233, -74.003}, {40.7268, -73.9982}};
        QTest::newRow("route answered inactive")
            << Call{Op::route, QStringLiteral("walk"), 4.8, 0, 0, QStringLiteral("SoHo · NYC"), false, points} << Roam(s)
            << QJsonValue(wrapped(placed)) << QStringLiteral("roam route: the farm reports Real GPS")
            << History{routeGuess(QStringLiteral("walk"), 4.8, QStringLiteral("SoHo · NYC"), 40.7233, -74.003), placed, d};
        // The history begins with the answer, since home shows no guess.
        QTest::newRow("home answered inactive") << Call{Op::home, {}, 1, 2, 0, QStringLiteral("Home")} << Roam(s)
                                                << QJsonValue(wire(placed))
                                                << QStringLiteral("roam home: the farm reports Real GPS")
                                                << History{placed, d};
        const RoamStatus pausedS = with(s, [](RoamStatus &e) { e.paused = true; });
        // The answer is the state from before the request, still active but not paused. The phone
        // goes from the paused guess back to it.
        QTest::newRow("pause answered moving") << Call{Op::control, QStringLiteral("pause")} << Roam(s)
                                               << QJsonValue(wire(s))
                                               << QStringLiteral("roam control: the farm reports the phone not paused")
                                               << History{pausedS, s, d};
        // The reverse case: the phone starts paused, the guess shows it moving, and the answer
        // shows it paused again.
        QTest::newRow("resume answered paused") << Call{Op::control, QStringLiteral("resume")} << Roam(pausedS)
                                                << QJsonValue(wrapped(pausedS))
                                                << QStringLiteral("roam control: the farm reports the phone still paused")
                                                << History{s, pausedS, d};
        // An inactive answer is also not paused, yet the line says "Real GPS": that the phone does
        // not roam at all comes before the question of the pause.
        QTest::newRow("pause answered inactive") << Call{Op::control, QStringLiteral("pause")} << Roam(s)
                                                 << QJsonValue(wire(placed))
                                                 << QStringLiteral("roam control: the farm reports Real GPS")
                                                 << History{pausedS, placed, d};
    }

    void answeredOtherwise() {
        QFETCH(Call, call);
        QFETCH(Roam, before);
        QFETCH(QJsonValue, reply);
        QFETCH(QString, line);
        QFETCH(History, shown);

        server->setDefault(pathOf(call), FakeHttpReply::json(200, reply));
        start(before);
        const Ran result = run(call);

        QVERIFY2(same(history, shown), qPrintable(describe(history)));
        QCOMPARE(result.ok, std::optional<bool>(false));
        // The outcome and lastError() carry the same line, so a view that holds only the outcome
        // can still show it.
        QCOMPARE(result.failure, std::optional<QString>(line));
        QCOMPARE(client->lastError(), std::optional<QString>(line));
        // The farm did take the request here, so its list is read once, unlike after the failures
        // above, where it is not read.
        QCOMPARE(server->count(QStringLiteral("/devices")), 1);
    }

    // Two requests for one phone out at once while the farm's list cannot be
    // read (no poll puts the daemon's view in place): whatever order their
    // answers come in, the phone never shows an older one's state over a
    // newer one's guess or answer.
    void newerRequestWins_data() {
        QTest::addColumn<Call>("older");
        QTest::addColumn<QJsonValue>("olderReply"); // null: refused
        QTest::addColumn<Call>("newer");
        QTest::addColumn<QJsonValue>("newerReply");
        QTest::addColumn<bool>("olderLast"); // the older one's answer comes last
        QTest::addColumn<Roam>("between");   // shown once the first answer is in
        QTest::addColumn<Roam>("after");

        // Both pins go to the same path, so they need different labels: the server tells the
        // requests apart by them.
        const Call pinA{Op::pin, QStringLiteral("auto"), 40.1, -73.9, 0, QStringLiteral("A"), true};
        const Call pinB{Op::pin, QStringLiteral("auto"), 41.1, -72.9, 0, QStringLiteral("B"), true};
        const RoamStatus a = state(QStringLiteral("pin"), 40.1, -73.9, QStringLiteral("A"));
        const RoamStatus b = state(QStringLiteral("pin"), 41.1, -72.9, QStringLiteral("B"));
        // The guess has jitter on and full progress while the answer b has neither, so the test
        // can tell "still guessing" from "answered".
        const RoamStatus guessB = with(b, [](RoamStatus &e) {
            e.jitter = true;
            e.progress = 1.0;
        });
        // A default QJsonValue is null, which replyOf() turns into an HTTP 500.
        const QJsonValue refused;
        // B's answer is in before A's. When A's comes late it belongs to an older request and must
        // change nothing.
        QTest::newRow("newer pin answered first") << pinA << QJsonValue(wire(a)) << pinB << QJsonValue(wire(b)) << true
                                                  << Roam(b) << Roam(b);
        // A's answer comes while B is still out. The phone goes on showing B's guess and then B's
        // answer; it never goes back to A.
        QTest::newRow("older pin answered first") << pinA << QJsonValue(wire(a)) << pinB << QJsonValue(wire(b)) << false
                                                  << Roam(guessB) << Roam(b);
        // The farm's last word is the older pin: a refusal goes back to it.
        QTest::newRow("older pin taken, newer refused") << pinA << QJsonValue(wire(a)) << pinB << refused << false
                                                        << Roam(guessB) << Roam(a);
        // The older request fails last. Its refusal may not take the phone back to the walking
        // state, because the newer pin has been accepted by then.
        QTest::newRow("newer pin taken, older refused") << pinA << refused << pinB << QJsonValue(wire(b)) << true
                                                        << Roam(b) << Roam(b);
        const RoamStatus old = state(QStringLiteral("walk"), 5, 6, QStringLiteral("Old"));
        QTest::newRow("a status read answered after a pin") << Call{Op::fetch} << QJsonValue(wire(old)) << pinB
                                                            << QJsonValue(wire(b)) << true << Roam(b) << Roam(b);
        // The farm may have read the phone before it took the pin: the pin's answer is the newer word.
        QTest::newRow("a status read begun while a pin is out, the pin taken first")
            << pinB << QJsonValue(wire(b)) << Call{Op::fetch} << QJsonValue(wire(old)) << false << Roam(b) << Roam(b);
        // A refused pin changed nothing at the farm: what the read found stands.
        QTest::newRow("a status read begun while a pin is out, the pin refused first")
            << pinB << refused << Call{Op::fetch} << QJsonValue(wire(old)) << false << Roam(walking()) << Roam(old);
        // The late "off" belongs to the older restore; shown, it would make a pinned phone look as
        // if it were not roaming.
        QTest::newRow("a restore answered after a newer pin")
            << Call{Op::restore} << QJsonValue(QJsonObject{{QStringLiteral("mode"), QStringLiteral("off")}}) << pinB
            << QJsonValue(wire(b)) << true << Roam(b) << Roam(b);
        const RoamStatus steered = with(state(QStringLiteral("joystick"), 7, 8, QStringLiteral("Steered")),
                                        [](RoamStatus &e) { e.speedKmh = 10; });
        // The joystick obeys the same order: its late answer does not replace the newer pin.
        QTest::newRow("a stick answered after a newer pin") << Call{Op::joystick, {}, 45, 10} << QJsonValue(wire(steered))
                                                            << pinB << QJsonValue(wire(b)) << true << Roam(b) << Roam(b);
    }

    void newerRequestWins() {
        QFETCH(Call, older);
        QFETCH(QJsonValue, olderReply);
        QFETCH(Call, newer);
        QFETCH(QJsonValue, newerReply);
        QFETCH(bool, olderLast);
        QFETCH(Roam, between);
        QFETCH(Roam, after);

        // Without this the poll after an accepted request would bring daemonView() and cover the
        // state the test wants to see.
        server->setDefault(QStringLiteral("/devices"), FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("down")}}));
        auto is = [](const Call &call, const FakeHttpRequest &request) {
            // A status read has no body and the joystick's has no label, so both give an empty
            // text here, which equals the empty label of their Call.
            const QString label = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("label")).toString();
            return request.path == pathOf(call) && label == call.label;
        };
        auto replyOf = [](const QJsonValue &value, bool held) {
            const FakeHttpReply reply = value.isNull()
                                            ? FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}})
                                            : FakeHttpReply::json(200, value);
            return held ? FakeHttpReply::held(reply) : reply;
        };
        // Exactly one of the two replies is held, the one that has to come last. Any other request
        // gets nullopt and falls back to the defaults, such as the failing list.
        server->setHandler([&](const FakeHttpRequest &request) -> std::optional<FakeHttpReply> {
            if (is(older, request))
                return replyOf(olderReply, olderLast);
            if (is(newer, request))
                return replyOf(newerReply, !olderLast);
            return std::nullopt;
        });
        start(walking());

        // Both start here without a turn of the event loop between them, so the older request is
        // out first and neither answer can be handled before the newer one has begun.
        QCoro::Task<void> first = launch(older);
        QCoro::Task<void> second = launch(newer);
        // Waits for the request whose reply is not held. Waiting for the other one first would
        // never end, as its reply is let go only further down.
        await(olderLast ? std::move(second) : std::move(first));
        QVERIFY2(same(client->devices()[0].roam, between), qPrintable(describe({client->devices()[0].roam})));

        // The held request may not have reached the server yet. Letting go too early would release
        // nothing, and the await below would hang.
        QTRY_COMPARE_WITH_TIMEOUT(server->heldCount(), 1, kPatienceMs);
        server->releaseHeld();
        await(olderLast ? std::move(first) : std::move(second));
        QVERIFY2(same(client->devices()[0].roam, after), qPrintable(describe(history)));
    }

    // A read begun once the pin's answer was in is the farm's newest word.
    void statusReadAfterAnAnswerShows() {
        const QString pinPath = devicePath + QStringLiteral("/pin");
        const RoamStatus pinned = state(QStringLiteral("pin"), 40.1, -73.9, QStringLiteral("A"));
        const RoamStatus moved = state(QStringLiteral("walk"), 5, 6, QStringLiteral("Moved on"));
        server->setDefault(pinPath, FakeHttpReply::json(200, wire(pinned)));
        server->setDefault(devicePath, FakeHttpReply::json(200, wire(moved)));
        // The pin's poll brings the daemon's view in between, so the state checked at the end can
        // only come from the read.
        start(walking());

        QVERIFY(run(Call{Op::pin, QStringLiteral("auto"), 40.1, -73.9, 0, QStringLiteral("A"), true}).ok.value_or(false));
        // Sent after the pin has ended, so its answer counts. The same read begun while the pin
        // was still out is dropped in newerRequestWins() once the pin is taken.
        run(Call{Op::fetch});
        QVERIFY2(same(client->devices()[0].roam, moved), qPrintable(describe(history)));
    }

    // Two pins out at once, both refused, in either order of their answers:
    // the phone goes back to what it showed before the first, never to the
    // other pin's guess, and while one is still out its guess stays shown.
    void overlappingRefusals_data() {
        QTest::addColumn<QString>("heldLabel"); // the pin whose refusal comes last
        QTest::addColumn<Roam>("afterFirstRefusal");

        // B's guess, made from the request alone: the server refuses both pins, so no answer ever
        // brings a state.
        const RoamStatus pinB = with(state(QStringLiteral("pin"), 41.1, -72.9, QStringLiteral("B")), [](RoamStatus &e) {
            e.jitter = true;
            e.progress = 1.0;
        });
        // A's refusal comes while B is still out, and B's guess is the newer one, so it stays on
        // the phone.
        QTest::newRow("older refused first") << QStringLiteral("B") << Roam(pinB);
        // B is refused first. The phone goes back to walking, the state from before both pins, and
        // not to A's guess, which B's had covered.
        QTest::newRow("newer refused first") << QStringLiteral("A") << Roam(walking());
    }

    void overlappingRefusals() {
        QFETCH(QString, heldLabel);
        QFETCH(Roam, afterFirstRefusal);
        const QString pinPath = devicePath + QStringLiteral("/pin");
        server->setHandler([&](const FakeHttpRequest &request) -> std::optional<FakeHttpReply> {
            if (request.path != pinPath)
                return std::nullopt;
            const FakeHttpReply refused = FakeHttpReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("busy")}});
            const QString label = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("label")).toString();
            // The labels decide which pin waits; both get the same refusal in the end, so only the
            // order differs between the rows.
            return label == heldLabel ? FakeHttpReply::held(refused) : refused;
        });
        start(walking());

        // Both tasks begin at once, A before B, so B's guess is made while A's is being shown.
        // That is the overlap this test is about.
        QCoro::Task<RoamOutcome> a = client->sendRoamPin(key, 40.1, -73.9, QStringLiteral("A"), true, QStringLiteral("auto"));
        QCoro::Task<RoamOutcome> b = client->sendRoamPin(key, 41.1, -72.9, QStringLiteral("B"), true, QStringLiteral("auto"));
        const bool aHeld = heldLabel == QLatin1String("A");
        // The pin that is not held has to be awaited first, since the other cannot end before
        // releaseHeld().
        const RoamOutcome first = await(aHeld ? std::move(b) : std::move(a));
        QVERIFY(!first.ok);
        QVERIFY2(same(client->devices()[0].roam, afterFirstRefusal), qPrintable(describe({client->devices()[0].roam})));

        // Makes sure that the held refusal is really waiting at the server before it is let go.
        QTRY_COMPARE_WITH_TIMEOUT(server->heldCount(), 1, kPatienceMs);
        server->releaseHeld();
        const RoamOutcome last = await(aHeld ? std::move(a) : std::move(b));
        QVERIFY(!last.ok);
        QVERIFY2(same(client->devices()[0].roam, walking()), qPrintable(describe(history)));
        // The last outcome hands back the walking state too, so a caller that uses it does not
        // bring a guess back.
        QVERIFY2(same(last.status, walking()), qPrintable(describe({last.status})));
        // No list was read, so the walking state was kept by the client itself and not fetched
        // again.
        QCOMPARE(server->count(QStringLiteral("/devices")), 0);
    }

    void applyRoamLocalWritesFirstMatchOnly() {
        const RoamStatus s = walking();
        // Two phones share the key "x" on purpose, to show that only the first of them is written.
        client->setDevices({phone(QStringLiteral("x"), 1, std::nullopt), phone(QStringLiteral("x"), 2, std::nullopt),
                            phone(QStringLiteral("y"), 3, s)});
        // Made after setDevices(), so that change is not counted and the numbers below are those
        // of applyRoamLocal() alone.
        QSignalSpy changed(client, &FarmClient::devicesChanged);

        // An unknown key changes nothing and must stay silent, because every devicesChanged makes
        // its listeners look at the list again.
        client->applyRoamLocal(QStringLiteral("nobody"), s);
        QCOMPARE(changed.size(), 0);

        client->applyRoamLocal(QStringLiteral("x"), s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(client->devices()[0].roam, Roam(s));
        QCOMPARE(client->devices()[1].roam, Roam());

        // None is a value like any other here: it takes the phone's state away and is announced
        // like a new one.
        client->applyRoamLocal(QStringLiteral("y"), std::nullopt);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(client->devices()[2].roam, Roam());
    }
};

// Timers, signals and the fake server need an event loop, but no window is opened, so the tests
// run without a display.
QTEST_GUILESS_MAIN(FarmRoamTest)
#include "FarmRoamTest.moc"
