#pragma once

#include "core/Result.h"
#include "farm/RoamStatus.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tovrel {

// The farm assistant's answer to one chat message. `ok` absent means the
// daemon did not say: the answer counts as a success unless it says false.
struct ChatReply {
    std::optional<bool> ok;
    QString reply;
    std::optional<QString> device;
    std::optional<RoamStatus> roam;

    bool isSuccess() const { return ok.value_or(true); }

    bool operator==(const ChatReply &) const = default;

    static Result<ChatReply> read(const QJsonValue &value);
};

} // namespace tovrel
