/*
 * Builds the failures of the link to the control plane as Errors and turns such an Error back into
 * its case. Each factory hands a finished sentence and a code to one helper, which adds the
 * domain. The code alone carries the case, so a sentence can be reworded without touching the
 * readers. Codes of 0 and up are HTTP answers and the negative ones are the fixed cases below.
 * Both readers compare the domain before the code, since another domain may use the same numbers
 * for other things.
 */
#include "machinelink/LinkError.h"

#include "publishing/TovrelAccount.h"

namespace tovrel {

namespace {

// Negative, so that none can equal an HTTP status or the 0 of notHttp(). The values must stay
// distinct, and a new one needs its own label in kindOf(): without it a code of -9 would reach the
// default there and give no case.
constexpr int kUnparseable = -1;
constexpr int kTransport = -2;
constexpr int kExistingMachine = -3;
constexpr int kExistingCredential = -4;
constexpr int kExistingUnfinished = -5;
constexpr int kOtherMachine = -6;
constexpr int kInFlight = -7;
constexpr int kChangedUnderfoot = -8;

Error make(QString message, int code) {
    return Error(std::move(message), LinkError::domain(), code);
}

} // namespace

const QString &LinkError::domain() {
    static const QString d = QStringLiteral("MachineLink");
    return d;
}

// The status itself becomes the code in every branch, so a caller can still tell 403 from 409 by
// the code although kindOf() calls both http.
Error LinkError::http(int status) {
    switch (status) {
    case 401:
        return make(TovrelAccount::host() +
                        QStringLiteral(" did not accept the session (401) \u2014 sign in again."),
                    status);
    case 403:
        return make(QStringLiteral("only an owner of this Mac's org can re-issue its credential (403)."), status);
    case 404:
        return make(QStringLiteral("the control plane no longer has this Mac's machine (404) \u2014 register it again "
                                   "in Set up this Mac."),
                    status);
    case 409:
        return make(QStringLiteral("the credential changed while it was being re-issued (409); the next sign-in "
                                   "retries."),
                    status);
    default:
        return make(QStringLiteral("the control plane refused the credential request (HTTP ") +
                        QString::number(status) + QStringLiteral(")."),
                    status);
    }
}

Error LinkError::notHttp() {
    return make(QStringLiteral("the control plane answered the credential request, but not in HTTP."), 0);
}

Error LinkError::unparseable(const QString &detail) {
    return make(QStringLiteral("the control plane's answer could not be read (") + detail +
                    QStringLiteral("); nothing was stored."),
                kUnparseable);
}

Error LinkError::transport(const QString &detail) {
    return make(QStringLiteral("could not reach the control plane: ") + detail, kTransport);
}

// Each reason gets its own code but all three share one Kind, so kindOf() says that a registration
// was refused and existingOf() says why. Only the machine case puts `machineId` into its sentence;
// the other two ignore it.
Error LinkError::alreadyRegistered(Existing existing, const QString &machineId) {
    switch (existing) {
    case Existing::machine:
        return make(QStringLiteral("this Mac is already registered as machine ") + machineId +
                        QStringLiteral("; nothing was sent. \u201cRegister another machine anyway\u2026\u201d mints a "
                                       "second one."),
                    kExistingMachine);
    case Existing::credential:
        return make(QStringLiteral("this Mac already holds a machine credential; nothing was sent. \u201cRegister "
                                   "another machine anyway\u2026\u201d mints a second machine."),
                    kExistingCredential);
    // Leaves the switch for the return below it, which so also answers for a value outside the
    // enum and gives every path a result.
    case Existing::unfinished:
        break;
    }
    return make(QStringLiteral("a registration from this Mac did not finish and its outcome is unknown; nothing was "
                               "sent. Check the machines on ") +
                    TovrelAccount::host() +
                    QStringLiteral(", then \u201cRegister another machine anyway\u2026\u201d in Set up this Mac if none "
                                   "was made."),
                kExistingUnfinished);
}

Error LinkError::otherMachine(const QString &machineId) {
    return make(QStringLiteral("this Mac is set up as machine ") + machineId +
                    QStringLiteral("; a credential for another machine was not saved. Its owner re-issues that "
                                   "machine's credential, or registers this Mac again in Set up this Mac."),
                kOtherMachine);
}

Error LinkError::registrationInFlight() {
    return make(QStringLiteral("this Mac is already being registered \u2014 wait for that to finish."), kInFlight);
}

Error LinkError::changedUnderfoot() {
    return make(QStringLiteral("this Mac's credential changed while it was being saved; nothing was written."),
                kChangedUnderfoot);
}

std::optional<LinkError::Kind> LinkError::kindOf(const Error &e) {
    // Without this test a MachineCredential error of code 3 would pass for an HTTP failure, since
    // 3 is not negative.
    if (e.domain != domain())
        return std::nullopt;
    switch (e.code) {
    case kUnparseable:
        return Kind::unparseable;
    case kTransport:
        return Kind::transport;
    case kExistingMachine:
    case kExistingCredential:
    case kExistingUnfinished:
        return Kind::alreadyRegistered;
    case kOtherMachine:
        return Kind::otherMachine;
    case kInFlight:
        return Kind::registrationInFlight;
    case kChangedUnderfoot:
        return Kind::changedUnderfoot;
    default:
        // A code of 404 gives http, and so does the 0 of notHttp(). A negative code with no label
        // above gives nothing.
        return e.code >= 0 ? std::optional(Kind::http) : std::nullopt;
    }
}

std::optional<LinkError::Existing> LinkError::existingOf(const Error &e) {
    if (e.domain != domain())
        return std::nullopt;
    switch (e.code) {
    case kExistingMachine:
        return Existing::machine;
    case kExistingCredential:
        return Existing::credential;
    case kExistingUnfinished:
        return Existing::unfinished;
    // An Error of this domain that is no refusal to register, such as a 409 or kInFlight, ends
    // here with no reason.
    default:
        return std::nullopt;
    }
}

} // namespace tovrel
