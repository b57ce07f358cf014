#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tovrel {

// Failures of the connector token install: an Error of domain
// "TunnelTokenInstall" whose code is the case and whose message is the
// sentence callers log. The token never appears in one.
struct TunnelTokenInstallError {
    enum class Kind { installerFailed = 1, empty, unwritable, unverified, installerMissing };
    static const QString &domain();
    static Error installerFailed(const QString &text);
    static Error empty();
    static Error unwritable();
    static Error unverified();
    static Error installerMissing();
    static std::optional<Kind> kindOf(const Error &e);

    // The refusal of a command that is not the exact installer command.
    static QString refusal();
    // The refusal of a command that would carry the token.
    static QString namesToken();
};

// The tunnel connector's token reaches the connector only through a file:
// ".cloudflared-token" in the support root, mode 0600, never a link, holding
// exactly the trimmed token. The farm's installer is then run in its one
// exact "--add-tunnel" form with that file's path; it registers the
// connector's background service. Synchronous: callers run it on a worker.
namespace TunnelTokenInstall {

// Runs the installer command; fails with the installer's sentence.
using Run = std::function<Status(const QStringList &command)>;

// "/bin/sh", the install script, "--add-tunnel", "--token-file", the token file.
QStringList command(const QString &installScript, const QString &tokenFile);

// With a token: writes it first. Without one: points the installer at the
// token file already in the root. Refuses a missing install script and any
// command that would name the token or "--token".
Status install(const QString &root, const std::optional<QString> &token, const QString &installScript, const Run &run);

// Writes the trimmed token through ".cloudflared-token.tmp-<UUID>" (0600),
// verified before and after the rename. Gives the file's path.
Result<QString> writeToken(const QString &root, const QString &token);

// Whether the list is exactly the installer command of the farm that holds
// `farmctl` for the token file of `root`.
bool isAddTunnel(const QStringList &command, const QString &farmctl, const QString &root);

// Whether the root holds a token file fit to hand to the connector again: a
// regular file (not a link), mode 0600, not blank. Anything else is treated
// as no token file at all.
bool reusable(const QString &root);

} // namespace TunnelTokenInstall

} // namespace tovrel
