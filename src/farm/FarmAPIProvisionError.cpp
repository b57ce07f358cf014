/*
 * Gives each provisioning failure its sentence, packs it into an Error, and recovers the case from
 * such an Error by domain and code.
 */
#include "FarmAPIProvisionError.h"

namespace tovrel::farmprovision {

// The wording must agree with writeFailure(): unwritable, unverified and unplaced promise that the
// old file still stands, and unconfirmed alone says it was replaced.
QString sentence(FarmAPIProvisionError e) {
    switch (e) {
    case FarmAPIProvisionError::empty:
        return QStringLiteral("Enter a nonempty farm API token.");
    case FarmAPIProvisionError::unreadable:
        return QStringLiteral("The farm's secrets.local.json could not be read as JSON. Nothing was written \u2014 "
                              "repair or remove that file first; it may hold the portal identity.");
    case FarmAPIProvisionError::unwritable:
        return QStringLiteral("Could not create a temporary file beside the farm's secrets.local.json. "
                              "Nothing was changed.");
    case FarmAPIProvisionError::unplaced:
        return QStringLiteral("Could not put the updated secrets file in place. The previous file is untouched.");
    case FarmAPIProvisionError::unverified:
        return QStringLiteral("The updated secrets file could not be verified after writing. Nothing was replaced.");
    case FarmAPIProvisionError::unconfirmed:
        return QStringLiteral("The farm's secrets.local.json was replaced, but the new file could not be verified. "
                              "This Mac still uses its previous token \u2014 check that file, then save the token again.");
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn about
    // a case that has no sentence.
    return {};
}

Error error(FarmAPIProvisionError e) {
    return Error(sentence(e), errorDomain(), int(e));
}

// Codes are unique only within a domain, so both are checked: 1 to 6 convert, 0 or 7 gives none. A
// case added after unconfirmed must also move the upper bound.
std::optional<FarmAPIProvisionError> errorCase(const Error &e) {
    if (e.domain != errorDomain() || e.code < int(FarmAPIProvisionError::empty) ||
        e.code > int(FarmAPIProvisionError::unconfirmed))
        return std::nullopt;
    return FarmAPIProvisionError(e.code);
}

} // namespace tovrel::farmprovision
