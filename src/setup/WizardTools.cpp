/*
 * Checks the disk afresh on each call, caching nothing, with each test building on the one before
 * it.
 */
#include "setup/WizardTools.h"

#include "farmservice/FarmDaemon.h"

#include <QFileInfo>

namespace tovrel::WizardTools {

bool mcpPresent(const QString &root) {
    return QFileInfo::exists(root + QStringLiteral("/mcp/kestrelgrove_mcp.py"));
}

bool staged(const QString &root) {
    const std::optional<QString> farm = FarmDaemon::installedFarm(root);
    // The farm test comes first because dereferencing an empty optional is undefined.
    return farm && QFileInfo::exists(*farm + QStringLiteral("/farmctl.py")) && mcpPresent(root);
}

bool installEnabled(bool installable, const QString &root) { return installable && staged(root); }

} // namespace tovrel::WizardTools
