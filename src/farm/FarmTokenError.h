#pragma once

#include "core/Result.h"

#include <QString>

#include <optional>

namespace tovrel {

// The failures of the farm API token. Each travels as an Error of domain
// "FarmToken" whose code is the case and whose message is the case's sentence.
enum class FarmTokenError {
    unavailable = 1,
    corrupt,
    unverified,
    empty,
    changePending,
    rejected,
};

namespace farmtoken {

inline const QString &errorDomain() {
    static const QString domain = QStringLiteral("FarmToken");
    return domain;
}

QString sentence(FarmTokenError e);
Error error(FarmTokenError e);
// The case an Error carries, when it is one of these.
std::optional<FarmTokenError> errorCase(const Error &e);

} // namespace farmtoken

} // namespace tovrel
