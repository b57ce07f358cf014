#pragma once

#include "Result.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace tovrel::json {

// Sets one top-level member of the JSON object written in `text` and leaves
// every other byte as it was: QJsonDocument would rewrite the other members'
// numbers (1.0 as 1, integers past 2^53 rounded), and files shared with other
// programs must keep them exactly. A member already there gets the new value
// in place (each occurrence, should the key repeat); a new one goes before
// the first member whose key sorts after it, or last, written in the style of
// its neighbours. Text that is not a JSON object fails.
Result<QByteArray> setMember(const QByteArray &text, const QString &key, const QJsonValue &value);

// A JSON value written compactly as Qt writes it.
QByteArray valueText(const QJsonValue &value);

} // namespace tovrel::json
