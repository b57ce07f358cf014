/*
 * Clears two leftover preferences after comparing the stored address's host with the built-in one,
 * so that a session on another host is dropped first.
 */
#include "LegacySupabaseSettings.h"

#include "platform/Preferences.h"
#include "publishing/RawUrl.h"

namespace tovrel::LegacySupabaseSettings {

std::optional<QString> migrate(Preferences &preferences, const QString &builtInURL,
                               const std::function<void(const QString &)> &dropSession) {
    std::optional<QString> dropped;
    if (const std::optional<QString> old = preferences.stringValue(QLatin1String(urlKey))) {
        if (const std::optional<QString> oldHost = RawUrl::host(*old)) {
            // A built-in address without a host also counts as different, so the session is
            // dropped then too.
            if (RawUrl::host(builtInURL) != oldHost) {
                dropSession(*oldHost);
                dropped = oldHost;
            }
        }
    }
    preferences.remove(QLatin1String(urlKey));
    preferences.remove(QLatin1String(anonKeyKey));
    return dropped;
}

} // namespace tovrel::LegacySupabaseSettings
