/*
 * Decodes one job of the farm's queue through a reader that maps snake_case keys to the camelCase
 * names used here, so "enqueued_at" fills enqueuedAt.
 */
#include "JobInfo.h"

#include "core/Json.h"

namespace tovrel {

Result<JobInfo> JobInfo::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("job"));
    JobInfo j;
    j.id = r.integer(QStringLiteral("id"));
    j.suite = r.string(QStringLiteral("suite"));
    j.appBuild = r.optString(QStringLiteral("appBuild"));
    j.priority = r.integer(QStringLiteral("priority"));
    j.status = r.string(QStringLiteral("status"));
    j.deviceKey = r.optString(QStringLiteral("deviceKey"));
    j.attempts = r.integer(QStringLiteral("attempts"));
    j.enqueuedAt = r.number(QStringLiteral("enqueuedAt"));
    j.startedAt = r.optNumber(QStringLiteral("startedAt"));
    j.finishedAt = r.optNumber(QStringLiteral("finishedAt"));
    j.resultPath = r.optString(QStringLiteral("resultPath"));
    j.error = r.optString(QStringLiteral("error"));
    // Asked once after all the fields: a job with one bad field is returned as a failure, not half
    // filled.
    if (!r.ok())
        return r.failure();
    return j;
}

} // namespace tovrel
