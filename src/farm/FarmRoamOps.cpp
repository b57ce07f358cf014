// The roam requests of FarmClient and the one local write of a phone's roam state.

#include "FarmClient.h"

#include "farm/OkResponse.h"

#include <QJsonObject>

#include <cmath>
#include <initializer_list>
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
std::optional<Error> unsendable(std::initializer_list<double> numbers) {
    for (const double n : numbers) {
        if (!std::isfinite(n))
            return Error(QStringLiteral("The request holds a number that cannot be sent."), QStringLiteral("FarmAPI"));
    }
    return std::nullopt;
}

QString failure(const char *operation, const Error &error) {
    return QStringLiteral("roam ") + QLatin1String(operation) + QStringLiteral(": ") + error.message;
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
    // No latitude correction on the longitude step, as the daemon does.
    const double step = speedKmh / 3600.0 * 0.004;
    const double theta = headingDeg * std::numbers::pi / 180.0;
    expected.lat = (current && current->lat ? *current->lat : homeLat) + step * std::cos(theta);
    expected.lon = (current && current->lon ? *current->lon : homeLon) + step * std::sin(theta);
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
    Result<RoamStatus> reply = co_await get<RoamStatus>(roamPath(key, ""), unlessRefused<RoamStatus>());
    if (!self)
        co_return std::nullopt;
    if (!reply)
        co_return currentRoam(*this, key);
    const RoamStatus status = *reply;
    applyRoamLocal(key, status);
    co_return status;
}

QCoro::Task<std::optional<RoamStatus>> FarmClient::roamControl(QString key, QString action) {
    QPointer<FarmClient> self(this);
    const std::optional<RoamStatus> before = currentRoam(*this, key);
    const RoamStatus expected = expectedControl(before, action);
    // Shown at once: the operator sees the button take effect.
    applyRoamLocal(key, expected);

    Result<RoamStatus> reply =
        co_await post<RoamStatus>(roamPath(key, "/control"), controlBody(action), unlessRefused<RoamStatus>());
    if (!self)
        co_return expected;
    if (!reply) {
        setLastError(failure("control", reply.error()));
        // Only our own guess is taken back; a poll's state is the daemon's.
        if (currentRoam(*this, key) == expected)
            applyRoamLocal(key, before);
        co_return currentRoam(*this, key);
    }
    const RoamStatus chosen = carriesState(*reply) ? *reply : expected;
    applyRoamLocal(key, chosen);
    co_await refresh();
    co_return chosen;
}

QCoro::Task<std::optional<RoamStatus>> FarmClient::roamJoystick(QString key, double headingDeg, double speedKmh) {
    QPointer<FarmClient> self(this);
    const std::optional<RoamStatus> current = currentRoam(*this, key);
    if (auto e = unsendable({headingDeg, speedKmh})) {
        setLastError(failure("joystick", *e));
        co_return current;
    }
    const RoamStatus expected = expectedJoystick(current, headingDeg, speedKmh);

    Result<RoamStatus> reply = co_await post<RoamStatus>(roamPath(key, "/joystick"), joystickBody(headingDeg, speedKmh),
                                                         unlessRefused<RoamStatus>());
    if (!self)
        co_return current;
    if (!reply) {
        setLastError(failure("joystick", reply.error()));
        co_return currentRoam(*this, key);
    }
    const RoamStatus chosen = carriesState(*reply) ? *reply : expected;
    applyRoamLocal(key, chosen);
    co_return chosen;
}

QCoro::Task<void> FarmClient::roamSnapAllHome() {
    QPointer<FarmClient> self(this);
    Result<OkResponse> reply =
        co_await post<OkResponse>(fleetPath("snap-home"), std::nullopt, unlessRefused<OkResponse>());
    if (!self)
        co_return;
    if (!reply) {
        setLastError(failure("snap-home", reply.error()));
        co_return;
    }
    co_await refresh();
}

QCoro::Task<void> FarmClient::roamScatter(double lat, double lon, double radiusM, QString label) {
    QPointer<FarmClient> self(this);
    if (auto e = unsendable({lat, lon, radiusM})) {
        setLastError(failure("scatter", *e));
        co_return;
    }
    Result<OkResponse> reply = co_await post<OkResponse>(fleetPath("scatter"), scatterBody(lat, lon, radiusM, label),
                                                         unlessRefused<OkResponse>());
    if (!self)
        co_return;
    if (!reply) {
        setLastError(failure("scatter", reply.error()));
        co_return;
    }
    co_await refresh();
}

QCoro::Task<std::optional<RoamStatus>> FarmClient::roamRestore(QString key) {
    QPointer<FarmClient> self(this);
    Result<RoamStatus> reply =
        co_await post<RoamStatus>(roamPath(key, "/restore"), std::nullopt, unlessRefused<RoamStatus>());
    if (!self)
        co_return std::nullopt;
    if (!reply) {
        setLastError(failure("restore", reply.error()));
        co_return currentRoam(*this, key);
    }
    const RoamStatus status = *reply;
    applyRoamLocal(key, status);
    co_await refresh();
    co_return status;
}

} // namespace tovrel
