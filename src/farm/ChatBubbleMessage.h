#pragma once

#include "farm/ChatToolTrace.h"

#include <QList>
#include <QString>

namespace tovrel {

// One bubble of a conversation, the operator's or the assistant's.
struct ChatBubbleMessage {
    QString id;
    bool isUser = false;
    QString bodyText;
    double timestamp = 0; // seconds since 1970
    QString targetDeviceLabel;
    QString modelLabel;
    QList<ChatToolTrace> toolTraces;

    bool operator==(const ChatBubbleMessage &) const = default;
};

} // namespace tovrel
