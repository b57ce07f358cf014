#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The lenient field reads of the farm's JSON answers, where a value of the
// wrong kind counts as missing rather than failing the answer.
namespace tovrel::JsonText {

// The string under `key`, else empty text.
inline QString textOr(const QJsonObject &object, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The non-empty string under `key`, else none.
inline std::optional<QString> required(const QJsonObject &object, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace tovrel::JsonText
