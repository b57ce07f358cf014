#pragma once

#include "farm/ChatBubbleMessage.h"

#include <QList>
#include <QString>

namespace tovrel {

// One conversation of the agent workspace, oldest bubble first. Held in
// memory only.
struct ChatThreadRecord {
    QString id;
    QString title;
    QString subtitle;
    QList<ChatBubbleMessage> messages;

    bool operator==(const ChatThreadRecord &) const = default;
};

} // namespace tovrel
