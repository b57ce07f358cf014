/*
 * Resolves the maker's service addresses and client key anew on each call, from the environment
 * when the variable is set and from the build value otherwise, with portal addresses passing one
 * strict parser.
 */
#include "TovrelAccount.h"

#include "publishing/BuildSettings.h"

#include <QtGlobal>

namespace tovrel::TovrelAccount {

namespace {
QString setting(const char *env, const char *built) {
    // Presence decides, not content: a variable set to an empty text still replaces the build
    // value.
    if (qEnvironmentVariableIsSet(env))
        return qEnvironmentVariable(env).trimmed();
    return QString::fromUtf8(built);
}
} // namespace

QUrl parsePortalBase(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return {};
    QUrl base;
    base.setScheme(QStringLiteral("https"));
    base.setHost(url.host());
    base.setPort(url.port());
    return base;
}

QUrl webBase() {
    return parsePortalBase(setting("TOVREL_PORTAL_BASE", TOVREL_BUILD_PORTAL_BASE));
}

QString host() {
    return webBase().host();
}

QUrl portalUrl(const QString &path) {
    QUrl url = webBase();
    // Without this stop, an unusable base would become a relative URL holding just the path.
    if (url.isEmpty())
        return url;
    url.setPath(QLatin1Char('/') + path);
    return url;
}

QString backendURL() {
    return setting("KESTRELGROVE_SUPABASE_URL", TOVREL_BUILD_BACKEND_URL);
}

QString backendAnonKey() {
    return setting("KESTRELGROVE_SUPABASE_ANON_KEY", TOVREL_BUILD_BACKEND_ANON_KEY);
}

QString builtBackendURL() { return QStringLiteral(TOVREL_BUILD_BACKEND_URL); }

QString builtBackendAnonKey() { return QStringLiteral(TOVREL_BUILD_BACKEND_ANON_KEY); }

} // namespace tovrel::TovrelAccount
