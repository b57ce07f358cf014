#pragma once

#include "core/Result.h"

#include <QString>

#include <optional>

namespace tovrel {

// The failures of writing a new farm API token to the farm's secrets file.
// Each travels as an Error of domain "FarmAPIProvision" whose code is the case
// and whose message is the case's sentence.
enum class FarmAPIProvisionError {
    empty = 1,
    unreadable,
    unwritable,
    unplaced,
    unverified,
    // The check after the rename failed: the new file is already in place.
    unconfirmed,
};

namespace farmprovision {

inline const QString &errorDomain() {
    static const QString domain = QStringLiteral("FarmAPIProvision");
    return domain;
}

QString sentence(FarmAPIProvisionError e);
Error error(FarmAPIProvisionError e);
std::optional<FarmAPIProvisionError> errorCase(const Error &e);

} // namespace farmprovision

} // namespace tovrel
