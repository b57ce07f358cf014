/*
 * Turns the JSON a doctor run printed into a list of check items and picks out those that did not
 * pass. The outer document is judged strictly, and a wrong shape yields no report at all; inside
 * the array a malformed entry is skipped and the rest are kept.
 */
#include "FarmDoctorReport.h"

#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tovrel {

namespace {

using JsonText::textOr;

std::optional<FarmDoctorReport::Item> readItem(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> name = JsonText::required(object, "name");
    // A missing "ok" or one given as text fails isBool() and drops the item; toBool() alone would
    // read both as false, a failed check.
    const QJsonValue ok = object.value(QLatin1String("ok"));
    if (!name || !ok.isBool())
        return std::nullopt;
    return FarmDoctorReport::Item{*name, ok.toBool(), textOr(object, "version"), textOr(object, "fix"),
                                  textOr(object, "state"), textOr(object, "detail")};
}

} // namespace

QList<FarmDoctorReport::Item> FarmDoctorReport::failures() const {
    QList<Item> out;
    for (const Item &item : items)
        if (!item.ok)
            out.append(item);
    return out;
}

std::optional<FarmDoctorReport> FarmDoctorReport::parse(const QByteArray &data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    // "{}" is a doctor that said nothing, not a machine without checks.
    if (root.isEmpty() || root.contains(QLatin1String("error")))
        return std::nullopt;
    const QJsonValue items = root.value(QLatin1String("items"));
    if (!items.isArray())
        return std::nullopt;
    // An empty array, or one whose entries are all skipped, still gives a report, so failures()
    // can be empty without any check having passed.
    FarmDoctorReport report;
    for (const QJsonValue &value : items.toArray())
        if (std::optional<Item> item = readItem(value))
            report.items.append(std::move(*item));
    return report;
}

} // namespace tovrel
