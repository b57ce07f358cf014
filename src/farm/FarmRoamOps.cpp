// The roam requests of FarmClient and the one local write of a phone's roam state.

#include "FarmClient.h"

#include "core/ShownText.h"
#include "farm/OkResponse.h"
#include "farm/RoamExpected.h"
#include "farm/RoamSupersede.h"
#include "platform/GeoPoint.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

#include <cmath>
#include <numbers>

namespace tovrel {

namespace {

// Where a phone without a position of its own is taken to stand.
constexpr double homeLat = 40.7233;
constexpr double homeLon = -74.003;

std::optional<RoamStatus> currentRoam(const FarmClient &client, const QString &key) {
    for (const DeviceInfo &d : client.devices()) {
        if (d.key == key)
            return d.roam;
    }
    return std::nullopt;
}

QString roamPath(const QString &key, const char *verb) {
    return QStringLiteral("devices/") + FarmClient::segment(key) + QStringLiteral("/roam") + QLatin1String(verb);
}

// An answer of {"ok": false} is a refusal even when it comes with HTTP 200.
std::optional<Error> refusal(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    if (object.value(QStringLiteral("ok")) != QJsonValue(false))
        return std::nullopt;
    for (const QString &key : {QStringLiteral("error"), QStringLiteral("message")}) {
        const QJsonValue why = object.value(key);
        if (why.isString() && !why.toString().trimmed().isEmpty())
            return Error(why.toString(), QStringLiteral("FarmAPI"));
    }
    return Error(QStringLiteral("The farm refused the request."), QStringLiteral("FarmAPI"));
}

template <typename T>
FarmClient::Read<T> unlessRefused() {
    return [](const QJsonValue &value) -> Result<T> {
        if (auto refused = refusal(value))
            return *refused;
        return T::read(value);
    };
}

// JSON has no NaN or infinity; such a number would go out as null.
bool finite(const QJsonValue &value) {
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        return std::all_of(items.begin(), items.end(), [](const QJsonValue &v) { return finite(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue &v) { return finite(v); });
    }
    return true;
}

std::optional<Error> unsendable(const QJsonObject &body) {
    if (finite(body))
        return std::nullopt;
    return Error(QStringLiteral("The request holds a number that cannot be sent."), QStringLiteral("FarmAPI"));
}

QString failure(const char *operation, const QString &reason) {
    return QStringLiteral("roam ") + QLatin1String(operation) + QStringLiteral(": ") + reason;
}

QString failure(const char *operation, const Error &error) {
    return failure(operation, error.message);
}

// Why a request the farm took did not do what it asked, when the state the
// farm answered with says so: a pin, route or home answered as inactive, a
// pause still moving, a resume still paused, a restore still simulated. The
// operator reads what the farm answered, never a success it did not report.
// Only what the answer says is weighed: a terse answer that leaves a field
// out says nothing against the request.
std::optional<QString> answeredOtherwise(const char *operation, const QJsonObject &body, const RoamStatus &answer) {
    const QLatin1String op(operation);
    // The farm's answer in the words of the phone's badge, set into the sentence.
    const QString reports = ShownText::inSentence(RoamFormat::badgeSummary(answer));
    if (op == QLatin1String("restore")) {
        if (!answer.active || answer.mode == QLatin1String("off"))
            return std::nullopt;
        return QStringLiteral("the farm still reports ") + reports;
    }
    if (!answer.active)
        return QStringLiteral("the farm reports ") + reports;
    if (op == QLatin1String("control")) {
        // A reverse turns the phone in ways its state need not show.
        const QString action = body.value(QStringLiteral("action")).toString();
        if (action == QLatin1String("pause") && !answer.paused)
            return QStringLiteral("the farm reports the phone not paused");
        if (action == QLatin1String("resume") && answer.paused)
            return QStringLiteral("the farm reports the phone still paused");
    }
    return std::nullopt;
}

// Control and joystick answers without a state of their own decode as real
// GPS; such an answer must not wipe the state the request implies.
bool carriesState(const RoamStatus &reply) {
    return reply.active || reply.lat.has_value();
}

// What a control action is expected to leave on screen.
RoamStatus expectedControl(const std::optional<RoamStatus> &before, const QString &action) {
    const bool pause = action == QLatin1String("pause");
    const bool resume = action == QLatin1String("resume");
    const bool reverse = action == QLatin1String("reverse");
    RoamStatus expected;
    if (before) {
        expected = *before;
        if (pause || resume)
            expected.paused = pause;
        if (reverse)
            expected.headingDeg = std::fmod(expected.headingDeg + 180.0, 360.0);
        return expected;
    }
    // A phone without a state is shown walking, so the action has something to act on.
    expected.mode = QStringLiteral("walk");
    expected.active = true;
    expected.paused = pause;
    expected.speedKmh = 4.8;
    expected.headingDeg = reverse ? 180 : 0;
    expected.jitter = true;
    expected.progress = 0.5;
    expected.remainingM = 240;
    expected.etaS = 180;
    return expected;
}

// Where one stick tick takes the phone.
RoamStatus expectedJoystick(const std::optional<RoamStatus> &current, double headingDeg, double speedKmh) {
    RoamStatus expected;
    expected.mode = speedKmh > 0.05 ? QStringLiteral("joystick") : (current ? current->mode : QStringLiteral("pin"));
    expected.active = true;
    expected.paused = false;
    // No latitude correction on the longitude step, as the daemon does. A
    // place off the world is none: the step starts from the default place.
    const double step = speedKmh / 3600.0 * 0.004;
    const double theta = headingDeg * std::numbers::pi / 180.0;
    const GeoPoint from{current && current->lat ? *current->lat : homeLat, current && current->lon ? *current->lon : homeLon};
    const GeoPoint base = from.isOnEarth() ? from : GeoPoint{homeLat, homeLon};
    expected.lat = base.lat + step * std::cos(theta);
    expected.lon = base.lon + step * std::sin(theta);
    expected.label = current && !current->label.isEmpty() ? current->label : QStringLiteral("Manual Vector");
    expected.speedKmh = speedKmh;
    expected.headingDeg = headingDeg;
    expected.jitter = current ? current->jitter : true;
    expected.gcj02 = current ? current->gcj02 : QStringLiteral("auto");
    expected.progress = current ? current->progress : 0;
    expected.remainingM = current ? current->remainingM : 0;
    expected.etaS = current ? current->etaS : 0;
    return expected;
}

QJsonObject controlBody(const QString &action) {
    return QJsonObject{{QStringLiteral("action"), action}};
}

QJsonObject joystickBody(double headingDeg, double speedKmh) {
    return QJsonObject{{QStringLiteral("heading_deg"), headingDeg}, {QStringLiteral("speed_kmh"), speedKmh}};
}

QJsonObject scatterBody(double lat, double lon, double radiusM, const QString &label) {
    return QJsonObject{{QStringLiteral("lat"), lat},
                       {QStringLiteral("lon"), lon},
                       {QStringLiteral("radius_m"), radiusM},
                       {QStringLiteral("label"), label}};
}

QJsonObject pinBody(double lat, double lon, const QString &label, bool jitter, const QString &gcj02) {
    return QJsonObject{{QStringLiteral("lat"), lat},
                       {QStringLiteral("lon"), lon},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("jitter"), jitter},
                       {QStringLiteral("gcj02"), gcj02}};
}

QJsonObject routeBody(const QList<RoamFormat::CoordinatePair> &waypoints, const QString &mode, double speedKmh,
                      const QString &label, bool jitter) {
    QJsonArray points;
    for (const RoamFormat::CoordinatePair &p : waypoints)
        points.append(QJsonArray{p.lat, p.lon});
    return QJsonObject{{QStringLiteral("waypoints"), points},
                       {QStringLiteral("mode"), mode},
                       {QStringLiteral("speed_kmh"), speedKmh},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("jitter"), jitter}};
}

