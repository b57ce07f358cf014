#pragma once

#include "platform/Transfer.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace tovrel {

// The pure half of the desktop sign-in: PKCE values, the check of the
// browser's callback, the check of the portal's token answer and the backend
// logout request. No state, no network, no logging: codes, verifiers and
// tokens pass through here and must not leave a trace.
namespace DesktopAuth {

enum class Failure {
    malformedCallback,
    stateMismatch,
    denied,
    rejected,
    malformedResponse,
};

// The longest access-token lifetime a token answer may give, in seconds: a
// year. The portal's tokens last an hour; a lifetime beyond any sensible one
// comes from a damaged or hostile answer and is refused, never carried into
// the expiry arithmetic.
inline constexpr qint64 maxExpiresIn = qint64(366) * 24 * 3600;

struct Session {
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0; // 1 to maxExpiresIn
    QString userId; // lower case
    QString email;

    bool operator==(const Session &) const = default;
};

// 32 random bytes as unpadded URL-safe Base64: 43 characters.
QString randomToken();

// URL-safe Base64 without padding.
QString base64Url(const QByteArray &bytes);

namespace PKCE {
// The S256 challenge of a code verifier.
QString challenge(const QString &verifier);
} // namespace PKCE

// Equality whose time does not depend on where the texts differ.
bool constantTimeEqual(const QString &a, const QString &b);

// The authorization code carried by the callback, checked against the state
// this app sent. Takes the raw text of the URL: scheme, host and path are
// compared as written, which QUrl would not preserve.
std::variant<QString, Failure> code(const QString &callback, const QString &expectedState);

// The session in the portal's token answer. `status` is 0 when the answer was
// not HTTP; `finalHost` is the host of the answering URL, absent when unknown;
// `portalHost` the host the answer must come from (TovrelAccount::host()).
std::variant<Session, Failure> session(const QByteArray &body, int status, const std::optional<QString> &finalHost,
                                      const QString &portalHost);

// <supabaseURL>/auth/v1/logout?scope=local with the token as bearer, to be
// POSTed; nothing when the base is not an https URL.
std::optional<Transfer::Request> logoutRequest(const QString &supabaseURL, const QString &anonKey, const QString &accessToken);

// A lower-case canonical UUID text, or nothing when `text` is not a UUID in
// 8-4-4-4-12 form (braces and other forms QUuid accepts are refused).
std::optional<QString> canonicalUuid(const QString &text);

} // namespace DesktopAuth

} // namespace tovrel
