#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tovrel {

class Preferences;

// Older builds kept a backend project address and key in the preferences.
// The app now signs in to its built-in project only.
namespace LegacySupabaseSettings {

inline constexpr char urlKey[] = "supabaseURL";
inline constexpr char anonKeyKey[] = "supabaseAnonKey";

// Removes both legacy preferences. When the old address named another host
// than the built-in project's (compared as written), `dropSession` is called
// once with that host before, and the host is returned.
std::optional<QString> migrate(Preferences &preferences, const QString &builtInURL,
                               const std::function<void(const QString &)> &dropSession);

} // namespace LegacySupabaseSettings

} // namespace tovrel
