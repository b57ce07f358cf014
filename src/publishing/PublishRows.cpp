/*
 * Turns one JSON row of a database answer into the value the publishing code works with: an
 * account, a job, an account id or an audit event. Each function opens a Reader on the row, copies
 * the fields out one by one and ends in finish(), the one place where the Reader is asked whether
 * the reads succeeded. A row is therefore read to its end even after a bad field, and the
 * half-filled value is dropped.
 */
#include "PublishRows.h"

#include "core/Json.h"
#include "publishing/Rfc3339.h"

namespace tovrel::PublishRows {

namespace {

std::optional<double> time(json::Reader &r, const QString &key) {
    const std::optional<QString> text = r.optString(key);
    return text ? Rfc3339::parse(*text) : std::nullopt;
}

template <typename T>
Result<T> finish(const json::Reader &r, T value) {
    // Call this after the last field has been read: a failure met by a later read would go
    // unnoticed.
    if (!r.ok())
        return r.failure();
    return value;
}

} // namespace

Result<PublishAccount> account(const QJsonValue &row) {
    json::Reader r(row, json::Keys::Exact, QStringLiteral("account"));
    PublishAccount a;
    a.accountId = r.string(QStringLiteral("account_id"));
    a.username = r.optString(QStringLiteral("username"));
    a.active = r.boolean(QStringLiteral("active"));
    return finish(r, std::move(a));
}

Result<PublishJob> job(const QJsonValue &row) {
    json::Reader r(row, json::Keys::Exact, QStringLiteral("job"));
    PublishJob j;
    j.id = r.string(QStringLiteral("id"));
    j.accountId = r.string(QStringLiteral("account_id"));
    j.kind = r.string(QStringLiteral("kind"));
    j.caption = r.optString(QStringLiteral("caption"));
    j.state = r.string(QStringLiteral("state"));
    j.errorDetail = r.optString(QStringLiteral("error_detail"));
    j.createdBy = r.optString(QStringLiteral("created_by"));
    j.platform = r.optString(QStringLiteral("platform"));
    j.deviceName = r.optString(QStringLiteral("device_name"));
    j.scheduledAt = time(r, QStringLiteral("scheduled_at"));
    j.createdAt = time(r, QStringLiteral("created_at"));
    return finish(r, std::move(j));
}

Result<QString> publish(const QJsonValue &row) {
    json::Reader r(row, json::Keys::Exact, QStringLiteral("publish"));
    QString id = r.string(QStringLiteral("account_id"));
    return finish(r, std::move(id));
}

// `now` comes from the caller, so this function reads no clock, and the same row and `now` give
// the same event.
Result<Audit> audit(const QJsonValue &row, double now) {
    json::Reader r(row, json::Keys::Exact, QStringLiteral("audit event"));
    Audit a;
    a.id = r.integer(QStringLiteral("id"));
    a.action = r.string(QStringLiteral("action"));
    a.accountId = r.optString(QStringLiteral("account_id"));
    a.ts = time(r, QStringLiteral("ts")).value_or(now);
    return finish(r, std::move(a));
}

} // namespace tovrel::PublishRows
