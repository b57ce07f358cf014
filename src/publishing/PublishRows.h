#pragma once

#include "core/Result.h"
#include "publishing/PublishAccount.h"
#include "publishing/PublishJob.h"

#include <QJsonValue>
#include <QString>

#include <optional>

// Rows of the database's answers, read with their keys exactly as sent. A
// required key that is missing or of the wrong type fails the row (and with
// it the read); unknown keys are ignored.
namespace tovrel::PublishRows {

// "account_id", "username" (string or null), "active"; publishesUsed is 0.
Result<PublishAccount> account(const QJsonValue &row);
// The eleven job columns. An unreadable time counts as absent.
Result<PublishJob> job(const QJsonValue &row);
// The account a publish counts for.
Result<QString> publish(const QJsonValue &row);

struct Audit {
    qint64 id = 0;
    double ts = 0;
    QString action;
    std::optional<QString> accountId;
};
// A missing, null or unreadable "ts" becomes `now`.
Result<Audit> audit(const QJsonValue &row, double now);

} // namespace tovrel::PublishRows
