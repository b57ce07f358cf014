#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace tovrel {

// Whether the desktop wants animations. Qt has no reduce-motion setting of
// its own; GNOME keeps one ("enable-animations" of "org.gnome.desktop.interface",
// switched off by the accessibility panel's "Reduce Animation").
class DesktopAnimations : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool enabled() const = 0;

Q_SIGNALS:
    void enabledChanged(bool enabled);
};

// Reads the setting through the settings portal (org.freedesktop.portal.Settings,
// which sandboxed and plain applications alike may ask) and follows its
// SettingChanged signal. Without a portal, or where the desktop has no such
// setting, animations stay on. The first answer arrives asynchronously.
class PortalDesktopAnimations final : public DesktopAnimations {
    Q_OBJECT
public:
    explicit PortalDesktopAnimations(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    bool enabled() const override { return m_enabled; }

    static const char *const settingsNamespace; // "org.gnome.desktop.interface"
    static const char *const settingsKey;       // "enable-animations"

private Q_SLOTS:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void take(const QVariant &value);

    bool m_enabled = true;
    bool m_changeSeen = false;
};

// Test double: enabled until told otherwise.
class FixedDesktopAnimations final : public DesktopAnimations {
    Q_OBJECT
public:
    using DesktopAnimations::DesktopAnimations;
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) {
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        Q_EMIT enabledChanged(enabled);
    }

private:
    bool m_enabled = true;
};

} // namespace tovrel
