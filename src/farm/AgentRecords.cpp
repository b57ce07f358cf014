/*
 * Reads the farm's JSON about pending approvals and accepted runs into records, and words an
 * approval as one line. Each read takes its fields through a json::Reader and asks once at the end
 * whether it is still ok, so a half-read record never reaches the caller. A pending list reads its
 * items through PendingApproval::read.
 */
#include "AcceptResponse.h"
#include "PendingApproval.h"
#include "PendingResponse.h"

#include "core/Json.h"

#include <QStringList>

namespace tovrel {

// Tool "tap" with x = 10 and y = 20.5 gives "tap", two spaces, then "x=10.00 y=20.50". Absent and
// empty arguments both give the bare tool name.
QString PendingApproval::summary() const {
    if (!args || args->isEmpty())
        return tool;
    // QMap keeps its keys in code-unit order: capitals before small letters.
    QStringList items;
    for (auto it = args->cbegin(); it != args->cend(); ++it)
        items.append(it.key() + QLatin1Char('=') + QString::asprintf("%.2f", it.value()));
    return tool + QStringLiteral("  ") + items.join(QLatin1Char(' '));
}

Result<PendingApproval> PendingApproval::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("approval"));
    PendingApproval p;
    p.id = r.string(QStringLiteral("id"));
    p.device = r.string(QStringLiteral("device"));
    p.tool = r.string(QStringLiteral("tool"));
    // The reader converts record keys only; argument names are taken as sent.
    if (const auto args = r.optObject(QStringLiteral("args"))) {
        QMap<QString, double> map;
        for (auto it = args->begin(); it != args->end(); ++it) {
            // A string or a boolean here fails the whole approval instead of being dropped. The
            // partly filled map is still stored below, but the ok() check returns the failure in
            // its place.
            if (!it.value().isDouble()) {
                r.fail(QStringLiteral("\"args\" holds a value that is not a number"));
                break;
            }
            map.insert(it.key(), it.value().toDouble());
        }
        p.args = std::move(map);
    }
    p.ts = r.number(QStringLiteral("ts"));
    if (!r.ok())
        return r.failure();
    return p;
}

Result<PendingResponse> PendingResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    PendingResponse out;
    out.pending = r.list<PendingApproval>(QStringLiteral("pending"), &PendingApproval::read);
    if (!r.ok())
        return r.failure();
    return out;
}

Result<AcceptResponse> AcceptResponse::read(const QJsonValue &value) {
    json::Reader r(value);
    AcceptResponse out;
    out.accepted = r.boolean(QStringLiteral("accepted"));
    out.reason = r.optString(QStringLiteral("reason"));
    out.runId = r.optString(QStringLiteral("runId"));
    if (!r.ok())
        return r.failure();
    return out;
}

} // namespace tovrel
