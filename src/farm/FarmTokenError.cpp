#include "FarmTokenError.h"

namespace tovrel::farmtoken {

QString sentence(FarmTokenError e) {
    switch (e) {
    case FarmTokenError::unavailable:
        return QStringLiteral("The farm token could not be read or changed in Keychain.");
    case FarmTokenError::corrupt:
        return QStringLiteral("The stored farm token is invalid. Save or clear it in Settings.");
    case FarmTokenError::unverified:
        return QStringLiteral("The farm token change could not be verified. Retry or clear it in Settings.");
    case FarmTokenError::empty:
        return QStringLiteral("Enter a nonempty farm token.");
    case FarmTokenError::changePending:
        return QStringLiteral("A farm token change is incomplete. Retry or clear it in Settings.");
    case FarmTokenError::rejected:
        return QStringLiteral("The farm rejected this Mac's API token (HTTP 401), also after re-reading Keychain. "
                              "Save the farm's current token in Settings.");
    }
    return {};
}

Error error(FarmTokenError e) {
    return Error(sentence(e), errorDomain(), int(e));
}

std::optional<FarmTokenError> errorCase(const Error &e) {
    if (e.domain != errorDomain() || e.code < int(FarmTokenError::unavailable) || e.code > int(FarmTokenError::rejected))
        return std::nullopt;
    return FarmTokenError(e.code);
}

} // namespace tovrel::farmtoken
