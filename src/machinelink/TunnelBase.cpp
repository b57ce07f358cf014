/*
 * Turns a stored preference into a base address for tunnel calls: stored() opens the preferences
 * file, the Preferences overload takes out the text, and the text overload gives nullopt when
 * APIBase::checked yields no URL.
 */
#include "machinelink/TunnelBase.h"

#include "platform/Preferences.h"
#include "publishing/APIBase.h"

namespace tovrel {

std::optional<TunnelBase> TunnelBase::make(const QString &preference) {
    const std::optional<QUrl> url = APIBase::checked(preference);
    if (!url)
        return std::nullopt;
    return TunnelBase{*url};
}

std::optional<TunnelBase> TunnelBase::make(const Preferences &preferences) {
    // A value stored with another type counts as no value.
    return make(preferences.stringOr(QStringLiteral("publishAPIBase")));
}

std::optional<TunnelBase> TunnelBase::stored() {
    const Preferences onDisk(Preferences::defaultPath());
    return make(onDisk);
}

} // namespace tovrel
