/*
 * Only builds the request, a path without a leading slash and its JSON body, for callers to send.
 */
#include "screens/GestureBudget.h"

namespace tovrel::GestureBudget {

std::pair<QString, QJsonObject> coolOffReassert(const QString &sid) {
    return {QStringLiteral("session/") + sid + QStringLiteral("/appium/settings"),
            QJsonObject{{QStringLiteral("settings"), QJsonObject{{QStringLiteral("animationCoolOffTimeout"), 0.3}}}}};
}

} // namespace tovrel::GestureBudget
