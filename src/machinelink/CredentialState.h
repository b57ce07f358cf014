#pragma once

#include <QtGlobal>

namespace tovrel {

// What the control plane holds for this machine's credential.
struct CredentialState {
    qint64 version = 1; // at least 1
    bool revoked = false;
    bool operator==(const CredentialState &) const = default;
};

} // namespace tovrel
