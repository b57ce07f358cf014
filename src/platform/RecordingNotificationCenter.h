/*
 * Stands in for a notification service by counting authorization calls and appending requests to a
 * list in call order; a second add with the same id becomes another entry, not a replacement.
 */
#pragma once

#include "platform/NotificationCenter.h"

#include <QList>

namespace tovrel {

// Test double: keeps every request it is given.
class RecordingNotificationCenter final : public NotificationCenter {
public:
    struct Posted {
        QString id;
        QString title;
        QString body;
        bool criticalSound = false;
    };

    void requestAuthorization() override { ++authorizationRequests; }
    void add(const QString &id, const QString &title, const QString &body, bool criticalSound) override {
        posted.append({id, title, body, criticalSound});
    }

    int authorizationRequests = 0;
    QList<Posted> posted;
};

} // namespace tovrel
