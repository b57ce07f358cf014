#pragma once

#include <QString>

namespace tovrel {

// One line under a chat bubble: an operation the message caused.
struct ChatToolTrace {
    QString id;
    QString symbolName; // system symbol name of the icon, e.g. "sparkles"
    QString summaryText; // "chat_dispatch · <target>"
    QString detailText;
    bool isSuccess = false;

    bool operator==(const ChatToolTrace &) const = default;
};

} // namespace tovrel
