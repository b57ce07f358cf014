/*
 * Gives each remote failure its sentence and carries it through the general Error type and back.
 * The two conversions mirror each other: a refusal travels as its HTTP status, the other cases as
 * negative codes computed from their position in the enum. Reordering the cases therefore changes
 * the codes, and the reverse conversion relies on `refused` being first and `unreadable` last.
 */
#include "remote/RemoteFailure.h"

#include "platform/Transfer.h"

namespace tovrel {

namespace {
// Cases other than `refused` travel as negative codes, so no HTTP status can
// be mistaken for one.
int codeOf(RemoteFailure::Case kind) {
    // notSignedIn is 1 and becomes -2; unreadable is 13 and becomes -14. The extra -1 keeps the
    // result below zero whatever the case.
    return -1 - int(kind);
}
} // namespace

QString RemoteFailure::description() const {
    switch (m_case) {
    case Case::refused:
        // Status 0: something answered, but not in HTTP, so nothing refused.
        if (m_status == 0)
            return Transfer::notHttpText;
        return QStringLiteral("The request was refused (HTTP ") + QString::number(m_status) + QStringLiteral(").");
    case Case::notSignedIn:
        return QStringLiteral("Your Tovrel session was not accepted \u2014 sign in again, then Connect.");
    case Case::insecureAPI:
        return QStringLiteral("The Tovrel API address is not https, so no session is sent to it.");
    case Case::notFound:
        return QStringLiteral("That Mac is not in an org you belong to.");
    case Case::notGranted:
        return QStringLiteral("That Mac's owner has not given you access yet.");
    case Case::portalUnreachable:
        return QStringLiteral("That Mac cannot be reached right now.");
    case Case::noAnswer:
        return QStringLiteral("That Mac did not answer.");
    case Case::badHost:
        return QStringLiteral("The control plane's answer for that Mac could not be used.");
    case Case::badAnswer:
        return QStringLiteral("The control plane's answer could not be read.");
    case Case::notConnected:
        return QStringLiteral("Not connected to a Mac \u2014 Connect first.");
    case Case::unauthorized:
        return QStringLiteral("That Mac no longer accepts this session \u2014 Connect again.");
    case Case::transport:
        return QStringLiteral("Could not reach the network.");
    case Case::leaseLost:
        return QStringLiteral("Control of that phone ended \u2014 click it to take control again.");
    case Case::unreadable:
        return QStringLiteral("That Mac answered, but its answer could not be read.");
    }
    // Reached just for a value outside the enum. The switch has no default, so a compiler can warn
    // about a case without a sentence.
    return {};
}

Error RemoteFailure::toError() const {
    return Error(description(), domain, m_case == Case::refused ? m_status : codeOf(m_case));
}

// Restores case and status from the code alone; the Error's message is not consulted.
std::optional<RemoteFailure> RemoteFailure::from(const Error &error) {
    if (error.domain != domain)
        return std::nullopt;
    // Zero belongs here too: it is the refusal whose answer was not in HTTP.
    if (error.code >= 0)
        return RemoteFailure::refused(error.code);
    const int index = -1 - error.code;
    // Code -1 gives index 0, which is `refused` and has no negative code; -15 gives 14, past the
    // last case. Both are rejected before the cast to Case.
    if (index <= int(Case::refused) || index > int(Case::unreadable))
        return std::nullopt;
    return RemoteFailure(Case(index));
}

} // namespace tovrel
