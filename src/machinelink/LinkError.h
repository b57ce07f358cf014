#pragma once

#include "core/Result.h"

#include <QString>

#include <optional>

namespace tovrel {

// The machine link's own failures, shared with the setup wizard. Each travels
// as an Error of domain "MachineLink" whose message is the whole sentence
// (callers usually put "Not linked: " in front); its code is the HTTP status
// for `http` (0 when the answer was not HTTP) and a negative number naming
// every other case, so kindOf() and existingOf() give the case back.
struct LinkError {
    enum class Kind { http, unparseable, transport, alreadyRegistered, otherMachine, registrationInFlight, changedUnderfoot };
    // Why a registration refuses to start.
    enum class Existing { machine, credential, unfinished };

    static const QString &domain();

    static Error http(int status);
    // An `http` failure of status 0: the control plane answered, but not in HTTP.
    static Error notHttp();
    static Error unparseable(const QString &detail);
    static Error transport(const QString &detail);
    // `machineId` is the one the setup record names, for Existing::machine.
    static Error alreadyRegistered(Existing existing, const QString &machineId = {});
    static Error otherMachine(const QString &machineId);
    static Error registrationInFlight();
    static Error changedUnderfoot();

    static std::optional<Kind> kindOf(const Error &e);
    static std::optional<Existing> existingOf(const Error &e);
};

} // namespace tovrel
