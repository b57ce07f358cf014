#pragma once

#include <QString>

namespace tovrel {

class NotificationCenter;
class Preferences;

// Local notifications for farm alerts. Holds no state of its own: every post
// reads "notificationsEnabled" afresh and gets a fresh id, so no notification
// replaces another.
class Notifier {
public:
    static inline const QString enabledKey = QStringLiteral("notificationsEnabled");

    Notifier(NotificationCenter &center, Preferences &preferences) : m_center(center), m_prefs(preferences) {}

    // Asks once for permission to show alerts and play sounds; the answer is ignored.
    void requestAuthorization();
    // Posts unless the preference holds the boolean false. Level "error" gets
    // the critical sound, any other level the default one.
    void post(const QString &title, const QString &body, const QString &level);

private:
    NotificationCenter &m_center;
    Preferences &m_prefs;
};

} // namespace tovrel
