#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

// Editing one member of a JSON object file that others also write, without
// rewriting the rest: QJsonDocument would turn 1.0 into 1 and cut integers
// past 2^53, so every other member keeps its value's text exactly.
namespace tovrel::json {

// The members of a text that is one JSON object, each with its value's text
// exactly as written, in file order; nothing when the text is anything else.
std::optional<QList<QPair<QString, QByteArray>>> memberTexts(const QByteArray &text);

// An object laid out as QJsonDocument::Indented lays one out (keys sorted,
// four spaces, final newline), each value given as its JSON text.
QByteArray indentedObject(const QMap<QString, QByteArray> &members);

} // namespace tovrel::json
