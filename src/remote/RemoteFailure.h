#pragma once

#include "core/Result.h"

#include <QString>

#include <optional>

namespace tovrel {

// The one failure of remote control: what went wrong talking to the control
// plane or to another Mac, as a closed set of cases whose sentences the
// Remote page shows. Travels inside Result as an Error of domain
// "RemoteLink" (the code is the case, or the HTTP status for `refused`), so
// it mixes with the directory parsers' own failures.
class RemoteFailure {
public:
    enum class Case {
        refused, // carries the HTTP status; 0 for an answer not in HTTP
        notSignedIn,
        insecureAPI,
        notFound,
        notGranted,
        portalUnreachable,
        noAnswer,
        badHost,
        badAnswer,
        notConnected,
        unauthorized,
        transport,
        leaseLost,
        unreadable, // that Mac answered, with what this app does not read
    };

    RemoteFailure(Case kind, int status = 0) : m_case(kind), m_status(kind == Case::refused ? status : 0) {}
    static RemoteFailure refused(int status) { return RemoteFailure(Case::refused, status); }

    Case kind() const { return m_case; }
    // The HTTP status of `refused`; 0 for every other case.
    int status() const { return m_status; }
    QString description() const;

    Error toError() const;
    operator Error() const { return toError(); }
    // The failure an Error carries, when it carries one.
    static std::optional<RemoteFailure> from(const Error &error);

    bool operator==(const RemoteFailure &) const = default;

    static inline const QString domain = QStringLiteral("RemoteLink");

private:
    Case m_case;
    int m_status;
};

} // namespace tovrel
