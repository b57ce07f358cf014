#include "Notifier.h"

#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"

#include <QUuid>

namespace tovrel {

void Notifier::requestAuthorization() {
    m_center.requestAuthorization();
}

void Notifier::post(const QString &title, const QString &body, const QString &level) {
    // Only an explicit false turns notifications off; a value of another type
    // counts as on.
    if (m_prefs.boolValue(enabledKey) == std::optional<bool>(false))
        return;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_center.add(id, title, body, level == QLatin1String("error"));
}

} // namespace tovrel
