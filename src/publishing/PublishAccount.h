#pragma once

#include <QString>

#include <optional>

namespace tovrel {

// One publishing account, with how often it published in the 24 hours before
// the data read began.
struct PublishAccount {
    QString accountId;
    std::optional<QString> username;
    bool active = false;
    int publishesUsed = 0;

    bool operator==(const PublishAccount &) const = default;
};

} // namespace tovrel
