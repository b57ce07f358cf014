/*
 * Gives each failure of the credential file its fixed sentence, packs case and sentence into an
 * Error, and reads the case back from the Error's domain and code.
 */
#include "machinelink/MachineCredentialError.h"

namespace tovrel::machinecredential {

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new case. The empty string at the end is reached only by a value outside the enum.
QString sentence(MachineCredentialError e) {
    switch (e) {
    case MachineCredentialError::malformed:
        return QStringLiteral("That does not look like a machine credential (expected machine-uuid.secret). "
                              "Nothing was written.");
    case MachineCredentialError::unwritable:
        return QStringLiteral("Could not create a temporary file for the machine credential. Nothing was changed.");
    case MachineCredentialError::unplaced:
        return QStringLiteral("Could not put the machine credential in place. Any previous credential is untouched.");
    case MachineCredentialError::unverified:
        return QStringLiteral("The machine credential could not be verified after writing. Nothing was replaced.");
    case MachineCredentialError::legacyStuck:
        return QStringLiteral("The credential is saved at the farm's support root, but the old copy in "
                              ".project/machine.credential could not be removed. .machine-credential is the live one "
                              "\u2014 re-save or delete the old file.");
    case MachineCredentialError::unreadable:
        return QStringLiteral("This Mac's machine credential is on disk but could not be read, so nothing was "
                              "registered, re-issued or replaced: a credential nobody can read may still be this "
                              "Mac's. Make the file readable by this account again.");
    }
    return {};
}

Error error(MachineCredentialError e) {
    return Error(sentence(e), errorDomain(), int(e));
}

// The cases run without gaps from malformed, 1, to unreadable, 6, so testing both ends before the
// cast is enough: 5 gives legacyStuck, while 0 and 7 give nothing. A case added after unreadable
// must become the new upper end here.
std::optional<MachineCredentialError> errorCase(const Error &e) {
    if (e.domain != errorDomain() || e.code < int(MachineCredentialError::malformed) ||
        e.code > int(MachineCredentialError::unreadable))
        return std::nullopt;
    return MachineCredentialError(e.code);
}

} // namespace tovrel::machinecredential