QJsonObject homeBody(const QString &label, double lat, double lon) {
    // The daemon pins the phone at its new home as well.
    return QJsonObject{{QStringLiteral("label"), label},
                       {QStringLiteral("lat"), lat},
                       {QStringLiteral("lon"), lon},
                       {QStringLiteral("auto_pin"), true}};
}

// The daemon pins the phone at its new home.
RoamStatus expectedHome(const QString &label, double lat, double lon) {
    RoamStatus e = RoamExpected::pin(lat, lon, label, true, QStringLiteral("auto"));
    e.progress = 0;
    return e;
}

// Coroutine bodies stay free of QStringLiteral: g++ 12 cannot compile its
// lambda inside a coroutine.
QString fleetPath(const char *verb) {
    return QStringLiteral("roam/") + QLatin1String(verb);
}

} // namespace

void FarmClient::applyRoamLocal(const QString &key, std::optional<RoamStatus> status) {
    QList<DeviceInfo> devices = m_devices;
    for (DeviceInfo &d : devices) {
        if (d.key == key) {
            d.roam = std::move(status);
            setDevices(std::move(devices));
            return;
        }
    }
}

QCoro::Task<std::optional<RoamStatus>> FarmClient::fetchRoamStatus(QString key) {
    QPointer<FarmClient> self(this);
    const quint64 asOf = m_roamOrder.readBegins(key);
    Result<RoamStatus> reply = co_await get<RoamStatus>(roamPath(key, ""), unlessRefused<RoamStatus>());
    if (!self)
        co_return std::nullopt;
    if (!reply)
        co_return currentRoam(*this, key);
    // What was read may be older than a request sent or answered meanwhile:
    // then it is neither shown nor handed on, or the caller (the roam panel)
    // would take the phone's old place for its own and send it back there.
    if (!m_roamOrder.readMayShow(key, asOf))
        co_return std::nullopt;
    const RoamStatus status = *reply;
    applyRoamLocal(key, status);
    co_return status;
}

