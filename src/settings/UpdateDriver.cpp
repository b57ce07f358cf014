/*
 * Creates the update framework's controller on the first prompt and reuses it afterwards. The
 * framework is held by reference, so one passed in must outlive the driver; a null pointer selects
 * the unconfigured one.
 */
#include "settings/UpdateDriver.h"

#include "platform/AppBundle.h"
#include "platform/InfoPlist.h"

namespace tovrel {

UpdateDriver::UpdateDriver(UpdateFramework *framework, QObject *parent)
    : QObject(parent), m_framework(framework ? *framework : UpdateFramework::unconfigured()) {}

UpdateDriver::~UpdateDriver() = default;

void UpdateDriver::promptForUpdate() {
    // Listeners are told before the check starts, and hasController() is already true for them.
    if (!m_controller) {
        m_controller = m_framework.makeController(true);
        Q_EMIT controllerChanged();
    }
    m_controller->checkForUpdates();
}

bool UpdateDriver::isConfigured(const InfoPlist &info) {
    const std::optional<QString> key = info.string(QLatin1String(publicKeyEntry));
    return key && !key->isEmpty();
}

bool UpdateDriver::isConfigured() { return isConfigured(AppBundle::runningInfo()); }

} // namespace tovrel
