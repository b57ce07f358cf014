/*
 * Reads saved tasks and their triggers from the daemon's JSON, alone or as whole lists, and hashes
 * both records. The list readers hand the record readers to json::Reader as the parser for their
 * elements. Each read fills a local record first and returns it only if the reader met no error,
 * so a caller gets a full record or a failure.
 */
#include "TaskInfo.h"
#include "TasksResponse.h"
#include "TriggerInfo.h"
#include "TriggersResponse.h"

#include "core/Json.h"

#include <QHashFunctions>

namespace tovrel {

namespace {
// An absent value mixes in a fixed number instead of leaving the seed as it was. Otherwise a task
// with selector "x" and no params would hash like one with no selector and params "x".
template <typename T>
size_t hashOptional(const std::optional<T> &v, size_t seed) {
    using ::qHash; // the record overloads of this namespace hide Qt's
    return v ? qHash(*v, seed) : qHash(0x5eed, seed);
}
} // namespace

// Covers all the fields that the defaulted equality compares, so equal tasks hash alike; the
// optional ones are chained on after the plain ones.
size_t qHash(const TaskInfo &t, size_t seed) {
    seed = qHashMulti(seed, t.id, t.name, t.kind, t.body, t.createdAt);
    seed = hashOptional(t.deviceSelector, seed);
    return hashOptional(t.params, seed);
}

size_t qHash(const TriggerInfo &t, size_t seed) {
    seed = qHashMulti(seed, t.id, t.taskId, t.kind, t.enabled, t.createdAt);
    seed = hashOptional(t.whenSpec, seed);
    return hashOptional(t.lastFired, seed);
}

Result<TaskInfo> TaskInfo::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("task"));
    TaskInfo t;
    t.id = r.integer(QStringLiteral("id"));
    t.name = r.string(QStringLiteral("name"));
    t.kind = r.string(QStringLiteral("kind"));
    t.body = r.string(QStringLiteral("body"));
    // Kept as optionals, so a missing selector stays distinct from an empty one.
    t.deviceSelector = r.optString(QStringLiteral("deviceSelector"));
    t.params = r.optString(QStringLiteral("params"));
    t.createdAt = r.number(QStringLiteral("createdAt"));
    if (!r.ok())
        return r.failure();
    return t;
}

Result<TriggerInfo> TriggerInfo::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("trigger"));
    TriggerInfo t;
    t.id = r.integer(QStringLiteral("id"));
    t.taskId = r.integer(QStringLiteral("taskId"));
    t.kind = r.string(QStringLiteral("kind"));
    t.whenSpec = r.optString(QStringLiteral("whenSpec"));
    t.enabled = r.integer(QStringLiteral("enabled"));
    t.lastFired = r.optNumber(QStringLiteral("lastFired"));
    t.createdAt = r.number(QStringLiteral("createdAt"));
    if (!r.ok())
        return r.failure();
    return t;
}

Result<TasksResponse> TasksResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    TasksResponse out;
    // The key must hold the list itself; its elements go through TaskInfo::read in turn.
    out.tasks = r.list<TaskInfo>(QStringLiteral("tasks"), &TaskInfo::read);
    if (!r.ok())
        return r.failure();
    return out;
}

Result<TriggersResponse> TriggersResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    TriggersResponse out;
    out.triggers = r.list<TriggerInfo>(QStringLiteral("triggers"), &TriggerInfo::read);
    if (!r.ok())
        return r.failure();
    return out;
}

} // namespace tovrel
