/*
 * Turns the farm's short JSON answers into records. Each read() takes its fields through one
 * json::Reader and asks r.ok() once, after the last field, so a bad field refuses the whole reply
 * instead of leaving a half-filled record. The functions work only on the value they are given, as
 * FarmClient::decodeAside() needs to run them on a worker.
 */
#include "DevmodeResponse.h"
#include "IdResponse.h"
#include "LogsResponse.h"
#include "Ok.h"
#include "OkResponse.h"

#include "core/Json.h"
#include "farm/AskedCount.h"

namespace tovrel {

Result<OkResponse> OkResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    OkResponse out;
    out.ok = r.boolean(QStringLiteral("ok"));
    // May be absent without failing the read; notDone() then supplies its own sentence.
    out.status = r.optString(QStringLiteral("status"));
    if (!r.ok())
        return r.failure();
    return out;
}

Result<DevmodeResponse> DevmodeResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    DevmodeResponse out;
    out.ok = r.boolean(QStringLiteral("ok"));
    out.message = r.optString(QStringLiteral("message"));
    if (!r.ok())
        return r.failure();
    return out;
}

Result<IdResponse> IdResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    IdResponse out;
    out.id = r.integer(QStringLiteral("id"));
    if (!r.ok())
        return r.failure();
    return out;
}

Result<LogsResponse> LogsResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    LogsResponse out;
    out.lines = r.stringList(QStringLiteral("lines"));
    if (!r.ok())
        return r.failure();
    return out;
}

// Cuts the list before read() sees it, so entries beyond the last `count` are not decoded.
Result<LogsResponse> LogsResponse::newest(const QJsonValue &value, qsizetype count) {
    return read(askedcount::cut(value, QStringLiteral("lines"), count, askedcount::Keep::last));
}

Result<Ok> Ok::read(const QJsonValue &value) {
    json::Reader r(value);
    Ok out;
    out.ok = r.boolean(QStringLiteral("ok"));
    if (!r.ok())
        return r.failure();
    return out;
}

} // namespace tovrel
