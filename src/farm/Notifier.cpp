#include "Notifier.h"

#include "core/ShownText.h"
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
    // A notification shows a title and a few lines: the farm's words in them
    // are cut before they leave.
    m_center.add(id, ShownText::oneLine(title), ShownText::capped(body, 500, 5), level == QLatin1String("error"));
}

} // namespace tovrel
