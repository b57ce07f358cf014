#include "DesktopAnimations.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tovrel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Read answers a variant holding the value, and older portals wrap it once
// more: take off every layer.
QVariant unwrap(QVariant value) {
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

const char *const PortalDesktopAnimations::settingsNamespace = "org.gnome.desktop.interface";
const char *const PortalDesktopAnimations::settingsKey = "enable-animations";

PortalDesktopAnimations::PortalDesktopAnimations(QDBusConnection bus, QObject *parent) : DesktopAnimations(parent) {
    if (!bus.isConnected())
        return;
    // QtDBus looks the slot's parameter types up by name, which only works
    // for a type registered before: nothing else may have used it yet.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << QString::fromLatin1(settingsNamespace) << QString::fromLatin1(settingsKey);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // A change heard meanwhile is newer than this answer. No portal, or
        // no such setting: animations stay on.
        if (m_changeSeen || reply.isError())
            return;
        take(reply.value().variant());
    });
}

void PortalDesktopAnimations::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value) {
    if (nameSpace != QLatin1String(settingsNamespace) || key != QLatin1String(settingsKey))
        return;
    m_changeSeen = true;
    take(value.variant());
}

void PortalDesktopAnimations::take(const QVariant &value) {
    const QVariant v = unwrap(value);
    // Anything but a boolean is not this setting as GNOME writes it.
    if (v.userType() != QMetaType::Bool)
        return;
    const bool enabled = v.toBool();
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged(enabled);
}

} // namespace tovrel
