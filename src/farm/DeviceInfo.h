#pragma once

#include "core/Result.h"
#include "farm/RoamStatus.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// One phone of the farm as the daemon reports it. Equality covers every
// field, roam included: the client relies on it to keep a steady fleet quiet.
struct DeviceInfo {
    QString key;
    QString name;
    qint64 index = 0;
    QString model;
    QString udid;
    QString status;
    std::optional<bool> connected; // absent counts as attached
    qint64 consecutiveFailures = 0;
    qint64 sessionCount = 0;
    // Loopback ports of the phone's Appium server, WebDriverAgent and screen
    // stream; 0 when the farm gave a number no port has (see isPort()).
    qint64 appiumPort = 0;
    qint64 wdaPort = 0;
    qint64 mjpegPort = 0;
    std::optional<QString> medicOutcome;
    std::optional<QString> medicRung;
    std::optional<QString> medicMessage;
    std::optional<QString> platform; // "android"; anything else is an iPhone
    std::optional<QString> stream;
    std::optional<RoamStatus> roam;

    const QString &id() const { return key; }

    // Whether `port` names a TCP port. Read from the farm, a number outside
    // 1–65535 would be cut to one that does (70000 and -5 both reached port
    // 80), so the phone is read with that port absent (0) and keeps the rest.
    static bool isPort(qint64 port) { return port >= 1 && port <= 65535; }
    // A port as the operator reads it: its number, or "—" when absent.
    static QString portText(qint64 port);

    bool operator==(const DeviceInfo &) const = default;

    static Result<DeviceInfo> read(const QJsonValue &value);
};

} // namespace tovrel
