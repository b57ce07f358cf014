#pragma once

#include "core/Result.h"

#include <QString>

#include <optional>

namespace tovrel {

// The failures of the machine credential file. Each travels as an Error of
// domain "MachineCredential" whose code is the case and whose message is the
// case's sentence.
enum class MachineCredentialError {
    malformed = 1,
    unwritable,
    unplaced,
    unverified,
    legacyStuck,
    unreadable,
};

namespace machinecredential {

inline const QString &errorDomain() {
    static const QString domain = QStringLiteral("MachineCredential");
    return domain;
}

QString sentence(MachineCredentialError e);
Error error(MachineCredentialError e);
// The case an Error carries, when it is one of these.
std::optional<MachineCredentialError> errorCase(const Error &e);

} // namespace machinecredential

} // namespace tovrel
