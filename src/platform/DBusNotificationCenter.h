#pragma once

#include "platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QVariantMap>

namespace tovrel {

// Notifications through org.freedesktop.Notifications on the session bus.
class DBusNotificationCenter final : public NotificationCenter {
public:
    DBusNotificationCenter();
    explicit DBusNotificationCenter(const QDBusConnection &bus);

    // The desktop asks nobody for permission, so there is nothing to request.
    void requestAuthorization() override {}
    void add(const QString &id, const QString &title, const QString &body, bool criticalSound) override;

    // The hints of one notification: urgency 2 with the warning sound when
    // critical, otherwise normal urgency and the server's default sound.
    static QVariantMap hints(bool criticalSound);
    // The body as sent: plain text with "&", "<", ">" and quotes escaped.
    static QString markupBody(const QString &text);
    static inline const QString appName = QStringLiteral("Tovrel");

private:
    QDBusConnection m_bus;
};

} // namespace tovrel
