// The portal's answer to the token exchange.
#include "FuzzTarget.h"

#include "publishing/DesktopAuth.h"

using namespace tovrel;

TOVREL_FUZZ_TARGET(token_response) {
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString host = QStringLiteral("portal.example");
    // The status is fixed at 200 and both hosts are the same, so the body alone decides whether a
    // session comes out.
    const auto session = DesktopAuth::session(body, 200, host, host);
    if (const auto *s = std::get_if<DesktopAuth::Session>(&session)) {
        TOVREL_FUZZ_CHECK("token_response", !s->accessToken.isEmpty() && !s->refreshToken.isEmpty(), "empty token");
        // Both ends are allowed: 1 passes, 0 fails.
        TOVREL_FUZZ_CHECK("token_response", s->expiresIn >= 1 && s->expiresIn <= DesktopAuth::maxExpiresIn,
                          "expiry outside one second to a year");
        // An id already in canonical form must come through canonicalUuid() unchanged.
        TOVREL_FUZZ_CHECK("token_response", DesktopAuth::canonicalUuid(s->userId) == s->userId, "user id not canonical");
    }
    return 0;
}
