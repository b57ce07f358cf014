/*
 * Parses one line of log text into a LogLine, filling in defaults for some absent keys and leaving
 * the other optional fields unset.
 */
#include "LogLine.h"

#include "core/Json.h"

namespace tovrel {

std::optional<LogLine> LogLine::parse(const QString &text) {
    const Result<QJsonValue> value = json::parse(text.toUtf8());
    if (!value || !value->isObject())
        return std::nullopt;
    json::Reader r(*value, json::Keys::Exact);
    LogLine line;
    // An absent "ts" becomes 0, so a line without a time still parses.
    line.ts = r.optNumber(QStringLiteral("ts")).value_or(0);
    line.device = r.optString(QStringLiteral("device")).value_or(QStringLiteral("?"));
    line.level = r.optString(QStringLiteral("level")).value_or(QStringLiteral("info"));
    line.event = r.optString(QStringLiteral("event")).value_or(QString());
    line.job = r.optInteger(QStringLiteral("job"));
    line.step = r.optInteger(QStringLiteral("step"));
    line.tool = r.optString(QStringLiteral("tool"));
    line.cost = r.optNumber(QStringLiteral("cost"));
    line.tokens = r.optInteger(QStringLiteral("tokens"));
    line.reason = r.optString(QStringLiteral("reason"));
    line.runId = r.optString(QStringLiteral("run_id"));
    // The defaults cover absent keys only: a "job" sent as text drops the whole line.
    if (!r.ok())
        return std::nullopt;
    line.id = QUuid::createUuid();
    line.raw = text;
    return line;
}

} // namespace tovrel
