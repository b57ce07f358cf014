#pragma once

#include "core/Result.h"

#include <QString>

namespace tovrel::ExtraCaCertificates {

// The environment variable that names a PEM file of extra certificate
// authorities (a local simulator's, a company proxy's).
inline constexpr char environmentVariable[] = "TOVREL_EXTRA_CA_CERTS";

// Adds every certificate of the PEM file to the authorities every transfer
// trusts, on top of the system's. Yields how many were
// added; a file without any certificate is a failure. Peer verification is
// never relaxed here or anywhere else.
Result<int> trust(const QString &pemPath);

// The largest PEM file taken in.
inline constexpr qint64 fileLimit = 4 << 20;

// trust() for the file the environment names, logged; nothing when unset.
void trustFromEnvironment();

} // namespace tovrel::ExtraCaCertificates