QCoro::Task<RoamOutcome> FarmClient::sendRoamState(QString key, QString path, QJsonObject body, RoamStatus expected,
                                                   bool showFirst, const char *operation) {
    QPointer<FarmClient> self(this);
    // Asked for, it overtakes a route of the phone still waiting for its directions.
    RoamSupersede::of(*this).start(key);
    const std::optional<RoamStatus> before = currentRoam(*this, key);
    if (auto e = unsendable(body)) {
        const QString line = failure(operation, *e);
        setLastError(line);
        RoamOutcome refused{false, before, line};
        co_return refused;
    }
    const quint64 order = m_roamOrder.send(key, before);
    // Shown at once when asked: the operator sees the click take effect.
    if (showFirst)
        applyRoamLocal(key, expected);

    Result<RoamStatus> reply = co_await post<RoamStatus>(std::move(path), body, unlessRefused<RoamStatus>());
    if (!self) {
        RoamOutcome gone{reply.ok(), std::nullopt, reply ? QString() : failure(operation, reply.error())};
        co_return gone;
    }
    if (!reply) {
        const QString line = failure(operation, reply.error());
        setLastError(line);
        // Only our own guess is taken back, and only while nothing newer
        // stands: a poll's state is the daemon's, a newer request's is newer.
        const std::optional<RoamOrder::PutBack> back = m_roamOrder.refuse(key, order);
        if (showFirst && back && currentRoam(*this, key) == expected)
            applyRoamLocal(key, back->state);
        RoamOutcome failed{false, currentRoam(*this, key), line};
        co_return failed;
    }
    const bool hasState = carriesState(*reply);
    const RoamStatus chosen = hasState ? *reply : expected;
    if (m_roamOrder.take(key, order, chosen))
        applyRoamLocal(key, chosen);
    const std::optional<QString> otherwise = hasState ? answeredOtherwise(operation, body, chosen) : std::nullopt;
    co_await refresh();
    if (otherwise) {
        const QString line = failure(operation, *otherwise);
        if (self)
            setLastError(line);
        RoamOutcome unlike{false, chosen, line, true};
        co_return unlike;
    }
    RoamOutcome done{true, chosen, {}};
    co_return done;
}

QCoro::Task<RoamOutcome> FarmClient::roamControl(QString key, QString action) {
    RoamStatus expected = expectedControl(currentRoam(*this, key), action);
    return sendRoamState(key, roamPath(key, "/control"), controlBody(action), std::move(expected), true, "control");
}

QCoro::Task<RoamOutcome> FarmClient::sendRoamPin(QString key, double lat, double lon, QString label, bool jitter,
                                                 QString gcj02) {
    RoamStatus expected = RoamExpected::pin(lat, lon, label, jitter, gcj02);
    return sendRoamState(key, roamPath(key, "/pin"), pinBody(lat, lon, label, jitter, gcj02), std::move(expected), true,
                         "pin");
}

QCoro::Task<RoamOutcome> FarmClient::sendRoamRoute(QString key, QList<RoamFormat::CoordinatePair> waypoints,
                                                   QString mode, double speedKmh, QString label, bool jitter) {
    RoamStatus expected = RoamExpected::route(waypoints, mode, speedKmh, label, jitter);
    return sendRoamState(key, roamPath(key, "/route"), routeBody(waypoints, mode, speedKmh, label, jitter),
                         std::move(expected), true, "route");
}

QCoro::Task<RoamOutcome> FarmClient::sendRoamHome(QString key, QString label, double lat, double lon) {
    // Not shown before the reply: a home that did not take must not look pinned.
    RoamStatus expected = expectedHome(label, lat, lon);
    return sendRoamState(key, roamPath(key, "/home"), homeBody(label, lat, lon), std::move(expected), false, "home");
}

