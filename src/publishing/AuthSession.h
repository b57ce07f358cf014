#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// The signed-in user as the backend's auth service reports it.
struct AuthUser {
    QString id; // canonical UUID text, lower case
    std::optional<QString> email;

    bool operator==(const AuthUser &) const = default;
};

// A backend session as the auth client keeps it.
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    double expiresAt = 0; // seconds since 1970
    AuthUser user;

    bool operator==(const AuthSession &) const = default;
};

} // namespace tovrel
