#pragma once

#include "farm/DeviceContextResponse.h"

#include <QString>

namespace tovrel {

// Ties a phone's context, as the farm answered it, to the phone it was read
// for: the compose page offers and saves an answer's accounts only while that
// same phone is picked.
struct PhoneContextFence {
    struct Bound {
        QString deviceKey; // the key the read was made for
        DeviceContextResponse response;
        bool operator==(const Bound &) const = default;
    };
};

} // namespace tovrel
