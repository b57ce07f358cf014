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

QString DBusNotificationCenter::markupBody(const QString &text) { return text.toHtmlEscaped(); }

void DBusNotificationCenter::add(const QString &id, const QString &title, const QString &body, bool criticalSound) {
    // The id is ours alone: the server numbers its notifications itself, and
    // replaces_id 0 keeps one notification from replacing another.
    Q_UNUSED(id);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // The summary is plain text; the body is read as markup by servers that
    // offer it, and it carries outside text (a phone's name): escaped, it
    // shows as written instead of as bold text, links or images.
    call << appName << uint(0) << QString() << title << markupBody(body) << QStringList() << hints(criticalSound)
         << int(-1);
    m_bus.asyncCall(call);
}

} // namespace tovrel
