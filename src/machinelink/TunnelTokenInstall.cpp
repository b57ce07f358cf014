/*
 * Puts the connector's token into a private file and runs the farm's installer with that file's
 * path. install() works in a fixed order: write the token if one was given, check the script,
 * check the command, then call the caller's run function. A failed run has the token taken out of
 * its message before it is returned. isAddTunnel() rebuilds the same command to recognise it, and
 * reusable() tells whether an earlier token file can serve when no token is at hand.
 */
#include "machinelink/TunnelTokenInstall.h"

#include "core/AtomicFile.h"
#include "core/SmallFile.h"
#include "farmservice/FarmLayout.h"
#include "machinelink/TunnelProbes.h"
#include "platform/FileOps.h"
#include "platform/ProcessRunner.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace tovrel {

namespace {

// A connector token is a few hundred bytes.
constexpr qint64 kTokenLimit = 64 * 1024;

Error make(TunnelTokenInstallError::Kind kind, QString text) {
    return Error(std::move(text), TunnelTokenInstallError::domain(), int(kind));
}

} // namespace

const QString &TunnelTokenInstallError::domain() {
    static const QString d = QStringLiteral("TunnelTokenInstall");
    return d;
}
Error TunnelTokenInstallError::installerFailed(const QString &text) { return make(Kind::installerFailed, text); }
Error TunnelTokenInstallError::empty() {
    return make(Kind::empty, QStringLiteral("The control plane returned an empty tunnel token. Nothing was written."));
}
Error TunnelTokenInstallError::unwritable() {
    return make(Kind::unwritable, QStringLiteral("Could not write the tunnel token file (mode 600). Nothing was installed."));
}
Error TunnelTokenInstallError::unverified() {
    return make(Kind::unverified,
                QStringLiteral("The tunnel token file was not mode 600 after writing. Nothing was installed."));
}
Error TunnelTokenInstallError::installerMissing() {
    return make(Kind::installerMissing, QStringLiteral("The farm installer is not on this Mac, so the connector was not "
                                                       "installed. Stage or install the farm first."));
}
std::optional<TunnelTokenInstallError::Kind> TunnelTokenInstallError::kindOf(const Error &e) {
    // The range test comes before the cast, so the result is a named Kind. It relies on
    // installerFailed being the first case and installerMissing the last; a case added after them
    // needs the upper bound moved.
    if (e.domain != domain() || e.code < int(Kind::installerFailed) || e.code > int(Kind::installerMissing))
        return std::nullopt;
    return Kind(e.code);
}
QString TunnelTokenInstallError::refusal() {
    return QStringLiteral("Tovrel refused an installer command it does not run, so nothing was started.");
}
QString TunnelTokenInstallError::namesToken() {
    return QStringLiteral("The install command named the token or --token. Nothing was started.");
}

namespace TunnelTokenInstall {

// The token's path is passed instead of the token because other processes can see command lines.
// isAddTunnel() compares against this list, so a change here changes what it accepts.
QStringList command(const QString &installScript, const QString &tokenFile) {
    return {QStringLiteral("/bin/sh"), installScript, QStringLiteral("--add-tunnel"), QStringLiteral("--token-file"),
            tokenFile};
}

Result<QString> writeToken(const QString &root, const QString &token) {
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        return TunnelTokenInstallError::empty();
    if (const Status made = FileOps::makePath(root, 0700); !made)
        return made.error();
    const QString target = TunnelProbes::tokenPath(root);
    AtomicFile::Options options;
    options.mode = 0600;
    options.verify = true;
    // write() reports through this how far it got, and the switch below picks the error from it.
    AtomicFile::Stage stage = AtomicFile::Stage::create;
    if (AtomicFile::write(target, trimmed.toUtf8(), options, &stage, AtomicFile::tempName(QStringLiteral("cloudflared-token"))))
        return target;
    switch (stage) {
    case AtomicFile::Stage::check:
        return TunnelTokenInstallError::unverified();
    // This check comes after the rename, so the new file already stands at the target and has to
    // be removed. In the check case the rename has not happened yet.
    case AtomicFile::Stage::confirm:
        // What stands there now is not the file the connector may be given.
        ::unlink(QFile::encodeName(target).constData());
        return TunnelTokenInstallError::unverified();
    case AtomicFile::Stage::create:
    case AtomicFile::Stage::write:
    case AtomicFile::Stage::replace:
        break;
    }
    return TunnelTokenInstallError::unwritable();
}

Status install(const QString &root, const std::optional<QString> &token, const QString &installScript, const Run &run) {
    if (token) {
        const Result<QString> written = writeToken(root, *token);
        if (!written)
            return written.error();
    }
    // Tested after the token is written, so with the installer missing the token file stays in the
    // root and a later call without a token can use it.
    if (!ProcessRunner::isExecutable(installScript))
        return TunnelTokenInstallError::installerMissing();
    const QStringList argv = command(installScript, TunnelProbes::tokenPath(root));
    for (const QString &argument : argv) {
        // Whole arguments are compared, so "--token-file" passes while "--token" does not. The
        // token is tried as given and trimmed, since the caller's text may carry a line break the
        // file does not.
        const bool isToken = token && (argument == *token || argument == token->trimmed());
        if (argument == QLatin1String("--token") || isToken)
            return TunnelTokenInstallError::installerFailed(TunnelTokenInstallError::namesToken());
    }
    // The token the installer reads, whether it was just handed over or sits
    // in the file from an earlier pass: an installer that echoes it must not
    // carry it into the log or onto the screen.
    QString secret = token ? token->trimmed() : QString();
    if (!token) {
        const SmallFile file = SmallFile::read(TunnelProbes::tokenPath(root), kTokenLimit, SmallFile::Links::noFollow);
        // A file that cannot be read does not stop the install; secret stays empty and the
        // installer still runs.
        if (file.ok())
            secret = QString::fromUtf8(file.bytes).trimmed();
    }
    const Status ran = run(argv);
    if (ran)
        return {};
    // An error that already belongs to this domain keeps its case; another one becomes
    // installerFailed with its message kept.
    Error failure = TunnelTokenInstallError::kindOf(ran.error()) ? ran.error()
                                                                  : TunnelTokenInstallError::installerFailed(ran.message());
    // Replacing an empty string would insert "[token]" all through the message.
    if (!secret.isEmpty())
        failure.message.replace(secret, QStringLiteral("[token]"));
    return failure;
}

bool isAddTunnel(const QStringList &argv, const QString &farmctl, const QString &root) {
    const QString script = FarmLayout::child(FileOps::dropLast(farmctl), FarmLayout::installer);
    // Whole lists are compared, so an extra, missing or reordered argument gives false, as does
    // another root's token file.
    return argv == command(script, TunnelProbes::tokenPath(root));
}

bool reusable(const QString &root) {
    const QString path = TunnelProbes::tokenPath(root);
    struct stat st {};
    // The mask includes the setuid, setgid and sticky bits, so 04600 is refused just as 0640 is.
    // lstat makes a link fail even when it points to a good file.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600)
        return false;
    const TunnelFound found = TunnelProbes::look(path, true);
    // A file holding only spaces or line breaks counts as blank, matching writeToken(), which
    // refuses such a token.
    return found.kind == TunnelFound::Kind::file && !QString::fromUtf8(found.data).trimmed().isEmpty();
}

} // namespace TunnelTokenInstall

} // namespace tovrel
