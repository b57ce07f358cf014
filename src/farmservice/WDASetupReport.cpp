/*
 * Turns the control script's JSON output into a WDASetupReport, or into nothing when it is not a
 * usable object. parse() first judges the document as a whole, then reads each part by itself, so
 * a missing or malformed part stays at its default without losing the others. The readers share
 * one rule: an entry without its required() strings is dropped, while textOr() fills in the
 * optional ones.
 */
#include "WDASetupReport.h"

#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tovrel {

namespace {

using JsonText::required;
using JsonText::textOr;

std::optional<WDASetupReport::HostCheck> readHost(const QJsonObject &o) {
    const std::optional<QString> check = required(o, "check"), state = required(o, "state");
    if (!check || !state)
        return std::nullopt;
    const QJsonValue hard = o.value(QLatin1String("hard"));
    // Only a JSON true makes a check hard; 1 or "true" reads as false.
    return WDASetupReport::HostCheck{*check, hard.isBool() && hard.toBool(), *state, textOr(o, "message")};
}

std::optional<WDASetupReport::DeviceResult> readDevice(const QJsonObject &o) {
    const std::optional<QString> udid = required(o, "udid"), outcome = required(o, "outcome");
    if (!udid || !outcome)
        return std::nullopt;
    return WDASetupReport::DeviceResult{*udid, textOr(o, "name"), textOr(o, "rung"), *outcome, textOr(o, "message")};
}

template <typename T>
QList<T> readList(const QJsonValue &value, std::optional<T> (*read)(const QJsonObject &)) {
    QList<T> out;
    if (!value.isArray())
        return out;
    // Keeps the array's order, which matters to callers that take the first match or the first
    // device. An array of one good object, a number and an object without its required strings
    // gives one item.
    for (const QJsonValue &element : value.toArray())
        if (element.isObject())
            if (std::optional<T> item = read(element.toObject()))
                out.append(std::move(*item));
    return out;
}

} // namespace

std::optional<WDASetupReport> WDASetupReport::parse(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    // The key alone turns the answer down, even when its value is null.
    if (root.contains(QLatin1String("error")))
        return std::nullopt;

    WDASetupReport report;
    report.host = readList<HostCheck>(root.value(QLatin1String("host")), &readHost);
    report.devices = readList<DeviceResult>(root.value(QLatin1String("devices")), &readDevice);
    if (const QJsonValue source = root.value(QLatin1String("wda_source")); source.isObject()) {
        const QJsonObject o = source.toObject();
        if (const std::optional<QString> state = required(o, "state"))
            report.source = SourceResult{*state, textOr(o, "path"), textOr(o, "message")};
    }
    if (const QJsonValue build = root.value(QLatin1String("build")); build.isObject()) {
        const QJsonObject o = build.toObject();
        if (const std::optional<QString> outcome = required(o, "outcome"))
            report.build = BuildResult{*outcome, textOr(o, "message"), textOr(o, "team")};
    }
    report.team = textOr(root, "team");
    report.aborted = textOr(root, "aborted");
    return report;
}

} // namespace tovrel
