#include "DeviceInfo.h"

#include "core/Json.h"

namespace tovrel {

namespace {

// A required port: a missing or mistyped one fails the phone as any required
// field does; a whole number that names no port is read as absent, as a
// phone with no usable stream or control is still one of the fleet, and one
// such number must not make every other phone of the list unreadable.
qint64 readPort(json::Reader &r, const QString &field) {
    const qint64 value = r.integer(field);
    return DeviceInfo::isPort(value) ? value : 0;
}

} // namespace

QString DeviceInfo::portText(qint64 port) {
    return isPort(port) ? QString::number(port) : QStringLiteral("\u2014");
}

Result<DeviceInfo> DeviceInfo::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("device"));
    DeviceInfo d;
    d.key = r.string(QStringLiteral("key"));
    d.name = r.string(QStringLiteral("name"));
    d.index = r.integer(QStringLiteral("index"));
    d.model = r.string(QStringLiteral("model"));
    d.udid = r.string(QStringLiteral("udid"));
    d.status = r.string(QStringLiteral("status"));
    d.connected = r.optBoolean(QStringLiteral("connected"));
    d.consecutiveFailures = r.integer(QStringLiteral("consecutiveFailures"));
    d.sessionCount = r.integer(QStringLiteral("sessionCount"));
    d.appiumPort = readPort(r, QStringLiteral("appiumPort"));
    d.wdaPort = readPort(r, QStringLiteral("wdaPort"));
    d.mjpegPort = readPort(r, QStringLiteral("mjpegPort"));
    d.medicOutcome = r.optString(QStringLiteral("medicOutcome"));
    d.medicRung = r.optString(QStringLiteral("medicRung"));
    d.medicMessage = r.optString(QStringLiteral("medicMessage"));
    d.platform = r.optString(QStringLiteral("platform"));
    d.stream = r.optString(QStringLiteral("stream"));
    d.roam = r.optRecord<RoamStatus>(QStringLiteral("roam"), &RoamStatus::read);
    if (!r.ok())
        return r.failure();
    return d;
}

} // namespace tovrel
