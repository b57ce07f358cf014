/*
 * Reads the assistant's JSON answer into a ChatReply: the reply text is required, the other fields
 * may be absent, and failure is checked once after the last field.
 */
#include "ChatReply.h"

#include "core/Json.h"

namespace tovrel {

Result<ChatReply> ChatReply::read(const QJsonValue &value) {
    json::Reader r(value, json::Keys::SnakeToCamel, QStringLiteral("chat reply"));
    ChatReply c;
    c.ok = r.optBoolean(QStringLiteral("ok"));
    c.reply = r.string(QStringLiteral("reply"));
    c.device = r.optString(QStringLiteral("device"));
    c.roam = r.optRecord<RoamStatus>(QStringLiteral("roam"), &RoamStatus::read);
    if (!r.ok())
        return r.failure();
    return c;
}

} // namespace tovrel
