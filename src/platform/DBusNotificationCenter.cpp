#include "DBusNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>

namespace tovrel {

DBusNotificationCenter::DBusNotificationCenter() : m_bus(QDBusConnection::sessionBus()) {}

DBusNotificationCenter::DBusNotificationCenter(const QDBusConnection &bus) : m_bus(bus) {}

QVariantMap DBusNotificationCenter::hints(bool criticalSound) {
    QVariantMap h;
    if (criticalSound) {
        h.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
        h.insert(QStringLiteral("sound-name"), QStringLiteral("dialog-warning"));
    } else {
        h.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    }
    return h;
}

void DBusNotificationCenter::add(const QString &id, const QString &title, const QString &body, bool criticalSound) {
    // The id is ours alone: the server numbers its notifications itself, and
    // replaces_id 0 keeps one notification from replacing another.
    Q_UNUSED(id);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // Servers that offer body markup read the body as HTML: a name with a
    // link or an image in it would be followed or loaded.
    call << appName << uint(0) << QString() << title << body.toHtmlEscaped() << QStringList() << hints(criticalSound)
         << int(-1);
    m_bus.asyncCall(call);
}

} // namespace tovrel
