#pragma once

#include "core/Result.h"
#include "machinelink/MachineCredentialError.h"

#include <QString>

#include <optional>

namespace tovrel {

// This machine's credential at the control plane: "<machine UUID>.<secret>",
// kept in ".machine-credential" under the support root (mode 0600, no
// newline). An older copy in ".project/machine.credential" is only read and,
// after a save, removed. The secret is never logged or shown. Every function
// takes the support root; none works it out.
namespace MachineCredentialStore {

QString fileName();                   // ".machine-credential"
QString path(const QString &root);    // root + "/.machine-credential"
QString legacyPath(const QString &root); // root + "/.project/machine.credential"

// The credential trimmed of white space, when it has the credential's form.
std::optional<QString> normalize(const QString &text);
// The UUID before the first full stop, exactly as written.
std::optional<QString> machineId(const QString &credential);

// The stored credential, or nothing when there is none (no file, a folder,
// bytes that are not UTF-8, another form). Fails with `unreadable` when a file
// is there that cannot be read: a credential may be there.
Result<std::optional<QString>> readStored(const QString &root);
// The same for the older copy.
Result<std::optional<QString>> readLegacy(const QString &root);

// Writes the normalised credential through a 0600 temp file, verified before
// and after the rename, then removes the older copy. Gives the file's path.
// Only the credential writes under the registration flag call it.
Result<QString> save(const QString &root, const QString &pasted);

} // namespace MachineCredentialStore

} // namespace tovrel
