#pragma once

#include <QString>
#include <QUrl>

namespace tovrel {

// Where the maker's services live. Build settings, each with an environment
// override so a development build can point at a local simulator.
namespace TovrelAccount {

// The web portal's base: https, scheme and host (a port is allowed), no path.
// Empty when the build names none or names an unusable one. Environment
// override: TOVREL_PORTAL_BASE.
QUrl webBase();
// The host of webBase(); empty when there is none.
QString host();
// webBase() with one path segment appended ("sign-up", "desktop/authorize").
QUrl portalUrl(const QString &path);

// Checks a portal base text; empty when it is not https scheme+host[:port].
QUrl parsePortalBase(const QString &text);

// The built-in hosted backend project and its public client key. Environment
// overrides: KESTRELGROVE_SUPABASE_URL, KESTRELGROVE_SUPABASE_ANON_KEY.
QString backendURL();
QString backendAnonKey();
// The same two as this build was made with, whatever the environment says:
// files written for the farm must not carry a developer's override.
QString builtBackendURL();
QString builtBackendAnonKey();

} // namespace TovrelAccount

} // namespace tovrel
