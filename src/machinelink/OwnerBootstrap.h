#pragma once

#include "core/Result.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tovrel {

// The farm portal's gate files in ".project" under the support root: the
// secrets file "secrets.local.json" (the portal's identity and host names)
// and, through OwnerAllowlist, the operator allowlist. The portal serves
// nothing until both hold what it needs. Synchronous, no state.
namespace OwnerBootstrap {

// Failures of recording the portal host: an Error of domain "PortalHost".
struct PortalHostError {
    enum class Kind { failed = 1, notAHostname, unreadableConfig };
    static const QString &domain();
    static Error failed(const QString &text);
    static Error notAHostname();
    static Error unreadableConfig();
    static std::optional<Kind> kindOf(const Error &e);
};

// Failures of a fresh configuration: an Error of domain "FreshConfig".
struct FreshConfigError {
    enum class Kind { failed = 1, secretsExist, invalidOwnerEmail, noBackendIdentity };
    static const QString &domain();
    static Error failed(const QString &text);
    static Error secretsExist();
    static Error invalidOwnerEmail();
    static Error noBackendIdentity();
    static std::optional<Kind> kindOf(const Error &e);
};

// The backend identity written into a fresh secrets file.
struct PortalConfig {
    QString url;
    QString anonKey; // public, but never shown
    bool operator==(const PortalConfig &) const = default;
};

QString projectFolder(const QString &root); // root + "/.project"
QString secretsPath(const QString &root);   // projectFolder + "/secrets.local.json"
// Creates ".project" (and missing parents) owner-only; an existing folder
// stays as it is. Fails with the system's error.
Status makeProjectFolder(const QString &root);

// The host trimmed and lower-cased when it is a DNS name of two labels or more.
std::optional<QString> portalHostEntry(const QString &text);
// The host names of a "portal_host" value, trimmed, empty pieces dropped.
QStringList hostList(const std::optional<QString> &text);

// Anything at the allowlist path, a folder too.
bool isBootstrapped(const QString &root);
// What the gate still lacks, in the order "owner_allowlist", "supabase_url",
// "supabase_anon_key", "portal_host"; the environment overrides the file.
QStringList gateGaps(const QString &root, const QMap<QString, QString> &env);
// The process environment as gateGaps() takes it.
QMap<QString, QString> processEnvironment();
// The identity in the secrets file, when both members are non-empty text.
std::optional<PortalConfig> readPortalCredentials(const QString &root);

// Puts the host first in "portal_host" of an existing secrets file, keeping
// every other member. True when the file was rewritten; false when there is
// no file or the list already starts with the host.
Result<bool> recordPortalHost(const QString &host, const QString &root);

// A first run's secrets file and the owner's allowlist, written together or
// not at all; never replaces either. Refused, with nothing written, when the
// identity lacks its address or key (a build made without one).
Status writeFreshConfig(const QString &root, const PortalConfig &config, const QString &ownerEmail,
                        const std::optional<QString> &ownerUid);

} // namespace OwnerBootstrap

} // namespace tovrel