QCoro::Task<std::optional<RoamStatus>> FarmClient::roamJoystick(QString key, double headingDeg, double speedKmh) {
    QPointer<FarmClient> self(this);
    RoamSupersede::of(*this).start(key);
    const std::optional<RoamStatus> current = currentRoam(*this, key);
    const QJsonObject body = joystickBody(headingDeg, speedKmh);
    if (auto e = unsendable(body)) {
        setLastError(failure("joystick", *e));
        co_return current;
    }
    const RoamStatus expected = expectedJoystick(current, headingDeg, speedKmh);
    const quint64 order = m_roamOrder.send(key, current);

    Result<RoamStatus> reply = co_await post<RoamStatus>(roamPath(key, "/joystick"), body, unlessRefused<RoamStatus>());
    if (!self)
        co_return current;
    if (!reply) {
        setLastError(failure("joystick", reply.error()));
        m_roamOrder.refuse(key, order); // nothing was shown, nothing to put back
        co_return currentRoam(*this, key);
    }
    const RoamStatus chosen = carriesState(*reply) ? *reply : expected;
    if (m_roamOrder.take(key, order, chosen))
        applyRoamLocal(key, chosen);
    co_return chosen;
}

QCoro::Task<bool> FarmClient::roamSnapAllHome() {
    const RoamOutcome outcome = co_await sendRoamSnapAllHome();
    co_return outcome.ok;
}

QCoro::Task<bool> FarmClient::roamScatter(double lat, double lon, double radiusM, QString label) {
    const RoamOutcome outcome = co_await sendRoamScatter(lat, lon, radiusM, std::move(label));
    co_return outcome.ok;
}

QCoro::Task<RoamOutcome> FarmClient::sendRoamSnapAllHome() {
    return sendFleetRoam("snap-home", std::nullopt);
}

QCoro::Task<RoamOutcome> FarmClient::sendRoamScatter(double lat, double lon, double radiusM, QString label) {
    return sendFleetRoam("scatter", scatterBody(lat, lon, radiusM, label));
}

QCoro::Task<RoamOutcome> FarmClient::sendFleetRoam(const char *operation, std::optional<QJsonObject> body) {
    QPointer<FarmClient> self(this);
    // It moves every phone: no route still waiting for its directions may walk one off.
    RoamSupersede::of(*this).startAll();
    if (body) {
        if (auto e = unsendable(*body)) {
            const QString line = failure(operation, *e);
            setLastError(line);
            RoamOutcome refused{false, std::nullopt, line};
            co_return refused;
        }
    }
    Result<OkResponse> reply = co_await post<OkResponse>(fleetPath(operation), body, unlessRefused<OkResponse>());
    const QString line = reply ? QString() : failure(operation, reply.error());
    if (!self) {
        RoamOutcome gone{reply.ok(), std::nullopt, line};
        co_return gone;
    }
    if (!reply) {
        setLastError(line);
        RoamOutcome failed{false, std::nullopt, line};
        co_return failed;
    }
    co_await refresh();
    RoamOutcome done{true, std::nullopt, {}};
    co_return done;
}

QCoro::Task<RoamOutcome> FarmClient::roamRestore(QString key) {
    QPointer<FarmClient> self(this);
    RoamSupersede::of(*this).start(key);
    const quint64 order = m_roamOrder.send(key, currentRoam(*this, key));
    Result<RoamStatus> reply =
        co_await post<RoamStatus>(roamPath(key, "/restore"), std::nullopt, unlessRefused<RoamStatus>());
    if (!self) {
        RoamOutcome gone{reply.ok(), std::nullopt, reply ? QString() : failure("restore", reply.error())};
        co_return gone;
    }
    if (!reply) {
        const QString line = failure("restore", reply.error());
        setLastError(line);
        m_roamOrder.refuse(key, order); // nothing was shown, nothing to put back
        RoamOutcome failed{false, currentRoam(*this, key), line};
        co_return failed;
    }
    const RoamStatus status = *reply;
    if (m_roamOrder.take(key, order, status))
        applyRoamLocal(key, status);
    const std::optional<QString> otherwise = answeredOtherwise("restore", {}, status);
    co_await refresh();
    if (otherwise) {
        const QString line = failure("restore", *otherwise);
        if (self)
            setLastError(line);
        RoamOutcome unlike{false, status, line, true};
        co_return unlike;
    }
    RoamOutcome done{true, status, {}};
    co_return done;
}

} // namespace tovrel
