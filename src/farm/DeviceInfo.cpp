#include "DeviceInfo.h"

#include "core/Json.h"

namespace tovrel {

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
    d.appiumPort = r.integer(QStringLiteral("appiumPort"));
    d.wdaPort = r.integer(QStringLiteral("wdaPort"));
    d.mjpegPort = r.integer(QStringLiteral("mjpegPort"));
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
