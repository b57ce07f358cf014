#pragma once

#include "core/Result.h"

#include <QString>

namespace tovrel::RemoteCopy {

// The sentence the Remote page shows for any failure: the failure's own
// sentence, or the network sentence when it has none. Never raw service
// text beyond what the failure itself chose to carry.
QString failure(const Error &error);

} // namespace tovrel::RemoteCopy
